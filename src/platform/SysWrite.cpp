#define LOG_TAG "Orvane"

#include "platform/SysWrite.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include "os/Kernel.h"
#include "os/Log.h"

#define LOG_LEVEL_VERBOSE 2

namespace {

bool isKernelFileSystem(const struct statfs& fs) {
    return fs.f_type == SYSFS_MAGIC || fs.f_type == PROC_SUPER_MAGIC || fs.f_type == DEBUGFS_MAGIC;
}

// Kernel attributes replace their value on every write. A plain file
// standing in for one (a sysroot made of files) must do the same, or a
// shorter text leaves the tail of the longer one before it.
void cutPlainFile(int fd, ssize_t written) {
    struct stat st;
    if (os::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= written) return;
    struct statfs fs;
    if (os::fstatfs(fd, &fs) != 0) return;
    // The kernel's own file systems show the driver's value, not a length.
    if (isKernelFileSystem(fs)) return;
    os::ftruncate(fd, static_cast<off_t>(written));
}

}  // namespace

// Level 1 lies below LOG_LEVEL_VERBOSE, so the detailed lines stay silent until setLogLevel()
// raises it.
SysWrite::SysWrite() : mLogLevel(1) {}

bool SysWrite::isDriverAttribute(const char* path) {
    int fd = os::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct statfs fs;
    bool driver = os::fstatfs(fd, &fs) == 0 && fs.f_type != PROC_SUPER_MAGIC && isKernelFileSystem(fs);
    os::close(fd);
    return driver;
}

SysWrite::~SysWrite() {}

// The copy has no bound of its own: value needs room for PROPERTY_VALUE_MAX_LEN bytes.
bool SysWrite::getProperty(const char* key, char* value) {
    char buf[PROPERTY_VALUE_MAX_LEN] = {0};
    os::propertyGet(key, buf, "");
    strcpy(value, buf);
    return true;
}

bool SysWrite::getPropertyString(const char* key, char* value, const char* def) {
    char buf[PROPERTY_VALUE_MAX_LEN] = {0};
    os::propertyGet(key, buf, def);
    strcpy(value, buf);
    return true;
}

