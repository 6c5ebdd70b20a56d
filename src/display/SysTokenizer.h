// Reads a small text file at once and hands it out as delimiter-separated
// tokens, line by line, with the file name and line number for messages.
#pragma once

#define SYS_TOKENIZER_TEXT_LEN 4096

class SysTokenizer {
public:
    ~SysTokenizer();

    // Reads the file; on success *outTokenizer owns a new tokenizer and the
    // result is 0, else it is null and the result a negative error number.
    static int open(const char* filename, SysTokenizer** outTokenizer);

    bool atEnd() const { return cursor == buffer + length; }
    int getLineNumber() const { return lineNumber; }
    // "file:line", in the token area.
    const char* getLocation();
    // The rest of the current line, without moving.
    const char* peekRemainderOfLine();
    // Takes characters up to a delimiter or line feed, which is left in place.
    const char* nextToken(const char* delimiters);
    void skipDelimiters(const char* delimiters);
    void nextLine();

private:
    SysTokenizer(const char* filename, char* buffer, bool ownsBuffer, int length);
    SysTokenizer(const SysTokenizer&) = delete;
    SysTokenizer& operator=(const SysTokenizer&) = delete;

    static bool isDelimiter(char c, const char* delimiters);
    // Copies [from, from + len) into area, cut to fit, and terminates it.
    static const char* copyOut(char* area, const char* from, long len);

    const char* filename;
    char* buffer;
    bool ownsBuffer;
    int length;
    char* cursor;
    int lineNumber;
    char tokenText[SYS_TOKENIZER_TEXT_LEN];
    char lineText[SYS_TOKENIZER_TEXT_LEN];
};
