// The software keymaster as the "default" keymaster of this process, its
// root configured as the attestation trust anchor on the board; removed
// again when this goes.
#pragma once

#include <memory>

#include "attestation/AttestationRoots.h"
#include "attestation/IKeymasterDevice.h"
#include "sim/Board.h"
#include "sim/ImageFiles.h"
#include "sim/SoftKeymaster.h"

namespace testsupport {

struct SoftKeymasterOnBoard {
    explicit SoftKeymasterOnBoard(sim::Board& board)
        : keymaster(sim::SoftKeymaster::create(board.realPath("/data/vendor/keymaster"))) {
        if (!keymaster) return;
        board.writeFile(sim::image::kAttestationRoots, keymaster->rootPem());
        android::hardware::keymaster::V3_0::IKeymasterDevice::registerPassthrough("default", keymaster);
    }
    ~SoftKeymasterOnBoard() {
        android::hardware::keymaster::V3_0::IKeymasterDevice::registerPassthrough("default", nullptr);
    }
    SoftKeymasterOnBoard(const SoftKeymasterOnBoard&) = delete;
    SoftKeymasterOnBoard& operator=(const SoftKeymasterOnBoard&) = delete;

    void setWrongRoot(bool on) {
        sim::SoftKeymasterFaults faults = keymaster->faults();
        faults.wrongRoot = on;
        keymaster->setFaults(faults);
    }

    std::shared_ptr<sim::SoftKeymaster> keymaster;
};

}  // namespace testsupport
