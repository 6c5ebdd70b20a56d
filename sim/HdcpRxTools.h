// The HDCP 2.2 firmware tools and the HDCP 1.4 key tool of a TV's system
// image, as programs the board models (Board::addProgram), and the firmware
// templates they work on. Each takes exactly the argument vector the daemon
// gives it, its own path in the board's tree first and its files as real
// paths inside that tree (anything else, a host path included: exit 2),
// checks its input files (missing or empty: exit 1) and writes its output
// from its inputs alone, so a test can tell which input reached which output:
//
//   /vendor/bin/hdcprxkeys -t 0 -b KEY -s 0 -e 1 -o OUT   OUT = keyImage(KEY)
//   /vendor/bin/esm_swap -i IN -o OUT -s 1616 -e AIC -t 0  OUT = swapped(IN),
//                                                          also appended to AIC
//   /vendor/bin/aictool --format=binary-le --dwb-only -o OUT -f AIC
//                                                          OUT = insert(AIC)
//   /vendor/bin/dec                                        counts its runs
//
// Each tool can be missing (its file removed from /vendor/bin), fail (exit
// 1, no output) or make a broken output of kBrokenSize bytes.
#pragma once

#include <stddef.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace sim {

class Board;

class HdcpRxTools {
public:
    enum Mode { WORKS, MISSING, FAILS, BROKEN };
    static constexpr size_t kBrokenSize = 80;
    static constexpr size_t kSwapSize = 1616;
    static constexpr size_t kInsertSize = 2080;

    // Installs the four programs, working.
    explicit HdcpRxTools(Board& board);
    ~HdcpRxTools();
    HdcpRxTools(const HdcpRxTools&) = delete;
    HdcpRxTools& operator=(const HdcpRxTools&) = delete;

    // tool: "hdcprxkeys", "esm_swap", "aictool" or "dec".
    void setMode(const std::string& tool, Mode mode);
    int runs(const std::string& tool) const;

    // What a working tool makes.
    static std::string keyImage(const std::string& key);
    static std::string swapped(const std::string& image);
    static std::string insert(const std::string& aic);

    // The templates the system image ships (receiver, repeater receive and
    // transmit sides, AIC), each `size` bytes of a pattern of its own.
    static void installTemplates(Board& board, size_t size = 16384);
    static std::string templateBytes(const std::string& path, size_t size);

private:
    struct State;
    Board& mBoard;
    std::shared_ptr<State> mState;
};

}  // namespace sim
