// A TV's board for the HDCP receiver: the HDMI transmitter (for the device
// role and the output's connection), the receiver with its upstream source,
// the video layer, the key store with the sample receiver keys, the firmware
// templates, the four tools and the cipher and header settings. Every key
// byte it hands out is added to `secrets`, so a test can check the log (the
// encrypted package's plain item names and sizes are not secrets; its key
// item, decrypted, is).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hdcp/HdcpPackageCipher.h"
#include "platform/HdcpRxFirmwareAttributes.h"
#include "sim/Board.h"
#include "sim/DisplayDrivers.h"
#include "sim/HdcpKeyPackages.h"
#include "sim/HdcpRxTools.h"
#include "sim/HdmiRx.h"
#include "sim/HdmiTx.h"
#include "sim/SampleKeys.h"
#include "sim/SinkProfiles.h"
#include "sim/UnifyKeyStore.h"
#include "support/SecretLog.h"

namespace testsupport {

// Byte strings compared without printing them: firmware is large and
// binary, and key bytes stay out of the test output too.
inline ::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) at++;
    return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                         << " were expected, first difference at offset " << at;
}

struct ReceiverBoard {
    explicit ReceiverBoard(const sim::Sink& sink = sim::profiles::tv4k())
        : hdmi(board, sink), drivers(board), rx(board), store(board), tools(board) {
        board.setClockScale(0.001);
        sim::SampleKeys::install(board, store);
        sim::SampleKeys::installReceiverKeys(board, store);
        sim::HdcpRxTools::installTemplates(board);
        // The settings partition, mounted on every device.
        std::error_code ignored;
        std::filesystem::create_directories(board.realPath(HDCP_RX_PARAM_DIR), ignored);
        for (const std::string& s :
             {sim::SampleKeys::rx14Key(), sim::SampleKeys::rx14Header(),
              sim::SampleKeys::rx22Key(), sim::SampleKeys::rprxInsert(), sim::SampleKeys::rprpInsert()}) {
            secrets.add(s);
        }
    }

    // The key file hdcpKeyUnpack writes for the sample package: the key
    // item decrypted, zero-padded to whole cipher blocks.
    static std::string unpackedKey() {
        std::string key = sim::SampleKeys::rx22Key();
        key.resize((key.size() + 15) / 16 * 16, '\0');
        return key;
    }

    // The firmware a working tool chain makes from a template.
    static std::string toolMadeFirmware(const std::string& firmwareTemplate, const std::string& seededAic) {
        std::string swapped = sim::HdcpRxTools::swapped(sim::HdcpRxTools::keyImage(unpackedKey()));
        std::string insert = sim::HdcpRxTools::insert(seededAic + swapped);
        return firmwareTemplate.substr(0, 10240) + insert + firmwareTemplate.substr(10240 + insert.size());
    }

    std::string fileOr(const std::string& path, const std::string& otherwise = "(none)") const {
        return board.fileExists(path) ? board.readFile(path) : otherwise;
    }

    sim::Board board;
    sim::HdmiTx hdmi;
    sim::DisplayDrivers drivers;
    sim::HdmiRx rx;
    sim::UnifyKeyStore store;
    sim::HdcpRxTools tools;
    SecretLog secrets;
};

}  // namespace testsupport
