// The dump command's text: the options "-l", "-b", "-d", "-dms", "-hdcp" and
// "-h" walked in order. Normal mode's "dumpsys orvane" writes it to the
// caller's descriptor; treble mode's debug answers it as text. One builder, so
// the two roads give the same report.
//
// Threads: runs on the calling IPC thread; the owner holds its dump lock
// around run(), so two dumps never interleave. The components guard their
// own state.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

namespace android {

class Components;

class DumpCommand {
public:
    // What each front end does in its own way: normal mode's binder object
    // checks the caller of a boot-variable write and traces it, and keeps a
    // log level of its own.
    class Owner {
    public:
        virtual ~Owner() = default;
        virtual void setLogLevel(int level) = 0;
        virtual void setBootEnv(const std::string& key, const std::string& value) = 0;
        virtual bool getBootEnv(const std::string& key, std::string& value) = 0;
    };

    // Each report gets a buffer of this size, as the dump always gave it.
    static constexpr size_t kReportBufferLen = 4096;
    // The whole text stays within this, however many options a caller
    // repeats: the rest is cut at a line end, and a last line says so.
    static constexpr size_t kMaxTextLen = 64 * 1024;
    // Levels from here on are refused.
    static constexpr int kMaxLogLevel = 3;

    // Whether level is one setLogLevel may take; logs the refusal.
    static bool logLevelAccepted(int level);

    static std::string run(Components& components, Owner& owner, const std::vector<std::string>& args);
};

}  // namespace android