int32_t SysWrite::getPropertyInt(const char* key, int32_t def) {
    char buf[PROPERTY_VALUE_MAX_LEN] = {0};
    int len = os::propertyGet(key, buf, "");
    if (len <= 0) return def;
    char* end = nullptr;
    errno = 0;
    // Base 0 takes the base from the prefix: "0x10" is 16 and "010" is 8. Text after the number is
    // ignored, so "12abc" gives 12; def comes back only when no number starts the text.
    long parsed = strtol(buf, &end, 0);
    if (end == buf) return def;
    // The 32-bit conversion clamps as strtol does for long.
    if (parsed > INT32_MAX) return INT32_MAX;
    if (parsed < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(parsed);
}

int64_t SysWrite::getPropertyLong(const char* key, int64_t def) {
    char buf[PROPERTY_VALUE_MAX_LEN] = {0};
    int len = os::propertyGet(key, buf, "");
    if (len <= 0) return def;
    char* end = nullptr;
    // strtoll itself clamps to the 64-bit limits, so no range check follows.
    long long parsed = strtoll(buf, &end, 0);
    if (end == buf) return def;
    return static_cast<int64_t>(parsed);
}

bool SysWrite::getPropertyBoolean(const char* key, bool def) {
    char buf[PROPERTY_VALUE_MAX_LEN] = {0};
    int len = os::propertyGet(key, buf, "");
    // The length picks the group of words to try. Matching is case sensitive, and whatever is not
    // listed, such as "TRUE" or "2", gives def.
    if (len == 1) {
        char c = buf[0];
        if (c == '0' || c == 'n') return false;
        if (c == '1' || c == 'y') return true;
    } else if (len > 1) {
        if (!strcmp(buf, "no") || !strcmp(buf, "false") || !strcmp(buf, "off")) return false;
        if (!strcmp(buf, "yes") || !strcmp(buf, "true") || !strcmp(buf, "on")) return true;
    }
    return def;
}

bool SysWrite::setProperty(const char* key, const char* value) {
    int err = os::propertySet(key, value);
    if (err < 0) SYS_LOGE("failed to set system property %s\n", key);
    return err >= 0;
}

bool SysWrite::readSysfs(const char* path, char* value) {
    char buf[MAX_STR_LEN + 1] = {0};
    readSys(path, buf, MAX_STR_LEN, false);
    strcpy(value, buf);
    return true;
}

// Line feeds survive here, but strcpy still ends the value at the first zero byte.
bool SysWrite::readSysfsOriginal(const char* path, char* value) {
    char buf[MAX_STR_LEN + 1] = {0};
    readSys(path, buf, MAX_STR_LEN, true);
    strcpy(value, buf);
    return true;
}

bool SysWrite::writeSysfs(const char* path, const char* value) {
    writeSys(path, value);
    return true;
}

bool SysWrite::writeSysfs(const char* path, const char* value, const int size) {
    writeSys(path, value, size);
    return true;
}

// On failure buf is left as it was, so callers clear it first. Without raw, buf needs count + 1
// bytes, because the terminator may land just past a full read.
void SysWrite::readSys(const char* path, char* buf, int count, bool raw) {
    if (buf == nullptr) {
        SYS_LOGE("buf is NULL");
        return;
    }
    int fd = os::open(path, O_RDONLY);
    if (fd < 0) {
        SYS_LOGE("readSysFs, open %s fail. Error info [%s]", path, strerror(errno));
        return;
    }
    int len = static_cast<int>(os::read(fd, buf, count));
    if (len < 0) {
        SYS_LOGE("read error: %s, %s\n", path, strerror(errno));
        os::close(fd);
        return;
    }
    if (!raw) {
        // Inner zero bytes become blanks and line feeds go, so a one-line
        // attribute reads as its bare text.
        int kept = 0;
        // Compacts in place; kept never passes i, so no unread byte is overwritten. The four bytes
        // 'a', zero, 'b', line feed become "a b" with kept at 3. A zero in the last position is
        // not turned into a blank.
        for (int i = 0; i < len; i++) {
            if (buf[i] == 0x0 && i < len - 1) {
                buf[i] = ' ';
                if (mLogLevel >= LOG_LEVEL_VERBOSE) SYS_LOGI("read buffer index:%d is a 0x0, replace to spacing \n", i);
            }
            if (buf[i] != 0x0A) buf[kept++] = buf[i];
        }
        buf[kept] = 0x0;
    }
    if (mLogLevel >= LOG_LEVEL_VERBOSE) SYS_LOGI("read %s, result length:%d, val:%s\n", path, len, buf);
    os::close(fd);
}

// Leaves the bytes as read and adds no terminator; the caller goes by the returned count, where 0
// means an empty read and -1 a failure.
int SysWrite::readSys(const char* path, char* buf, int count) {
    if (buf == nullptr) {
        SYS_LOGE("buf is NULL");
        return -1;
    }
    int fd = os::open(path, O_RDONLY);
    if (fd < 0) {
        SYS_LOGE("readSys, open %s fail. Error info [%s]", path, strerror(errno));
        return -1;
    }
    int len = static_cast<int>(os::read(fd, buf, count));
    if (len < 0) SYS_LOGE("read error: %s, %s\n", path, strerror(errno));
    os::close(fd);
    return len;
}

int SysWrite::writeSys(const char* path, const char* val) {
    int ret = -1;
    int fd = os::open(path, O_RDWR);
    if (fd >= 0) {
        if (mLogLevel >= LOG_LEVEL_VERBOSE) SYS_LOGI("write %s, val:%s\n", path, val);
        // Only the text goes out, without its terminating zero; a driver that expects the zero
        // needs the counted form.
        ssize_t written = os::write(fd, val, strlen(val));
        if (written >= 0) cutPlainFile(fd, written);
    } else {
        SYS_LOGE("writeSysFs, open %s fail.", path);
    }
    SYS_LOGI("write %s, val:%s end\n", path, val);
    if (fd >= 0) ret = os::close(fd);
    return ret;
}

int SysWrite::writeSys(const char* path, const char* val, const int size) {
    if (mLogLevel >= LOG_LEVEL_VERBOSE) SYS_LOGI("writeSysFs, size = %d \n", size);
    int fd = os::open(path, O_WRONLY);
    if (fd < 0) {
        SYS_LOGE("writeSysFs, open %s fail.", path);
        return -1;
    }
    // A short write counts as a failure, and a negative size is refused before anything is
    // written.
    if (size < 0 || os::write(fd, val, size) != size) {
        SYS_LOGE("write %s size:%d failed!\n", path, size);
        os::close(fd);
        return -1;
    }
    os::close(fd);
    return 0;
}

void SysWrite::setLogLevel(int level) { mLogLevel = level; }
