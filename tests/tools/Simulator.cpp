/*
 * Runs orvane-sim as a Process and gives tests its board. The constructor reads the start-up lines
 * in order: the root comes out of the first, the second is skipped, and the daemon's announcement
 * sets mStarted. After that, say takes the next unread line as the answer, so lines left over from
 * an earlier command would be mistaken for it.
 */
#include "Simulator.h"

#include <signal.h>

namespace toolstest {

std::vector<std::string> Simulator::command(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ORVANE_SIM_PATH, "--clock-scale", "0.01"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

Simulator::Simulator(const std::vector<std::string>& args, Process::Terminal terminal)
    : mProcess(command(args), {{"ORVANE_LOG", nullptr}}, terminal), mTerminal(terminal == Process::Terminal::YES) {
    std::string line;
    if (!mProcess.readLine(&line)) return;
    size_t at = line.find("/tmp/orvane-board");
    if (at == std::string::npos) return;
    // When no space follows the path, the count exceeds what is left and substr takes the rest of
    // the line.
    mRoot = line.substr(at, line.find(' ', at) - at);
    mStarted = mProcess.readLine(&line) && mProcess.waitForLine("orvane-sim: daemon started");
}

Simulator::~Simulator() {
    // On a terminal the input is the terminal's other end, open for the
    // output as well: there SIGTERM is the way out.
    if (mTerminal) {
        mProcess.signal(SIGTERM);
    } else {
        mProcess.closeInput();
    }
    mProcess.wait(10000);
}

std::string Simulator::say(const std::string& command) {
    mProcess.write(command + "\n");
    std::string line;
    if (!mProcess.readLine(&line, 10000)) return std::string();
    // On a terminal the answer follows the prompt.
    const std::string prompt = "orvane-sim> ";
    while (line.compare(0, prompt.size(), prompt) == 0) line.erase(0, prompt.size());
    return line;
}

Result Simulator::ctl(const std::vector<std::string>& args, const Env& env, const std::string& input) {
    std::vector<std::string> argv = {ORVANECTL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    Env all = {{"ORVANE_SYSROOT", mRoot.c_str()}, {"ORVANE_LOG", nullptr}};
    // The caller's entries come last and so override these two.
    all.insert(all.end(), env.begin(), env.end());
    return run(argv, all, input, 30000);
}

}  // namespace toolstest
