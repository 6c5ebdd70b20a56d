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

    // A TV's receiver keys: stores "hdcp14_rx", "hdcp22_rx_fw" (an encrypted
    // package), the repeater's two ready inserts "hdcp22_rprx_fw" and
    // "hdcp22_rprp_fw", and writes the HDCP 1.4 key header settings.
    static void installReceiverKeys(Board& board, UnifyKeyStore& store);
    static std::string rx14Header();  // 40 bytes
    static std::string rx14Key();     // 328 bytes
    static std::string rx22Package();  // the encrypted package kept in "hdcp22_rx_fw"
    static std::string rx22Key();      // its "hdcp2_rx" item, as the package holds it
    static std::string rprxInsert();   // 2080 bytes, then a tail the merge leaves out
    static std::string rprpInsert();
    // The HDCP 1.4 header settings text for a header.
    static std::string rx14HeaderSettings(const std::string& header);
};

}  // namespace sim
