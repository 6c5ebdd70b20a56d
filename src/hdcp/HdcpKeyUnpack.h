// The encrypted HDCP 2.2 key package: at most 2048 bytes kept in the unify
// key "hdcp22_rx_fw", its items encrypted with AES-128-CBC under the
// platform's package key and vector. Unpacking writes the decrypted receiver
// key to a key file and the decrypted firmware seed, followed by the whole
// firmware source, to a firmware file, for the external firmware tools.
//
// Stateless: any thread may call in.
#pragma once

#include "hdcp/HdcpPackageCipher.h"

// 1 unpacked; 0 not an encrypted package (bad magic or checksum: the data
// is then a ready firmware insert); -1 a package that could not be
// unpacked (too large, items outside it, no firmware source, no usable
// cipher settings, a file that could not be written). Every check is made
// before the first file is written.
int hdcpKeyUnpack(const char* package, int length, const char* firmwareSource, const char* firmwareDest,
                  const char* keyPath);

// AES-128-CBC over `length` rounded up to whole 16-byte blocks (the input
// must hold that many bytes, the output room for them), starting from the
// settings' vector: mode 0 decrypts, any other encrypts. Stores the rounded
// length in *outLength. 0 done; -95 for a missing argument or length; -1
// when the cipher fails.
int do_aes(const HdcpPackageCipher& cipher, int mode, const unsigned char* input, int length, unsigned char* output,
           int* outLength);
