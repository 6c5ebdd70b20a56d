#include "os/Log.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace os {
namespace {

// The platform truncates a log entry at about 4 KB; so do we.
constexpr size_t kMaxLine = 4068;

std::atomic<LogCapture*> gCapture{nullptr};
// Held while a line goes into the capture, so a capture being destroyed on
// one thread never takes a line from another.
std::mutex gCaptureLock;

char priorityLetter(int priority) {
    switch (priority) {
        case LOG_PRIO_DEBUG: return 'D';
        case LOG_PRIO_INFO: return 'I';
        case LOG_PRIO_WARN: return 'W';
        case LOG_PRIO_ERROR: return 'E';
        default: return priority < LOG_PRIO_DEBUG ? 'V' : 'F';
    }
}

int syslogLevel(int priority) {
    switch (priority) {
        case LOG_PRIO_DEBUG: return LOG_DEBUG;
        case LOG_PRIO_INFO: return LOG_INFO;
        case LOG_PRIO_WARN: return LOG_WARNING;
        case LOG_PRIO_ERROR: return LOG_ERR;
        default: return priority < LOG_PRIO_DEBUG ? LOG_DEBUG : LOG_CRIT;
    }
}

bool useSyslog() {
    static const bool syslogSink = [] {
        const char* sink = getenv("ORVANE_LOG");
        if (sink == nullptr || strcmp(sink, "syslog") != 0) return false;
        openlog("orvaned", LOG_PID, LOG_DAEMON);
        return true;
    }();
    return syslogSink;
}

// One line in logcat's threadtime layout, with one trailing line feed folded.
void writeThreadtime(int priority, const char* tag, const char* text) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm local;
    localtime_r(&tv.tv_sec, &local);
    size_t len = strlen(text);
    if (len > 0 && text[len - 1] == '\n') len--;
    char stamp[32];
    strftime(stamp, sizeof(stamp), "%m-%d %H:%M:%S", &local);
    // One fprintf per line keeps lines of concurrent threads whole.
    fprintf(stderr, "%s.%03ld %5d %5ld %c %s: %.*s\n", stamp, static_cast<long>(tv.tv_usec / 1000),
            static_cast<int>(getpid()), static_cast<long>(syscall(SYS_gettid)), priorityLetter(priority), tag,
            static_cast<int>(len), text);
}

}  // namespace

void logPrintV(int priority, const char* tag, const char* format, va_list args) {
    char text[kMaxLine + 1];
    vsnprintf(text, sizeof(text), format, args);
    if (tag == nullptr) tag = "";
    if (gCapture.load(std::memory_order_acquire) != nullptr) {
        std::lock_guard<std::mutex> lock(gCaptureLock);
        LogCapture* capture = gCapture.load(std::memory_order_acquire);
        if (capture != nullptr) capture->add(priority, tag, text);
    }
    if (useSyslog()) {
        syslog(syslogLevel(priority), "%s: %s", tag, text);
    } else {
        writeThreadtime(priority, tag, text);
    }
}

void logPrint(int priority, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logPrintV(priority, tag, format, args);
    va_end(args);
}

LogCapture::LogCapture() {
    std::lock_guard<std::mutex> lock(gCaptureLock);
    gCapture.store(this, std::memory_order_release);
}

LogCapture::~LogCapture() {
    std::lock_guard<std::mutex> lock(gCaptureLock);
    LogCapture* self = this;
    gCapture.compare_exchange_strong(self, nullptr);
}

std::vector<LogLine> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mLines;
}

int LogCapture::count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mLock);
    int n = 0;
    for (const LogLine& line : mLines) n += line.text == text ? 1 : 0;
    return n;
}

int LogCapture::countContaining(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mLock);
    int n = 0;
    for (const LogLine& line : mLines) n += line.text.find(text) != std::string::npos ? 1 : 0;
    return n;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(mLock);
    mLines.clear();
}

void LogCapture::add(int priority, const char* tag, const char* text) {
    std::lock_guard<std::mutex> lock(mLock);
    mLines.push_back(LogLine{priority, tag, text});
}

}  // namespace os
