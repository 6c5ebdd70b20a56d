// Builds or prints a boot environment partition image: a little-endian CRC-32
// of the data area followed by name=value entries, each ended by a zero byte.
//
//   orvane-envimage [-s SIZE] IMAGE NAME=VALUE...   write a fresh image
//   orvane-envimage -p IMAGE                        print the entries and CRC state
#include <endian.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

int usage() {
    fprintf(stderr,
            "usage: orvane-envimage [-s SIZE] IMAGE NAME=VALUE...\n"
            "       orvane-envimage -p IMAGE\n");
    return 2;
}

// The first four bytes hold the CRC itself, so the sum starts after them: an 8-byte image is
// summed over its last 4 bytes. Both callers pass at least 8 bytes, which keeps size() - 4 from
// wrapping below zero.
uint32_t crcOf(const std::vector<unsigned char>& image) {
    return static_cast<uint32_t>(crc32(0L, image.data() + 4, static_cast<uInt>(image.size() - 4)));
}

int printImage(const char* path) {
    FILE* file = fopen(path, "rb");
    if (file == nullptr) {
        perror(path);
        return 1;
    }
    std::vector<unsigned char> image;
    unsigned char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), file)) > 0) image.insert(image.end(), chunk, chunk + n);
    fclose(file);
    if (image.size() < 8) {
        fprintf(stderr, "%s: too small for an environment\n", path);
        return 1;
    }
    uint32_t stored;
    memcpy(&stored, image.data(), 4);
    stored = le32toh(stored);
    uint32_t computed = crcOf(image);
    printf("# %zu bytes, crc %08x %s\n", image.size(), stored, stored == computed ? "ok" : "BAD");
    size_t pos = 4;
    // A zero byte where a name would start ends the list. With "a=1" at offsets 4 to 6 and its
    // zero byte at 7, pos moves on to 8. If the last entry has no zero byte, it stops at the
    // image's end, pos becomes size + 1 and the loop ends.
    while (pos < image.size() && image[pos] != 0) {
        size_t end = pos;
        while (end < image.size() && image[end] != 0) end++;
        printf("%.*s\n", static_cast<int>(end - pos), reinterpret_cast<const char*>(image.data() + pos));
        pos = end + 1;
    }
    return stored == computed ? 0 : 1;
}

int writeImage(const char* path, size_t size, int count, char** entries) {
    // Zero filling supplies the byte after an entry and the padding, so the loop below copies only
    // the text.
    std::vector<unsigned char> image(size, 0);
    size_t pos = 4;
    for (int i = 0; i < count; i++) {
        size_t len = strlen(entries[i]);
        if (strchr(entries[i], '=') == nullptr) {
            fprintf(stderr, "%s: not NAME=VALUE\n", entries[i]);
            return 2;
        }
        if (pos + len + 1 > size) {
            fprintf(stderr, "the entries do not fit in %zu bytes\n", size);
            return 1;
        }
        memcpy(image.data() + pos, entries[i], len);
        pos += len + 1;
    }
    // Must follow the last copy, since the sum takes in the entries and the padding.
    uint32_t crc = htole32(crcOf(image));
    memcpy(image.data(), &crc, 4);
    FILE* file = fopen(path, "wb");
    if (file == nullptr || fwrite(image.data(), 1, size, file) != size) {
        perror(path);
        if (file != nullptr) fclose(file);
        return 1;
    }
    // fclose writes out what stdio still buffers, so a full disk may show up only here.
    return fclose(file) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "-p") == 0) return printImage(argv[2]);
    int arg = 1;
    size_t size = 0x10000;
    if (argc > 2 && strcmp(argv[1], "-s") == 0) {
        char* end = nullptr;
        size = strtoul(argv[2], &end, 0);
        if (end == argv[2] || *end != '\0' || size < 8) return usage();
        arg = 3;
    }
    if (arg >= argc) return usage();
    return writeImage(argv[arg], size, argc - arg - 1, argv + arg + 1);
}
