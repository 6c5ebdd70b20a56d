// orvane-envimage: builds, prints and edits boot environment partition
// images, in the manner of the boot loader's fw_printenv and fw_setenv.
//
//   orvane-envimage new [-s SIZE] [--force] IMAGE NAME=VALUE...   write a fresh image
//   orvane-envimage -p IMAGE                        print the entries and the CRC state
//   orvane-envimage get [-n] IMAGE [NAME...]        print variables of an image
//   orvane-envimage set IMAGE NAME=VALUE...         change variables (NAME= removes one); CRC rewritten
//
// Exit codes: 0 done, 1 the image could not be read or written, has a bad
// CRC, or lacks a variable asked for; 2 bad command line.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "EnvImage.h"
#include "os/ReadAll.h"
#include "platform/BootEnvName.h"

#ifndef ORVANE_VERSION
#define ORVANE_VERSION "unknown"
#endif

namespace {

// 65536 bytes, the default that kUsage states; newImage uses it when no -s is given. Change both
// together.
constexpr size_t kDefaultSize = 0x10000;
// A partition image never comes near this; a bigger file is not one.
constexpr size_t kMaxImageSize = 64u << 20;

const char kUsage[] =
    "usage: orvane-envimage new [-s SIZE] [--force] IMAGE NAME=VALUE...\n"
    "                                                       write a fresh image (default SIZE 65536);\n"
    "                                                       an existing file or device only with --force\n"
    "       orvane-envimage -p IMAGE                        print the entries and the CRC state\n"
    "       orvane-envimage get [-n] IMAGE [NAME...]        print NAME=VALUE of every or the named\n"
    "                                                       variables (-n: the value alone, one NAME)\n"
    "       orvane-envimage set IMAGE NAME=VALUE...         change variables of an existing image\n"
    "                                                       (NAME= removes one); the CRC is rewritten\n"
    "       orvane-envimage --help | --version\n"
    "\n"
    "SIZE is decimal or 0x-prefixed hex. An image whose CRC does not match is not changed.\n"
    "Exit codes: 0 done, 1 the image could not be used or a variable is missing, 2 bad command line.\n";

// Returns the exit code for a bad command line, so that a caller can report and leave in one
// return statement. fail does the same with 1 for trouble with the image itself.
int usageError(const std::string& message) {
    fprintf(stderr, "orvane-envimage: %s\nTry 'orvane-envimage --help'.\n", message.c_str());
    return 2;
}

int fail(const std::string& message) {
    fprintf(stderr, "orvane-envimage: %s\n", message.c_str());
    return 1;
}

// Checks each character before converting, since strtoull alone would accept leading spaces, a
// sign or trailing text. The base is passed explicitly: "0x2000" gives 8192, "010" gives ten and
// not eight, and "-1" fails at its first character. On false, *size keeps its earlier value.
bool parseSize(const char* text, size_t* size) {
    int base = strncmp(text, "0x", 2) == 0 || strncmp(text, "0X", 2) == 0 ? 16 : 10;
    const char* digits = base == 16 ? text + 2 : text;
    // Catches the empty string and a bare "0x", which would otherwise pass the loop without a
    // single digit.
    if (*digits == '\0') return false;
    for (const char* p = digits; *p != '\0'; p++) {
        bool ok = base == 16 ? isxdigit(static_cast<unsigned char>(*p)) : isdigit(static_cast<unsigned char>(*p));
        if (!ok) return false;
    }
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    unsigned long long value = strtoull(digits, nullptr, base);
    if (errno == ERANGE || value < envimage::kMinImageSize || value > kMaxImageSize) return false;
    *size = static_cast<size_t>(value);
    return true;
}

bool readImage(const std::string& path, std::vector<uint8_t>* image, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = path + ": " + strerror(errno);
        return false;
    }
    // The result is 0 or a negated errno value. kMaxImageSize bounds the read, so naming a huge
    // file or an endless device gives an error instead of filling memory.
    int err = os::readAll(fd, kMaxImageSize, image);
    ::close(fd);
    if (err == -EFBIG) *error = path + ": larger than any environment partition";
    else if (err != 0) *error = path + ": " + strerror(-err);
    return err == 0;
}

