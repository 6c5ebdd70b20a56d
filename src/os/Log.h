// The platform log. Lines carry a priority (3 debug, 4 info, 5 warning,
// 6 error), a tag and the exact text the caller formatted. Sinks: standard
// error in logcat's threadtime layout (the default), the system log when
// ORVANE_LOG=syslog, and a capture that tests install.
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

void logPrint(int priority, const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
void logPrintV(int priority, const char* tag, const char* format, va_list args);

struct LogLine {
    int priority;
    std::string tag;
    std::string text;
};

// Keeps every line logged while it lives, in order, besides the usual sink.
// One capture at a time; the newest one wins.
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
