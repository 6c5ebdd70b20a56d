// The 40-byte header the HDMI receiver driver expects in front of the HDCP
// 1.4 receiver key. It is fixed for a platform and defined by its driver, so
// it comes from the platform's settings file, never from the source:
//
//   # HDCP 1.4 receiver key header
//   header = 80 hex digits
//
// Blank lines and lines beginning with "#" are skipped; "header" must appear
// exactly once.
//
// Stateless: any thread may call in.
#pragma once

#include <stddef.h>

#include <string>

#include "platform/HdcpRxFirmwareAttributes.h"

constexpr int kHdcpRx14HeaderLen = 40;

// Parses a settings text; false, with `why` saying what is wrong (never a
// value), when it holds no usable header. `header` is written only on success.
bool parseHdcpRx14Header(const char* text, size_t size, unsigned char* header, std::string* why);

// Reads the settings from `path`; false, with an error line, when they
// cannot be used.
bool loadHdcpRx14Header(unsigned char* header, const char* path = HDCP_RX14_HEADER_SETTINGS);
