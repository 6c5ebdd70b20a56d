// The platform log. Lines carry a priority (3 debug, 4 info, 5 warning,
// 6 error), a tag and the text the caller formatted, with its control
// characters escaped ("\n", "\t", "\xNN") so that no text a client slipped
// into it can end the line or forge another; one trailing line feed is the
// line's end and is folded by the sinks. Sinks: standard error in logcat's
// threadtime layout (the default), the system log, the systemd journal
// (priority, the tag as identifier, the thread id), nothing at all (for
// clients whose terminal is not ours to fill), and a capture that tests
// install beside whichever sink is in use.
#pragma once

#include <stdarg.h>

#include <mutex>
#include <string>
#include <vector>

namespace os {

enum LogPriority {
    LOG_PRIO_DEBUG = 3,
    LOG_PRIO_INFO = 4,
    LOG_PRIO_WARN = 5,
    LOG_PRIO_ERROR = 6,
};

// Where lines go. The first line logged chooses from the environment unless
// setLogSink() chose before.
enum class LogSink {
    STDERR,
    SYSLOG,
    JOURNAL,
    NONE,
};

// "stderr", "syslog", "journal" or "none"; false for any other text.
bool logSinkByName(const char* name, LogSink* sink);
const char* logSinkName(LogSink sink);
// The sink ORVANE_LOG names; without it, the journal when JOURNAL_STREAM
// names this process's standard error (systemd started us with our output
// going to the journal), else standard error.
LogSink logSinkFromEnvironment();
// Sends every later line to the sink. A system log or journal that cannot
// be reached leaves standard error in use and says so in one warning line.
// Returns the sink now in use.
LogSink setLogSink(LogSink sink);
LogSink logSink();

void logPrint(int priority, const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
void logPrintV(int priority, const char* tag, const char* format, va_list args);

struct LogLine {
    int priority;
    std::string tag;
    std::string text;
};

// Keeps every line logged while it lives, in order, besides the usual sink:
// the escaped text the sinks write, with the trailing line feed they fold
// still there when the caller wrote one. One capture at a time; the newest
// one wins.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const;
    // Lines whose text equals the given text exactly.
    int count(const std::string& text) const;
    // Lines whose text contains the given text.
    int countContaining(const std::string& text) const;
    bool contains(const std::string& text) const { return countContaining(text) > 0; }
    void clear();

    void add(int priority, const char* tag, const char* text);

private:
    mutable std::mutex mLock;
    std::vector<LogLine> mLines;  // guarded by mLock
};

}  // namespace os

// Per-file helpers in the platform's habit: define LOG_TAG before including.
#define SYS_LOGD(...) ::os::logPrint(::os::LOG_PRIO_DEBUG, LOG_TAG, __VA_ARGS__)
#define SYS_LOGI(...) ::os::logPrint(::os::LOG_PRIO_INFO, LOG_TAG, __VA_ARGS__)
#define SYS_LOGW(...) ::os::logPrint(::os::LOG_PRIO_WARN, LOG_TAG, __VA_ARGS__)
#define SYS_LOGE(...) ::os::logPrint(::os::LOG_PRIO_ERROR, LOG_TAG, __VA_ARGS__)
