// A board with the HDMI transmitter, the display drivers, a boot environment
// and a display configuration, and the display manager started on it.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "display/DisplayKeys.h"
#include "display/DisplayMode.h"
#include "platform/Ubootenv.h"
#include "sim/Board.h"
#include "sim/DisplayDrivers.h"
#include "sim/HdmiTx.h"
#include "sim/ImageFiles.h"
#include "sim/SinkProfiles.h"
#include "sim/VideoEnhancement.h"
#include "sim/VideoPlayer.h"
#include "support/EnvImage.h"

namespace testsupport {

// Hears events on the transmitter's event thread while the test reads them.
class CountingListener : public android::OrvaneNotify {
public:
    void onEvent(int event) override {
        std::lock_guard<std::mutex> lock(mLock);
        if (event == 0) modeSet++;
        mEvents.push_back(event);
    }
    std::vector<int> events() const {
        std::lock_guard<std::mutex> lock(mLock);
        return mEvents;
    }
    std::atomic<int> modeSet{0};

private:
    mutable std::mutex mLock;
    std::vector<int> mEvents;  // guarded by mLock
};

struct DisplayBoard {
    explicit DisplayBoard(const sim::Sink& sink, const std::vector<std::string>& env = {},
                          const std::string& config = "MBOX soc 1080p60hz\n")
        : hdmi(board, sink), drivers(board), vecm(board), video(board), initialEnv(env) {
        board.setClockScale(0.001);
        envDevice = board.addEnvDevice("/dev/nand_env");
        envDevice->setContents(envImage(env));
        board.writeFile(sim::image::kDisplayConfig, config);
    }

    ~DisplayBoard() { display.reset(); }

    // Starts the display manager and lets the boot flow settle: the boot
    // watches end and HDCP authentication has run, so what a test does next
    // is all there is in the trace.
    DisplayMode& start() {
        store = std::make_unique<Ubootenv>();
        display = std::make_unique<DisplayMode>(nullptr, store.get());
        display->init();
        // The transmitter's event thread listens before a test raises events.
        if (display->geTxAuth() != nullptr) board.waitForUeventListeners(1, 5000);
        settle();
        // The boot flow saved its own choices; give the test the variables
        // it asked for back, as the state before whatever it does next.
        for (const std::string& entry : initialEnv) {
            size_t eq = entry.find('=');
            store->updateValue(("ubootenv.var." + entry.substr(0, eq)).c_str(), entry.substr(eq + 1).c_str());
        }
        listener = std::make_shared<CountingListener>();
        display->setListener(listener);
        board.clearTrace();
        return *display;
    }

    void settle() {
        while (display->activeWatchThreads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (display->geTxAuth() != nullptr) display->geTxAuth()->stop();
    }

    // The writes this test's own thread made, without the boot environment.
    std::vector<std::string> ownWrites() const {
        std::vector<std::string> writes;
        for (const std::string& write : board.writeLog(sim::Board::currentThread())) {
            if (write.compare(0, 14, "/dev/nand_env=") != 0) writes.push_back(write);
        }
        return writes;
    }

    // What the partition holds now, read the way the boot loader would.
    std::string saved(const std::string& name) {
        for (const std::string& entry : envEntries(envDevice->contents())) {
            if (entry.compare(0, name.size() + 1, name + "=") == 0) return entry.substr(name.size() + 1);
        }
        return "(absent)";
    }

    // Writes to driver files other than the boot environment, in order.
    std::vector<std::string> driverWrites() const {
        std::vector<std::string> writes;
        for (const std::string& write : board.writeLog()) {
            if (write.compare(0, 14, "/dev/nand_env=") != 0) writes.push_back(write);
        }
        return writes;
    }

    sim::Board board;
    sim::HdmiTx hdmi;
    sim::DisplayDrivers drivers;
    sim::VideoEnhancement vecm;
    sim::VideoPlayer video;
    std::shared_ptr<sim::BlockDeviceNode> envDevice;
    std::unique_ptr<Ubootenv> store;
    std::unique_ptr<DisplayMode> display;
    std::shared_ptr<CountingListener> listener;
    std::vector<std::string> initialEnv;
};

}  // namespace testsupport
