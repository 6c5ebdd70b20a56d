/*
 * Starts child programs with their standard streams on pipes or a pseudo-terminal, and provides
 * the files, directories and datagram socket that tests put around them. run covers a child's
 * whole life in one call, while Process keeps the child and its descriptors between calls. Both
 * use applyEnv and execOrDie in the child, then readSome and statusOf in the parent. Process
 * shares mOutBuffer between readLine and wait, so output read while waiting can still be fetched
 * as lines afterwards. A timed wait fixes its deadline on entry, and the polls inside it share
 * that one limit.
 */
#include "Programs.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace toolstest {
namespace {

using Clock = std::chrono::steady_clock;

// Stops at 0 because poll takes a negative timeout as "wait for ever". Fractions are cut off: with
// 0.9 ms left this gives 0, which the loops below treat as time up.
int msLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Follows the shell's numbering: exit(2) gives 2, a death by SIGKILL (9) gives 128 + 9 = 137.
int statusOf(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

// In the child, before exec.
void applyEnv(const Env& env) {
    // Entries apply in order, so a later one for the same name wins.
    for (const auto& entry : env) {
        if (entry.second == nullptr) {
            unsetenv(entry.first.c_str());
        } else {
            setenv(entry.first.c_str(), entry.second, 1);
        }
    }
}

// argv must not be empty, and its first element is the path as it stands: execv does not search
// PATH.
[[noreturn]] void execOrDie(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // _exit, not exit: this is still a copy of the test process, and exit would run its atexit
    // handlers and flush its copied stdio buffers a second time.
    _exit(127);
}

// Appends what can be read now (or within timeoutMs) to buffer; false at the end.
bool readSome(int fd, std::string* buffer, int timeoutMs) {
    if (fd < 0) return false;
    struct pollfd p = {fd, POLLIN, 0};
    int r = poll(&p, 1, timeoutMs);
    // A timeout or an interrupted poll is not the end of the stream; the caller's deadline decides
    // when to give up.
    if (r <= 0) return true;
    char chunk[4096];
    ssize_t n = ::read(fd, chunk, sizeof(chunk));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    // 0 is the end of a pipe. A terminal's master side reports EIO instead once nobody holds the
    // other side, and that is an end too.
    if (n <= 0) return false;
    buffer->append(chunk, static_cast<size_t>(n));
    return true;
}

}  // namespace

Result run(const std::vector<std::string>& argv, const Env& env, const std::string& input, int timeoutMs,
           const std::string& cwd) {
    int in[2], out[2], err[2];
    // O_CLOEXEC keeps the child from carrying the parent's ends through exec: holding the write
    // end of its own input, it would never see that input end. The copies dup2 makes on 0, 1 and 2
    // do stay open.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return Result();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        applyEnv(env);
        execOrDie(argv);
    }
    // The parent's copies of the child's ends have to go, or reading out and err would never reach
    // an end.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Small inputs only: the pipe takes them whole.
    if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) {
    }
    close(in[1]);
    Result result;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool outOpen = true, errOpen = true;
    while ((outOpen || errOpen) && msLeft(deadline) > 0) {
        // poll ignores a negative descriptor, so a stream that has ended drops out while the other
        // is still read. Watching both at once keeps a child from blocking on the one nobody
        // reads.
        struct pollfd p[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
        if (poll(p, 2, msLeft(deadline)) <= 0) continue;
        // A closed pipe with nothing left reports POLLHUP without POLLIN; the read that follows
        // returns 0 and marks the stream as ended.
        if (outOpen && (p[0].revents & (POLLIN | POLLHUP))) outOpen = readSome(out[0], &result.out, 0);
        if (errOpen && (p[1].revents & (POLLIN | POLLHUP))) errOpen = readSome(err[0], &result.err, 0);
    }
    close(out[0]);
    close(err[0]);
    int raw = 0;
    // A program can close its output and go on running, so its end is awaited separately, in what
    // remains of the same deadline.
    while (msLeft(deadline) > 0) {
        pid_t done = waitpid(pid, &raw, WNOHANG);
        if (done == pid) {
            result.status = statusOf(raw);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &raw, 0);
    result.status = -1;
    return result;
}

Process::Process(const std::vector<std::string>& argv, const Env& env, Terminal terminal) {
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) return;
    if (terminal == Terminal::YES) {
        int master = -1;
        pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            // forkpty put all three streams on the terminal; moving standard error to the pipe
            // keeps errors() apart from what readLine sees.
            dup2(err[1], STDERR_FILENO);
            applyEnv(env);
            execOrDie(argv);
        }
        mPid = pid;
        // Reading and writing go through the terminal's master side, with
        // no echo of what the test types.
        struct termios mode;
        if (tcgetattr(master, &mode) == 0) {
            mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            tcsetattr(master, TCSANOW, &mode);
        }
        // A duplicate, so that mIn and mOut can each be closed once. Closing mIn alone leaves the
        // terminal open through mOut.
        mIn = dup(master);
        mOut = master;
    } else {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            applyEnv(env);
            execOrDie(argv);
        }
        mPid = pid;
        close(in[0]);
        close(out[1]);
        mIn = in[1];
        mOut = out[0];
    }
    close(err[1]);
    mErr = err[0];
}

