// orvane-sim as a process, for the tests of the programs that talk to it:
// started, waited for until its daemon is published, and its board's root.
#pragma once

#include <string>
#include <vector>

#include "Programs.h"

namespace toolstest {

class Simulator {
public:
    // orvane-sim with the arguments, the board's clock 100 times fast.
    explicit Simulator(const std::vector<std::string>& args = {}, Process::Terminal terminal = Process::Terminal::NO);
    // Ends the simulator as a user does (the end of its input, else
    // SIGTERM), so that it removes its board; killed only when it does not
    // end in time.
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // The three lines before commands: the board, the export hint, "daemon started".
    bool started() const { return mStarted; }
    const std::string& root() const { return mRoot; }
    Process& process() { return mProcess; }
    // Sends a command and returns its one-line answer.
    std::string say(const std::string& command);
    // orvanectl with the arguments, on this board.
    Result ctl(const std::vector<std::string>& args, const Env& env = {}, const std::string& input = std::string());

private:
    static std::vector<std::string> command(const std::vector<std::string>& args);

    Process mProcess;
    bool mTerminal;
    std::string mRoot;
    bool mStarted = false;
};

}  // namespace toolstest