// Writes the whole image from offset 0. pwrite may take fewer bytes than asked, so each round
// continues at done; if 4096 of 65536 bytes went out, the next call writes the remaining 61440 at
// offset 4096. On false the callers read errno, so nothing may come between the failing call and
// their copy of it.
bool writeAll(int fd, const std::vector<uint8_t>& image) {
    size_t done = 0;
    while (done < image.size()) {
        ssize_t n = ::pwrite(fd, image.data() + done, image.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    // Write errors that the kernel has delayed show up here. storeImage relies on this: the new
    // file must have reached storage before it takes the name of the old one.
    return ::fsync(fd) == 0;
}

// How a write may treat what is already at the path.
enum class Store {
    EXISTING,  // change an image that is there
    FRESH,     // make one where nothing is
    REPLACE,   // make one, over whatever is there (new --force)
};

// Overwrites in place, without O_CREAT or O_TRUNC: a device node cannot be swapped by a rename as
// a regular file can. A failure midway can therefore leave part of the new image on the device.
bool writeDevice(const std::string& path, const std::vector<uint8_t>& image, std::string* error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    bool ok = fd >= 0 && writeAll(fd, image);
    // Copied before close, which may set errno itself.
    int err = errno;
    // A failing close turns success into failure, but after an earlier error that first one is
    // kept for the message.
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) *error = path + ": " + strerror(err);
    return ok;
}

// A regular file is replaced whole (a new file renamed over it), so a
// failure leaves the old image; a device is written in place. A fresh image
// is linked in, which fails where any name already stands, so a file made
// meanwhile is not lost either.
bool storeImage(const std::string& path, const std::vector<uint8_t>& image, Store how, std::string* error) {
    // Filled twice: lstat only tells whether the name is taken, then stat follows links and
    // overwrites it with the target's type and mode, which the steps below use.
    struct stat st;
    // Any name standing there counts, a dangling link too.
    bool named = ::lstat(path.c_str(), &st) == 0;
    if (named && how == Store::FRESH) {
        *error = path + " exists; a fresh image replaces it (and every variable in it) only with --force";
        return false;
    }
    bool exists = ::stat(path.c_str(), &st) == 0;
    // Taken for EXISTING and REPLACE alike, so even --force writes into a device and does not
    // replace its node.
    if (exists && !S_ISREG(st.st_mode)) return writeDevice(path, image, error);
    // A dangling link also ends here, because stat finds no target.
    if (!exists && how == Store::EXISTING) {
        *error = path + ": " + strerror(ENOENT);
        return false;
    }
    // Placed beside the target because rename and link work only within one file system. The
    // process id keeps two simultaneous runs from sharing a temporary file.
    std::string tmp = path + ".tmp." + std::to_string(getpid());
    // The new file takes over the permission bits of the one it replaces.
    mode_t mode = exists ? (st.st_mode & 07777) : 0644;
    // O_EXCL refuses a name that is already there, so a file or link of that name is never written
    // through.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        *error = tmp + ": " + strerror(errno);
        return false;
    }
    bool ok = writeAll(fd, image);
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && how == Store::FRESH) {
        // rename would silently replace a file that appeared since the lstat above; link fails
        // with EEXIST instead. On success the image has two names until the temporary one is
        // removed.
        if (::link(tmp.c_str(), path.c_str()) != 0) {
            ok = false;
            err = errno;
        }
        ::unlink(tmp.c_str());
        if (!ok && err == EEXIST) {
            *error = path + " exists; a fresh image replaces it (and every variable in it) only with --force";
            return false;
        }
    } else if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    // After a failed link the temporary file is already gone and the second unlink does nothing.
    // The message uses the saved err, which unlink cannot change.
    if (!ok) {
        ::unlink(tmp.c_str());
        *error = path + ": " + strerror(err);
    }
    return ok;
}

