/*
 * Lays out key packages as byte strings, plain or encrypted. Both packers prepare one stored
 * string per item and pass it with the items to pack, which writes header, heads and data. The
 * total size and then the checksum go in last, because the checksum covers everything after its
 * own word.
 */
#include "HdcpKeyPackages.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include <openssl/evp.h>

namespace sim {
namespace {

constexpr size_t kHeader = 24;
constexpr size_t kHead = 48;

// stored needs one entry per item. The heads record the size of items[i].data, so for encrypted
// items the stored bytes can be longer than the head says.
std::string pack(const std::vector<PackageItem>& items, const std::vector<std::string>& stored) {
    std::string out(kHeader + kHead * items.size(), '\0');
    memcpy(&out[8], "BRS_HDK!", 8);
    setLe32(&out, 20, static_cast<uint32_t>(items.size()));
    for (size_t i = 0; i < items.size(); i++) {
        size_t head = kHeader + kHead * i;
        setLe32(&out, head + 4, static_cast<uint32_t>(items[i].data.size()));
        // The current length is where this item's data will start, so this must come before the
        // append. With two items the first starts at 24 + 2 * 48 = 120.
        setLe32(&out, head + 8, static_cast<uint32_t>(out.size()));
        // At most 31 bytes of the 32-byte name field are filled, which keeps a terminating zero.
        memcpy(&out[head + 16], items[i].name.data(), std::min<size_t>(items[i].name.size(), 31));
        out += stored[i];
    }
    setLe32(&out, 16, static_cast<uint32_t>(out.size()));
    resealPackage(&out);
    return out;
}

}  // namespace

uint32_t packageChecksum(const std::string& bytes, size_t from) {
    uint32_t sum = 0;
    for (size_t i = from; i < bytes.size(); i++) {
        // Going through unsigned char prevents sign extension. A partial last word counts as
        // zero-padded: bytes 01 02 03 04 05 sum to 0x04030201 + 0x05 = 0x04030206. The sum wraps
        // at 32 bits.
        sum += static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * ((i - from) % 4));
    }
    return sum;
}

void setLe32(std::string* bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; i++) (*bytes)[offset + i] = static_cast<char>(value >> (8 * i));
}

void resealPackage(std::string* bytes) { setLe32(bytes, 0, packageChecksum(*bytes, 4)); }

std::string packKeyImage(const std::vector<PackageItem>& items) {
    std::vector<std::string> stored;
    for (const PackageItem& item : items) stored.push_back(item.data);
    return pack(items, stored);
}

std::string packEncryptedPackage(const std::vector<PackageItem>& items, const std::string& key,
                                 const std::string& iv) {
    std::vector<std::string> stored;
    for (const PackageItem& item : items) {
        std::string plain = item.data;
        // Rounds up to whole blocks: 20 bytes become 32, while 16 stay 16.
        plain.resize((plain.size() + 15) / 16 * 16, '\0');
        std::string sealed(plain.size(), '\0');
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int n = 0;
        int last = 0;
        // OpenSSL reads 16 bytes through each pointer, so key and iv must be at least that long.
        // Each item starts again from the same iv.
        EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                           reinterpret_cast<const unsigned char*>(iv.data()));
        // With padding on, OpenSSL would add a block that sealed has no room for.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(&sealed[0]), &n,
                          reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
        EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(&sealed[0]) + n, &last);
        EVP_CIPHER_CTX_free(ctx);
        stored.push_back(sealed);
    }
    return pack(items, stored);
}

std::string packageSettingsText(const std::string& key, const std::string& iv) {
    return "# HDCP key package cipher settings\nkey = " + toHex(key) + "\niv = " + toHex(iv) + "\n";
}

std::string toHex(const std::string& bytes) {
    std::string out;
    char two[3];
    for (unsigned char c : bytes) {
        snprintf(two, sizeof(two), "%02x", c);
        out += two;
    }
    return out;
}

}  // namespace sim
