#include "os/Log.h"

// The journal entry's code location would always name this file: leave it out.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "os/ThreadName.h"

namespace os {
namespace {

// The platform truncates a log entry at about 4 KB; so do we.
constexpr size_t kMaxLine = 4068;

std::atomic<LogCapture*> gCapture{nullptr};
// Held while a line goes into the capture, so a capture being destroyed on
// one thread never takes a line from another.
std::mutex gCaptureLock;

// Values outside the four named priorities are clamped by side: 2 gives 'V', 7 gives 'F'.
char priorityLetter(int priority) {
    switch (priority) {
        case LOG_PRIO_DEBUG: return 'D';
        case LOG_PRIO_INFO: return 'I';
        case LOG_PRIO_WARN: return 'W';
        case LOG_PRIO_ERROR: return 'E';
        default: return priority < LOG_PRIO_DEBUG ? 'V' : 'F';
    }
}

// Syslog levels run the other way, smaller being more urgent: 6 becomes LOG_ERR, 7 LOG_CRIT.
int syslogLevel(int priority) {
    switch (priority) {
        case LOG_PRIO_DEBUG: return LOG_DEBUG;
        case LOG_PRIO_INFO: return LOG_INFO;
        case LOG_PRIO_WARN: return LOG_WARNING;
        case LOG_PRIO_ERROR: return LOG_ERR;
        default: return priority < LOG_PRIO_DEBUG ? LOG_DEBUG : LOG_CRIT;
    }
}

// The host's own log sockets: whatever the sysroot, the log belongs to the
// machine the process runs on.
constexpr char kSyslogSocket[] = "/dev/log";
constexpr char kJournalSocket[] = "/run/systemd/journal/socket";
constexpr char kLogTag[] = "OrvaneLog";

// -1 until the sink is chosen, then a LogSink.
std::atomic<int> gSink{-1};
// Serialises choosing a sink, so the socket check, the warning, openlog and the store happen as
// one step.
std::mutex gChooseLock;

// The process's id, asked of the kernel once and forgotten in a forked
// child, whose id is new (the thread's: os::threadId).
std::atomic<int> gProcessId{0};

int currentProcessId() {
    static const int registered =
        pthread_atfork(nullptr, nullptr, [] { gProcessId.store(0, std::memory_order_relaxed); });
    (void)registered;
    int pid = gProcessId.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = static_cast<int>(getpid());
        gProcessId.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

long currentThreadId() { return static_cast<long>(threadId()); }

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// The text with every control character written as "\n", "\t" or "\xNN",
// so that nothing a caller formats can end the line or forge another; one
// trailing line feed stays, the line's own end. The result fits size bytes,
// cut before an escape that would not fit whole.
void escapeControls(const char* text, char* out, size_t size) {
    size_t len = strlen(text);
    bool lineEnd = len > 0 && text[len - 1] == '\n';
    if (lineEnd) len--;
    size_t room = size - 1 - (lineEnd ? 1 : 0);
    size_t pos = 0;
    size_t i = 0;
    while (i < len && pos < room) {
        // A run of printable bytes goes in one copy.
        size_t run = i;
        while (run < len && !isControl(static_cast<unsigned char>(text[run]))) run++;
        size_t take = std::min(run - i, room - pos);
        memcpy(out + pos, text + i, take);
        pos += take;
        i += take;
        if (i < run || i == len) break;
        unsigned char c = static_cast<unsigned char>(text[i]);
        char piece[5];
        int pieceLen = c == '\n'   ? snprintf(piece, sizeof(piece), "\\n")
                       : c == '\t' ? snprintf(piece, sizeof(piece), "\\t")
                                   : snprintf(piece, sizeof(piece), "\\x%02x", c);
        if (pos + static_cast<size_t>(pieceLen) > room) break;
        memcpy(out + pos, piece, static_cast<size_t>(pieceLen));
        pos += static_cast<size_t>(pieceLen);
        i++;
    }
    if (lineEnd) out[pos++] = '\n';
    out[pos] = '\0';
}

// Length without one final line feed, for printing with %.*s: "up\n" gives 2, "up\n\n" gives 3.
// The text itself is left as it is.
size_t foldedLength(const char* text) {
    size_t len = strlen(text);
    if (len > 0 && text[len - 1] == '\n') len--;
    return len;
}

// One line in logcat's threadtime layout, with one trailing line feed folded.
void writeThreadtime(int priority, const char* tag, const char* text) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm local;
    localtime_r(&tv.tv_sec, &local);
    size_t len = foldedLength(text);
    char stamp[32];
    strftime(stamp, sizeof(stamp), "%m-%d %H:%M:%S", &local);
    // One fprintf per line keeps lines of concurrent threads whole.
    fprintf(stderr, "%s.%03ld %5d %5ld %c %s: %.*s\n", stamp, static_cast<long>(tv.tv_usec / 1000),
            currentProcessId(), currentThreadId(), priorityLetter(priority), tag, static_cast<int>(len), text);
}

// A failed send affects this line only: gSink stays JOURNAL, so the next line tries the journal
// again.
void writeJournal(int priority, const char* tag, const char* text) {
    int len = static_cast<int>(foldedLength(text));
    int r = sd_journal_send("MESSAGE=%.*s", len, text, "PRIORITY=%d", syslogLevel(priority), "SYSLOG_IDENTIFIER=%s", tag,
                            "TID=%ld", currentThreadId(), nullptr);
    // A journal that went away mid-run: the line still goes somewhere.
    if (r < 0) writeThreadtime(priority, tag, text);
}

bool socketExists(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISSOCK(st.st_mode);
}

// The stream systemd connected our standard error to, as "device:inode".
bool stderrIsJournalStream() {
    const char* stream = getenv("JOURNAL_STREAM");
    if (stream == nullptr) return false;
    unsigned long long dev = 0, ino = 0;
    char tail = 0;
    // The extra %c catches trailing characters: "8:123" converts two items and passes, "8:123x"
    // converts three and is refused.
    if (sscanf(stream, "%llu:%llu%c", &dev, &ino, &tail) != 2) return false;
    struct stat st;
    if (fstat(STDERR_FILENO, &st) != 0) return false;
    return static_cast<unsigned long long>(st.st_dev) == dev && static_cast<unsigned long long>(st.st_ino) == ino;
}

void warnOnStderr(const char* format, const char* a, const char* b) {
    char raw[512];
    snprintf(raw, sizeof(raw), format, a, b);
    char text[sizeof(raw)];
    escapeControls(raw, text, sizeof(text));
    writeThreadtime(LOG_PRIO_WARN, kLogTag, text);
}

LogSink chooseLocked(LogSink wanted) {
    LogSink sink = wanted;
    if (wanted == LogSink::SYSLOG && !socketExists(kSyslogSocket)) {
        warnOnStderr("the system log (%s) is not there; logging to standard error%s", kSyslogSocket, "");
        sink = LogSink::STDERR;
    } else if (wanted == LogSink::JOURNAL && !socketExists(kJournalSocket)) {
        warnOnStderr("the journal (%s) is not there; logging to standard error%s", kJournalSocket, "");
        sink = LogSink::STDERR;
    }
    // openlog keeps the pointer rather than a copy, so the name must outlive all logging, as this
    // process-wide one does.
    if (sink == LogSink::SYSLOG) openlog(program_invocation_short_name, LOG_PID, LOG_DAEMON);
    gSink.store(static_cast<int>(sink), std::memory_order_release);
    return sink;
}

LogSink currentSink() {
    int sink = gSink.load(std::memory_order_acquire);
    if (sink >= 0) return static_cast<LogSink>(sink);
    std::lock_guard<std::mutex> lock(gChooseLock);
    // Another thread may have chosen while this one waited; without this second look the
    // environment could override a setLogSink call.
    sink = gSink.load(std::memory_order_acquire);
    if (sink >= 0) return static_cast<LogSink>(sink);
    return chooseLocked(logSinkFromEnvironment());
}

}  // namespace

bool logSinkByName(const char* name, LogSink* sink) {
    static const struct {
        const char* name;
        LogSink sink;
    } kSinks[] = {{"stderr", LogSink::STDERR}, {"syslog", LogSink::SYSLOG}, {"journal", LogSink::JOURNAL},
                  {"none", LogSink::NONE}};
    if (name == nullptr) return false;
    for (const auto& entry : kSinks) {
        if (strcmp(name, entry.name) == 0) {
            *sink = entry.sink;
            return true;
        }
    }
    return false;
}

const char* logSinkName(LogSink sink) {
    switch (sink) {
        case LogSink::STDERR: return "stderr";
        case LogSink::SYSLOG: return "syslog";
        case LogSink::JOURNAL: return "journal";
        case LogSink::NONE: return "none";
    }
    return "stderr";
}

// A name that isn't recognised gives standard error even when JOURNAL_STREAM would match; an empty
// value counts as unset.
LogSink logSinkFromEnvironment() {
    const char* named = getenv("ORVANE_LOG");
    LogSink sink = LogSink::STDERR;
    if (named != nullptr && named[0] != '\0') {
        if (logSinkByName(named, &sink)) return sink;
        warnOnStderr("ORVANE_LOG=%s names no log sink (stderr, syslog, journal, none)%s", named, "");
        return LogSink::STDERR;
    }
    return stderrIsJournalStream() ? LogSink::JOURNAL : LogSink::STDERR;
}

LogSink setLogSink(LogSink sink) {
    std::lock_guard<std::mutex> lock(gChooseLock);
    return chooseLocked(sink);
}

LogSink logSink() { return currentSink(); }

void logPrintV(int priority, const char* tag, const char* format, va_list args) {
    char raw[kMaxLine + 1];
    vsnprintf(raw, sizeof(raw), format, args);
    // Escaped once, here, for the capture and every sink alike.
    char text[kMaxLine + 1];
    escapeControls(raw, text, sizeof(text));
    if (tag == nullptr) tag = "";
    if (gCapture.load(std::memory_order_acquire) != nullptr) {
        std::lock_guard<std::mutex> lock(gCaptureLock);
        LogCapture* capture = gCapture.load(std::memory_order_acquire);
        if (capture != nullptr) capture->add(priority, tag, text);
    }
    switch (currentSink()) {
        case LogSink::SYSLOG:
            syslog(syslogLevel(priority), "%s: %.*s", tag, static_cast<int>(foldedLength(text)), text);
            break;
        case LogSink::JOURNAL:
            writeJournal(priority, tag, text);
            break;
        case LogSink::NONE:
            break;
        case LogSink::STDERR:
            writeThreadtime(priority, tag, text);
            break;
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
    // Clears the pointer only if it still names this capture, so destroying an older one leaves a
    // newer one installed. The older one is not brought back when the newer goes.
    LogCapture* self = this;
    gCapture.compare_exchange_strong(self, nullptr);
}

std::vector<LogLine> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mLines;
}

// Captured text keeps its final line feed, so a line logged as "up\n" isn't counted for "up".
int LogCapture::count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mLock);
    int n = 0;
    for (const LogLine& line : mLines) n += line.text == text ? 1 : 0;
    return n;
}

int LogCapture::countContaining(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mLock);
    int n = 0;
    // A line counts once however often the text occurs in it; empty text matches every line.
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
