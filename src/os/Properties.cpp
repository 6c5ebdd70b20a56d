#include "os/Properties.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "os/Kernel.h"
#include "os/PropertyCache.h"
#include "os/Sysroot.h"

// The store lives in os/ and is the one place that touches its own files with
// the real calls; the kernel backend only hears about accepted sets.
namespace os {
namespace {

bool isKeyChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-' || c == ':' || c == '@';
}

std::string storeDir(const char* key) {
    bool persistent = strncmp(key, "persist.", 8) == 0;
    return sysroot() + (persistent ? kPersistentPropertyDir : kVolatilePropertyDir);
}

// Makes the store's directory below the sysroot, never the sysroot itself: a
// root that is gone (a board being removed) stays gone.
int makeDirs(const std::string& dir) {
    const std::string& root = sysroot();
    if (!root.empty()) {
        struct stat st;
        if (::stat(root.c_str(), &st) != 0) return -errno;
        if (!S_ISDIR(st.st_mode)) return -ENOTDIR;
    }
    std::string partial;
    size_t pos = root.size();
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        partial = dir.substr(0, pos);
        if (partial.size() <= root.size()) continue;
        if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return -errno;
    }
    return 0;
}

// Writes the value to a fresh temporary file beside the target. The dot
// prefix keeps it out of the key space, which never starts with a dot.
int writeTemporary(const std::string& dir, const char* value, size_t len, std::string* tmpPath) {
    static std::atomic<unsigned> sequence{0};
    char name[64];
    snprintf(name, sizeof(name), "/.tmp.%d.%u", static_cast<int>(getpid()), sequence.fetch_add(1));
    *tmpPath = dir + name;
    int fd = ::open(tmpPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return -errno;
    ssize_t done = ::write(fd, value, len);
    int err = done == static_cast<ssize_t>(len) ? 0 : (done < 0 ? -errno : -EIO);
    if (::close(fd) != 0 && err == 0) err = -errno;
    if (err != 0) ::unlink(tmpPath->c_str());
    return err;
}

// The keys stored in one of the two directories: only names that are keys
// and belong there, so temporary files and strays never show.
void listKeys(const std::string& dir, bool persistent, std::vector<std::string>* keys) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    while (struct dirent* entry = ::readdir(d)) {
        const char* name = entry->d_name;
        if (!isValidPropertyKey(name)) continue;
        if ((strncmp(name, "persist.", 8) == 0) != persistent) continue;
        keys->push_back(name);
    }
    ::closedir(d);
}

// A value file's text, terminated; its length, or -1 when it cannot be opened.
int readValueFile(const std::string& path, char* value, int capacity) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    ssize_t n = ::read(fd, value, static_cast<size_t>(capacity - 1));
    ::close(fd);
    if (n < 0) n = 0;
    value[n] = '\0';
    return static_cast<int>(n);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> propertyList() {
    std::vector<std::string> keys;
    listKeys(sysroot() + kPersistentPropertyDir, true, &keys);
    listKeys(sysroot() + kVolatilePropertyDir, false, &keys);
    std::sort(keys.begin(), keys.end());
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& key : keys) {
        char value[PROPERTY_VALUE_MAX];
        propertyGet(key.c_str(), value, "");
        out.emplace_back(key, value);
    }
    return out;
}

bool isValidPropertyKey(const char* key) {
    if (key == nullptr || key[0] == '\0' || key[0] == '.') return false;
    size_t len = strnlen(key, PROPERTY_KEY_MAX + 1);
    if (len > static_cast<size_t>(PROPERTY_KEY_MAX)) return false;
    for (size_t i = 0; i < len; i++) {
        if (!isKeyChar(key[i])) return false;
    }
    return strstr(key, "..") == nullptr;
}

int propertyGet(const char* key, char* value, const char* defaultValue) {
    if (value == nullptr) return 0;
    value[0] = '\0';
    if (isValidPropertyKey(key)) {
        int n = PropertyCache::read(storeDir(key), key, value, PROPERTY_VALUE_MAX, readValueFile);
        if (n > 0) return n;
        value[0] = '\0';
    }
    if (defaultValue == nullptr) return 0;
    size_t len = strnlen(defaultValue, PROPERTY_VALUE_MAX - 1);
    memcpy(value, defaultValue, len);
    value[len] = '\0';
    return static_cast<int>(len);
}

int propertySet(const char* key, const char* value) {
    if (!isValidPropertyKey(key)) return -EINVAL;
    if (value == nullptr) value = "";
    size_t len = strnlen(value, PROPERTY_VALUE_MAX);
    if (len > static_cast<size_t>(PROPERTY_VALUE_MAX - 1)) return -E2BIG;

    std::string dir = storeDir(key);
    std::string path = dir + "/" + key;
    std::string tmp;
    // The store's directory is made on the first set that finds it missing,
    // not looked up on every set.
    int err = writeTemporary(dir, value, len, &tmp);
    if (err == -ENOENT) {
        err = makeDirs(dir);
        if (err == 0) err = writeTemporary(dir, value, len, &tmp);
    }
    if (err != 0) return err;

    if (strncmp(key, "ro.", 3) == 0) {
        // link() refuses an existing name, so two racing first sets cannot both win.
        err = ::link(tmp.c_str(), path.c_str()) == 0 ? 0 : (errno == EEXIST ? -EROFS : -errno);
        ::unlink(tmp.c_str());
    } else if (::rename(tmp.c_str(), path.c_str()) != 0) {
        err = -errno;
        ::unlink(tmp.c_str());
    }
    if (err == 0) kernel().onPropertySet(key, value);
    return err;
}

}  // namespace os
