// Loads a file into one heap buffer and walks a cursor through it. A caller typically loops until
// atEnd, alternating skipDelimiters and nextToken within a line and calling nextLine to cross the
// line feed, which the other two never pass. Returned texts live in two areas inside the object
// and last only until the same area is written again.
#define LOG_TAG "Orvane"

#include "display/SysTokenizer.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "os/Kernel.h"
#include "os/Log.h"

// The filename pointer is kept, not copied, so the text must outlive the tokenizer for
// getLocation.
SysTokenizer::SysTokenizer(const char* filename, char* buffer, bool ownsBuffer, int length)
    : filename(filename),
      buffer(buffer),
      ownsBuffer(ownsBuffer),
      length(length),
      cursor(buffer),
      lineNumber(1) {
    tokenText[0] = '\0';
    lineText[0] = '\0';
}

SysTokenizer::~SysTokenizer() {
    if (ownsBuffer) free(buffer);
}

int SysTokenizer::open(const char* filename, SysTokenizer** outTokenizer) {
    *outTokenizer = nullptr;
    int fd = os::open(filename, O_RDONLY);
    if (fd < 0) {
        // errno is saved first because logging may change it before the return.
        int err = errno;
        SYS_LOGE("Error opening file '%s', %s.", filename, strerror(err));
        return -err;
    }
    struct stat st;
    if (os::fstat(fd, &st) != 0) {
        int err = errno;
        SYS_LOGE("Error getting size of file '%s', %s.", filename, strerror(err));
        os::close(fd);
        return -err;
    }
    size_t size = static_cast<size_t>(st.st_size);
    // malloc(0) may give null; one spare byte keeps an empty file readable.
    char* buffer = static_cast<char*>(malloc(size + 1));
    if (buffer == nullptr) {
        SYS_LOGE("Error reading file '%s', %s.", filename, strerror(ENOMEM));
        os::close(fd);
        return -ENOMEM;
    }
    // One read only: length is what actually arrived, and scanning stops there even if the file
    // reported a larger size. A file that reports size 0 yields an empty tokenizer.
    ssize_t length = size > 0 ? os::read(fd, buffer, size) : 0;
    if (length < 0) {
        int err = errno;
        SYS_LOGE("Error reading file '%s', %s.", filename, strerror(err));
        free(buffer);
        os::close(fd);
        return -err;
    }
    *outTokenizer = new SysTokenizer(filename, buffer, true, static_cast<int>(length));
    os::close(fd);
    return 0;
}

bool SysTokenizer::isDelimiter(char c, const char* delimiters) {
    // The set's own terminator counts, so a zero byte in the file delimits.
    return c == '\0' || strchr(delimiters, c) != nullptr;
}

// Text beyond 4095 characters is cut in the copy only; nextToken has already moved past the whole
// token.
const char* SysTokenizer::copyOut(char* area, const char* from, long len) {
    memset(area, 0, SYS_TOKENIZER_TEXT_LEN);
    if (len > SYS_TOKENIZER_TEXT_LEN - 1) len = SYS_TOKENIZER_TEXT_LEN - 1;
    if (len > 0) memcpy(area, from, static_cast<size_t>(len));
    return area;
}

// Overwrites the last token, so use that token before asking for the location.
const char* SysTokenizer::getLocation() {
    memset(tokenText, 0, sizeof(tokenText));
    snprintf(tokenText, sizeof(tokenText), "%s:%d", filename, lineNumber);
    return tokenText;
}

// Uses its own area, so a token taken earlier stays valid.
const char* SysTokenizer::peekRemainderOfLine() {
    const char* end = buffer + length;
    const char* stop = cursor;
    while (stop != end && *stop != '\n') stop++;
    return copyOut(lineText, cursor, stop - cursor);
}

// Returns empty text, without moving, when the cursor is on a delimiter, a line feed or the end.
// For "a b" with a space as delimiter, a second call gives "" until skipDelimiters has run.
const char* SysTokenizer::nextToken(const char* delimiters) {
    const char* end = buffer + length;
    char* start = cursor;
    while (cursor != end && *cursor != '\n' && !isDelimiter(*cursor, delimiters)) cursor++;
    return copyOut(tokenText, start, cursor - start);
}

void SysTokenizer::skipDelimiters(const char* delimiters) {
    const char* end = buffer + length;
    while (cursor != end && *cursor != '\n' && isDelimiter(*cursor, delimiters)) cursor++;
}

// A last line without a line feed ends at the buffer's end and leaves lineNumber unchanged.
void SysTokenizer::nextLine() {
    const char* end = buffer + length;
    while (cursor != end) {
        if (*(cursor++) == '\n') {
            lineNumber++;
            break;
        }
    }
}
