// The programs as a user runs them: separate processes with their own
// command line, environment, standard streams and exit status. Every wait
// has a bound, so a hung program fails its test instead of the run.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace toolstest {

// Environment changes on top of ours: ("NAME", "value") sets, ("NAME",
// null) removes.
using Env = std::vector<std::pair<std::string, const char*>>;

struct Result {
    int status = -1;  // the exit status, 128 + n for a death by signal n, -1 when it did not end in time
    std::string out;
    std::string err;
};

// Runs a program to its end with the input on its standard input.
Result run(const std::vector<std::string>& argv, const Env& env = {}, const std::string& input = std::string(),
           int timeoutMs = 30000, const std::string& cwd = std::string());

// A program that keeps running while the test talks to it. Killed and
// reaped on destruction if it still runs.
class Process {
public:
    enum class Terminal { NO, YES };  // YES: standard input and output are a pseudo-terminal

    Process(const std::vector<std::string>& argv, const Env& env = {}, Terminal terminal = Terminal::NO);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return mPid; }
    // The next line of standard output, without its line feed; false at the
    // end or after timeoutMs.
    bool readLine(std::string* line, int timeoutMs = 30000);
    // Reads standard output until a line contains text; every line read is
    // kept in seen.
    bool waitForLine(const std::string& text, int timeoutMs = 30000, std::string* seen = nullptr);
    void write(const std::string& text);
    void closeInput();
    void signal(int signal);
    // Waits for the end; the status as Result::status, -1 after timeoutMs.
    int wait(int timeoutMs = 30000);
    // What it wrote to standard error so far (all of it once it ended).
    std::string errors();

private:
    void drainErrors(int timeoutMs);

    pid_t mPid = -1;
    int mIn = -1;
    int mOut = -1;
    int mErr = -1;
    std::string mOutBuffer;
    std::string mErrBuffer;
    int mStatus = -1;
    bool mReaped = false;
};

// A datagram socket standing in for systemd's NOTIFY_SOCKET.
class NotifySocket {
public:
    NotifySocket();
    ~NotifySocket();
    const std::string& path() const { return mPath; }
    // Messages until one holds the text; all of them, joined by line feeds.
    // Empty after timeoutMs.
    std::string waitFor(const std::string& text, int timeoutMs = 30000);

private:
    int mFd = -1;
    std::string mDir;
    std::string mPath;
    std::string mSeen;
};

// A fresh directory under /tmp, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return mPath; }
    std::string operator/(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

void writeFile(const std::string& path, const std::string& contents, mode_t mode = 0644);
std::string readFile(const std::string& path);
bool exists(const std::string& path);
// The entries of a directory, sorted (empty when it is empty or absent).
std::vector<std::string> listDir(const std::string& path);

// A sysroot on which orvaned can run: the display configuration in its place.
void prepareSysroot(const std::string& root);

}  // namespace toolstest
