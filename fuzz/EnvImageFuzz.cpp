// A boot environment image as orvane-envimage reads one from a file or
// device: any bytes. What it reads, written back at the same size, reads
// the same again.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "envimage/EnvImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image(data, data + size);
    envimage::Env env;
    std::string error;
    if (!envimage::parseImage(image, &env, &error)) {
        if (size >= envimage::kMinImageSize) __builtin_trap();
        return 0;
    }
    std::vector<uint8_t> rebuilt;
    if (!envimage::buildImage(env.entries, size, &rebuilt, &error)) return 0;
    envimage::Env again;
    if (!envimage::parseImage(rebuilt, &again, &error) || !again.crcOk) __builtin_trap();
    if (again.entries.size() != env.entries.size()) __builtin_trap();
    for (size_t i = 0; i < env.entries.size(); i++) {
        if (envimage::entryText(again.entries[i]) != envimage::entryText(env.entries[i])) __builtin_trap();
    }
    return 0;
}
