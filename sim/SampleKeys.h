// The key store a simulated box starts with: the platform's key table, a
// few keys stored at the factory, the HDCP key package cipher settings and
// a packed HDCP key image to hand to the daemon. Every value is a sample
// made up here, not a real secret.
#pragma once

#include <string>

namespace sim {

class Board;
class UnifyKeyStore;

// Where the sample packed key image is put.
inline constexpr char kSampleKeyImage[] = "/data/local/tmp/hdcp_keys.img";

struct SampleKeys {
    // Stored: "usid", "mac", "deviceid". Declared, not stored: the
    // PlayReady, attestation and HDCP receiver keys and "serialno".
    static void install(Board& board, UnifyKeyStore& store);

    // The sample package key and vector written to the settings file.
    static std::string packageKey();
    static std::string packageIv();
    // The items of the sample image, as the image holds them.
    static std::string imageRxPrivate();
    static std::string imageRxKey();
    static std::string imageExtractedKey();
};

}  // namespace sim