Process::~Process() {
    // Once reaped, the process id may belong to some other process, so it must not be signalled
    // any more.
    if (mPid > 0 && !mReaped) {
        kill(mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
    }
    for (int fd : {mIn, mOut, mErr}) {
        if (fd >= 0) close(fd);
    }
}

bool Process::readLine(std::string* line, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        size_t end = mOutBuffer.find('\n');
        if (end != std::string::npos) {
            *line = mOutBuffer.substr(0, end);
            // A terminal turns each line feed written to it into "\r\n".
            if (!line->empty() && line->back() == '\r') line->pop_back();
            mOutBuffer.erase(0, end + 1);
            return true;
        }
        // An unfinished line stays in mOutBuffer for the next call.
        if (msLeft(deadline) == 0) return false;
        drainErrors(0);
        // Waits at most 50 ms at a time, so that standard error is drained in between; a child
        // stuck on a full error pipe would never write its line.
        if (!readSome(mOut, &mOutBuffer, std::min(msLeft(deadline), 50))) {
            // Last words without a line feed still count as a line; the call after that returns
            // false.
            if (mOutBuffer.empty()) return false;
            *line = mOutBuffer;
            mOutBuffer.clear();
            return true;
        }
    }
}

bool Process::waitForLine(const std::string& text, int timeoutMs, std::string* seen) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    while (readLine(&line, msLeft(deadline))) {
        if (seen != nullptr) *seen += line + "\n";
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

void Process::write(const std::string& text) {
    if (mIn >= 0 && ::write(mIn, text.data(), text.size()) < 0) {
    }
}

void Process::closeInput() {
    if (mIn >= 0) close(mIn);
    mIn = -1;
}

void Process::signal(int signal) {
    if (mPid > 0 && !mReaped) kill(mPid, signal);
}

int Process::wait(int timeoutMs) {
    if (mReaped) return mStatus;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int raw = 0;
        // Keep the pipes moving: a program blocked on a full pipe never ends.
        drainErrors(0);
        // Kept in mOutBuffer, so readLine can still deliver it after the end.
        readSome(mOut, &mOutBuffer, 0);
        if (waitpid(mPid, &raw, WNOHANG) == mPid) {
            mReaped = true;
            mStatus = statusOf(raw);
            drainErrors(100);
            return mStatus;
        }
        // The program is left running, and wait may be called again.
        if (msLeft(deadline) == 0) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string Process::errors() {
    drainErrors(mReaped ? 100 : 0);
    return mErrBuffer;
}

void Process::drainErrors(int timeoutMs) {
    while (mErr >= 0) {
        size_t before = mErrBuffer.size();
        if (!readSome(mErr, &mErrBuffer, timeoutMs)) {
            close(mErr);
            mErr = -1;
            return;
        }
        // readSome returns true for "nothing yet" as well, so an unchanged size is what ends the
        // loop.
        if (mErrBuffer.size() == before) return;
    }
}

NotifySocket::NotifySocket() {
    char dir[] = "/tmp/orvane-notify.XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    mDir = dir;
    mPath = mDir + "/notify";
    mFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, mPath.c_str(), sizeof(addr.sun_path) - 1);
    if (bind(mFd, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(mFd);
        mFd = -1;
    }
}

NotifySocket::~NotifySocket() {
    if (mFd >= 0) close(mFd);
    // Closing a bound socket leaves its file behind, and rmdir only removes an empty directory,
    // hence this order.
    if (!mPath.empty()) unlink(mPath.c_str());
    if (!mDir.empty()) rmdir(mDir.c_str());
}

// mSeen lasts across calls: text that arrived earlier satisfies a later wait at once, without a
// new message.
std::string NotifySocket::waitFor(const std::string& text, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (mSeen.find(text) == std::string::npos) {
        if (mFd < 0 || msLeft(deadline) == 0) return std::string();
        struct pollfd p = {mFd, POLLIN, 0};
        if (poll(&p, 1, msLeft(deadline)) <= 0) continue;
        char message[4096];
        ssize_t n = recv(mFd, message, sizeof(message), 0);
        if (n > 0) mSeen += std::string(message, static_cast<size_t>(n)) + "\n";
    }
    return mSeen;
}

TempDir::TempDir() {
    char dir[] = "/tmp/orvane-tools.XXXXXX";
    if (mkdtemp(dir) != nullptr) mPath = dir;
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!mPath.empty()) std::filesystem::remove_all(mPath, ignored);
}

void writeFile(const std::string& path, const std::string& contents, mode_t mode) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    // The mode counts only when the file is created, and the umask applies to it; an existing file
    // keeps its own.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return;
    if (::write(fd, contents.data(), contents.size()) < 0) {
    }
    close(fd);
}

std::string readFile(const std::string& path) {
    std::string out;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof(chunk))) > 0) out.append(chunk, static_cast<size_t>(n));
    close(fd);
    return out;
}

bool exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link exists too.
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> listDir(const std::string& path) {
    std::vector<std::string> names;
    DIR* d = opendir(path.c_str());
    if (d == nullptr) return names;
    while (struct dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    closedir(d);
    // readdir promises no order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

void prepareSysroot(const std::string& root) {
    writeFile(root + "/vendor/etc/tarseldisplay.cfg", "MBOX test 1080p60hz\n");
}

}  // namespace toolstest
