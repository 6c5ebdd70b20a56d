// The volume daemon's command socket on the board: a listener on
// "/dev/socket/vold" that reads zero-terminated command lines and answers
// each one as the test chose: messages (progress codes below 200, then a
// final code), nothing at all, or a closed connection. It records what it
// received, in order.
//
// Threads: one server thread of its own, started by start() and joined by
// stop(); the accessors may be called from any thread (mLock guards what
// they read).
#pragma once

#include <pthread.h>
#include <stddef.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/Board.h"

namespace sim {

class VolumeDaemon {
public:
    // What the daemon does with each command.
    struct Answer {
        std::vector<std::string> chunks;  // each sent with one write, exactly as given
        bool close = false;               // then close the connection
        int gapMs = 0;                    // real time between two chunks, so they arrive apart
    };
    // Each message with its zero byte, one write each.
    static Answer reply(const std::vector<std::string>& messages);
    // Keeps the connection open and says nothing.
    static Answer silence();
    // Closes the connection without a word.
    static Answer hangUp();

    explicit VolumeDaemon(Board& board);
    ~VolumeDaemon();
    VolumeDaemon(const VolumeDaemon&) = delete;
    VolumeDaemon& operator=(const VolumeDaemon&) = delete;

    // Listens on the socket (replacing a stale file); 0 or a negative errno.
    int start();
    // Closes the socket and every connection; the file goes too.
    void stop();

    // The answer to the commands from now on; by default "200 0 Command
    // succeeded".
    void setAnswer(const Answer& answer);
    // Told each command as it arrives (orvane-sim prints them).
    void setPrinter(std::function<void(const std::string& command)> printer);

    // The bytes each connection sent, one entry per connection in the order
    // they were accepted.
    std::vector<std::string> received() const;
    // The commands, without their zero bytes, in order.
    std::vector<std::string> commands() const;
    // Waits in real time until count connections have ended.
    bool waitForClosed(size_t count, int timeoutMs = 10000) const;

private:
    void serve();
    void accept();
    // False when the connection is done with.
    bool readFrom(int fd);

    std::string mPath;
    int mListenFd = -1;
    int mWakeFd = -1;  // an eventfd: stop() wakes the server thread with it
    pthread_t mThread;
    bool mStarted = false;

    // Used by the server thread only.
    std::map<int, size_t> mConnections;  // fd -> index into mReceived
    std::map<int, std::string> mPartial;  // fd -> a command still short of its zero byte

    mutable std::mutex mLock;
    mutable std::condition_variable mChanged;
    Answer mAnswer;                                     // guarded by mLock
    std::function<void(const std::string&)> mPrinter;   // guarded by mLock
    std::vector<std::string> mReceived;                 // guarded by mLock
    std::vector<std::string> mCommands;                 // guarded by mLock
    size_t mClosed = 0;                                 // guarded by mLock
};

}  // namespace sim
