// The volume daemon's replies on its command socket: zero-terminated text
// messages, each beginning with a three-digit code. Codes below 200 report
// progress; 200 to 599 end the reply to a command (200 done, 4xx and 5xx
// failures).
//
// The socket is a byte stream, so a message may arrive in pieces: the bytes
// after the last zero byte of a read are kept for the next one. A message
// that grows past kMaxReplyMessage without its zero byte is dropped whole.
// Used by one thread at a time.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

constexpr size_t kMaxReplyMessage = 4096;

class VolumeReplyReader {
public:
    // The messages that these bytes complete, in order, without their zero
    // bytes.
    std::vector<std::string> feed(const char* data, size_t size);

    // The decimal number in the message's first three characters, read as
    // atoi reads it (0 when there is none).
    static int codeOf(const std::string& message);
    static bool isFinal(int code) { return code >= 200 && code < 600; }

private:
    std::string mPartial;  // the start of a message whose zero byte is still to come
    bool mDropping = false;  // inside a message too long to keep, until its zero byte
};
