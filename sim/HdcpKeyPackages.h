// Builds HDCP key packages the way the tools of a key provisioning line
// make them: the packed key image a client hands to the daemon, and the
// encrypted HDCP 2.2 key package kept in the unify key "hdcp22_rx_fw". The
// layout is written out here on its own (little-endian header, 48-byte item
// heads, data after the heads, checksum over bytes 4 to the end), so tests
// built on it check the daemon's reader rather than share its code.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace sim {

struct PackageItem {
    std::string name;
    std::string data;
};

// The 32-bit little-endian word sum the packages carry.
uint32_t packageChecksum(const std::string& bytes, size_t from);

// Sets a little-endian word at an offset (the bytes must reach it).
void setLe32(std::string* bytes, size_t offset, uint32_t value);
// Recomputes the checksum word after a test has changed the bytes.
void resealPackage(std::string* bytes);

// A packed key image holding the items in order.
std::string packKeyImage(const std::vector<PackageItem>& items);

// An encrypted package: each item's data zero-padded to whole 16-byte blocks
// and encrypted with AES-128-CBC from the vector; the heads keep the items'
// own sizes.
std::string packEncryptedPackage(const std::vector<PackageItem>& items, const std::string& key,
                                 const std::string& iv);

// The cipher settings file for a key and vector (16 bytes each).
std::string packageSettingsText(const std::string& key, const std::string& iv);

// The hex text of bytes, lower case.
std::string toHex(const std::string& bytes);

}  // namespace sim
