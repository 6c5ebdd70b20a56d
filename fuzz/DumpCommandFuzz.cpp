// The dump command's options, as a client sends them to the binder dump or
// the HIDL debug: any list of words. The walk must end, its text must stay
// within its bound and end at a line end when cut, and the daemon must stay
// whole whatever the words ask ("-b set" writes the board's boot
// environment, "-hdcp" restarts HDCP, "-l" sets levels).
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "core/DumpCommand.h"
#include "core/OrvaneService.h"
#include "os/Log.h"
#include "sim/Board.h"

namespace {

android::OrvaneService* makeService() {
    new sim::Board();
    os::LogCapture quiet;
    return new android::OrvaneService(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static android::OrvaneService* service = makeService();
    os::LogCapture quiet;
    // The words, split at NUL bytes; an option word is more likely whole.
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; i++) {
        if (data[i] == '\0') {
            args.emplace_back();
        } else {
            args.back() += static_cast<char>(data[i]);
        }
    }
    std::string text = service->debug(args);
    if (text.size() > android::DumpCommand::kMaxTextLen) __builtin_trap();
    if (text.find("[report cut: ") != std::string::npos && text.back() != '\n') __builtin_trap();
    return 0;
}
