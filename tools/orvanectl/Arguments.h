// Command-line words as typed values. Integers are decimal ("010" is ten)
// and must fit their type; bytes are hex text, comma-separated decimal
// values or @FILE (@- for standard input); arrays are comma-separated;
// booleans are true/false or 1/0.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "os/ipc/Message.h"

namespace ctl {

// A D-Bus type in words, for help and errors ("text", "integer", ...).
// bytes: an integer array that carries bytes.
std::string typeInWords(const std::string& type, bool bytes);

// Splits a signature into complete types ("ai" stays one).
std::vector<std::string> splitSignature(const std::string& signature);

// A decimal integer from lo to hi; false for anything else.
bool parseDecimal(const char* text, int64_t lo, int64_t hi, int64_t* value);

// Hex text ("0a1b", "0x0a1b", "0a:1b"), decimal values ("10,27") or
// @FILE / @-. error says why not.
bool parseBytes(const std::string& word, std::vector<uint8_t>* bytes, std::string* error);

// One word as a value of the type; error (without the argument's name) says
// why not.
bool toArg(const std::string& type, bool bytes, const std::string& word, std::vector<os::ipc::Arg>* args,
           std::string* error);

}  // namespace ctl