// A wrong CRC is not a failure here: it is only recorded in env->crcOk, and each caller must
// decide. printImage still shows the entries, while getVariables and setVariables refuse.
bool loadEnv(const std::string& path, envimage::Env* env, std::string* error) {
    std::vector<uint8_t> image;
    if (!readImage(path, &image, error)) return false;
    if (!envimage::parseImage(image, env, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

int printImage(const std::string& path) {
    envimage::Env env;
    std::string error;
    if (!loadEnv(path, &env, &error)) return fail(error);
    printf("# %zu bytes, crc %08x %s\n", env.size, env.storedCrc, env.crcOk ? "ok" : "BAD");
    for (const envimage::Entry& entry : env.entries) printf("%s\n", envimage::entryText(entry).c_str());
    // A damaged image is printed in full, yet the exit status tells scripts about the bad CRC.
    return env.crcOk ? 0 : 1;
}

int writeFresh(const std::string& path, size_t size, bool force, const std::vector<std::string>& texts) {
    std::vector<envimage::Entry> entries;
    for (const std::string& text : texts) {
        envimage::Entry entry;
        if (!envimage::entryFromText(text, &entry)) return usageError("\"" + text + "\" is not NAME=VALUE");
        // With false, "NAME=" stores an empty variable, unlike in setVariables. A repeated name
        // keeps its first place and takes the last value: A=1 B=2 A=3 gives A=3, B=2.
        envimage::setVariable(&entries, entry.name, entry.value, false);
    }
    std::vector<uint8_t> image;
    std::string error;
    // Fails before the path is touched if the entries do not fit. With -s 8, A=1 is too much: 4
    // bytes of CRC, 4 for the entry with its zero byte, and one more to end the list make 9.
    if (!envimage::buildImage(entries, size, &image, &error)) return fail(error);
    if (!storeImage(path, image, force ? Store::REPLACE : Store::FRESH, &error)) return fail(error);
    return 0;
}

int getVariables(const std::vector<std::string>& args) {
    size_t i = 0;
    bool valueOnly = false;
    if (i < args.size() && args[i] == "-n") {
        valueOnly = true;
        i++;
    }
    if (i >= args.size()) return usageError("get needs an IMAGE");
    const std::string& path = args[i++];
    std::vector<std::string> names(args.begin() + static_cast<long>(i), args.end());
    if (valueOnly && names.size() != 1) return usageError("get -n takes exactly one NAME");
    envimage::Env env;
    std::string error;
    if (!loadEnv(path, &env, &error)) return fail(error);
    if (!env.crcOk) return fail(path + ": the CRC does not match; the image is damaged");
    if (names.empty()) {
        for (const envimage::Entry& entry : env.entries) printf("%s\n", envimage::entryText(entry).c_str());
        return 0;
    }
    // A missing name does not stop the loop: the other variables are still printed, and the status
    // becomes 1.
    int status = 0;
    for (const std::string& name : names) {
        const envimage::Entry* entry = envimage::findVariable(env.entries, name);
        if (entry == nullptr) {
            fprintf(stderr, "orvane-envimage: \"%s\" is not defined\n", name.c_str());
            status = 1;
        } else if (valueOnly) {
            printf("%s\n", entry->value.c_str());
        } else {
            printf("%s=%s\n", entry->name.c_str(), entry->value.c_str());
        }
    }
    return status;
}

// Parses every change before the image is read, so one bad argument means that none is applied.
int setVariables(const std::vector<std::string>& args) {
    if (args.size() < 2) return usageError("set needs an IMAGE and at least one NAME=VALUE");
    const std::string& path = args[0];
    std::vector<envimage::Entry> changes;
    for (size_t i = 1; i < args.size(); i++) {
        envimage::Entry change;
        if (!envimage::entryFromText(args[i], &change)) return usageError("\"" + args[i] + "\" is not NAME=VALUE");
        // The daemon refuses such names; an image must not hold one either.
        if (!isValidBootEnvName(change.name.c_str())) {
            return usageError("NAME=VALUE " + std::to_string(i) + ": the name holds a control character");
        }
        changes.push_back(change);
    }
    envimage::Env env;
    std::string error;
    if (!loadEnv(path, &env, &error)) return fail(error);
    // Must come before the rebuild: buildImage computes a new CRC, which would make damaged
    // contents look valid.
    if (!env.crcOk) return fail(path + ": the CRC does not match; the image is damaged and was not changed");
    // Applied in command-line order, so for a repeated name the last one counts: A=1 A= removes A.
    for (const envimage::Entry& change : changes) envimage::setVariable(&env.entries, change.name, change.value, true);
    std::vector<uint8_t> image;
    // env.size keeps the image at its present length, whatever the default for new images is.
    if (!envimage::buildImage(env.entries, env.size, &image, &error)) return fail(error + "; nothing changed");
    if (!storeImage(path, image, Store::EXISTING, &error)) return fail(error);
    return 0;
}

int newImage(const std::vector<std::string>& args) {
    size_t i = 0;
    size_t size = kDefaultSize;
    bool force = false;
    // Options count only before IMAGE; a later "--force" is taken as a NAME=VALUE text and refused
    // for lacking '='. An empty argument has '\0' at index 0 and ends the loop as well.
    for (; i < args.size() && args[i][0] == '-'; i++) {
        if (args[i] == "--force") {
            force = true;
        } else if (args[i] == "-s") {
            if (i + 1 >= args.size() || !parseSize(args[i + 1].c_str(), &size)) {
                return usageError("-s takes a size from " + std::to_string(envimage::kMinImageSize) + " to " +
                                  std::to_string(kMaxImageSize) + " bytes");
            }
            // Steps over the size, which the loop would otherwise take for the IMAGE.
            i++;
        } else {
            return usageError("unknown option \"" + args[i] + "\"");
        }
    }
    if (i >= args.size()) return usageError("new needs an IMAGE");
    const std::string& path = args[i];
    return writeFresh(path, size, force, std::vector<std::string>(args.begin() + static_cast<long>(i) + 1, args.end()));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        fputs(kUsage, stderr);
        return 2;
    }
    const std::string& first = args[0];
    if (first == "-h" || first == "--help") {
        fputs(kUsage, stdout);
        return 0;
    }
    if (first == "--version") {
        printf("orvane-envimage %s\n", ORVANE_VERSION);
        return 0;
    }
    if (first == "get") return getVariables(std::vector<std::string>(args.begin() + 1, args.end()));
    if (first == "set") return setVariables(std::vector<std::string>(args.begin() + 1, args.end()));
    if (first == "-p") {
        if (args.size() != 2) return usageError("-p takes one IMAGE");
        return printImage(args[1]);
    }
    if (first == "new") return newImage(std::vector<std::string>(args.begin() + 1, args.end()));
    // The bare "IMAGE NAME=VALUE" of fw_setenv would wipe every other
    // variable of the image: it is no command here.
    if (first[0] == '-') return usageError("unknown option \"" + first + "\"");
    fputs(kUsage, stderr);
    fprintf(stderr, "\norvane-envimage: \"%s\" is no command: to change variables use set, to make a fresh image new\n",
            first.c_str());
    return 2;
}
