/*
 * Reads a whole file into memory, up to the caller's limit, once openProtectedFile has opened it.
 * Any other outcome becomes a negative errno and leaves *text empty, with a reason in *why unless
 * the file is absent.
 */
#include "os/TrustedFile.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

namespace os {
namespace {

// Why a file that did not open is not read; its negative errno.
int refusal(const ProtectedFile& file, std::string* why) {
    switch (file.result) {
        case ProtectedFile::OPENED:
            break;
        case ProtectedFile::MISSING:
            // Absence is not a refusal, so *why stays empty.
            if (file.error == ENOENT) return -ENOENT;
            *why = file.error == ELOOP ? std::string("a symbolic link") : std::string(strerror(file.error));
            return -file.error;
        case ProtectedFile::OUTSIDE:
            *why = file.where + " is outside the platform's tree";
            return -EPERM;
        case ProtectedFile::UNPROTECTED_DIRECTORY:
            *why = file.where + " is " + file.fault;
            return -EPERM;
        case ProtectedFile::UNPROTECTED_FILE:
            *why = file.fault;
            return -EPERM;
    }
    return 0;
}

// The descriptor is a real one whatever kernel backend is installed.
int readBounded(int fd, size_t max, std::string* text, std::string* why) {
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, since building the message may change errno.
            int err = errno;
            *why = std::string("read: ") + strerror(err);
            return -err;
        }
        if (n == 0) return 0;
        // Checked before appending, so *text never outgrows max: with 16384, four full chunks fit
        // and one byte more gives -EFBIG.
        if (text->size() + static_cast<size_t>(n) > max) {
            *why = "longer than " + std::to_string(max) + " bytes";
            return -EFBIG;
        }
        text->append(chunk, static_cast<size_t>(n));
    }
}

}  // namespace

int readTrustedFile(const char* path, size_t max, std::string* text, std::string* why, ProtectedTree tree) {
    why->clear();
    // readBounded appends, and counts what is already there against max.
    text->clear();
    ProtectedFile file = openProtectedFile(path, tree, FinalLink::REFUSED, {});
    if (file.result != ProtectedFile::OPENED) return refusal(file, why);
    int r = readBounded(file.fd, max, text, why);
    ::close(file.fd);
    // Drops the chunks read before a failure, so the caller never gets part of a file.
    if (r != 0) text->clear();
    return r;
}

}  // namespace os
