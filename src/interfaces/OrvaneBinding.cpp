#include "interfaces/OrvaneBinding.h"

#include <string.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <algorithm>

#include <string>
#include <vector>

#include "os/Kernel.h"
#include "platform/UnifyKeyAttributes.h"

namespace android {

// Clients find and call the service by these strings and recognise a refusal by the last one, so
// changing any of them breaks existing clients.
const char* const kOrvaneBinderName = "orvane";
const char* const kOrvaneBinderPath = "/";
const char* const kOrvaneBinderInterface = "android.orvane.IOrvaneService";
const char* const kPermissionDeniedError = "android.os.SecurityException";

namespace {

using os::ipc::Call;
using Body = std::function<int(Orvane&, Call&)>;

// A refused call answers with the values given (its failure result); an
// operation this build lacks answers with a NotSupported error.
template <typename... A>
int answer(Call& c, const OrvaneStatus& status, const A&... refused) {
    if (status.isOk()) return 0;
    if (status.isRefused()) {
        c.append(refused...);
        return 0;
    }
    c.setError("org.freedesktop.DBus.Error.NotSupported", status.description());
    return -EOPNOTSUPP;
}

// Takes the next argument off the message, so it suits methods whose sole argument is a string and
// must be called once per call. A failed read is not reported: the string starts empty and is
// returned as it stands.
std::string text(Call& c) {
    std::string s;
    c.read(s);
    return s;
}

// A length the bytes do not cover is passed as -1, which the key store
// refuses: a key is written whole or not at all.
int keyLength(const std::vector<uint8_t>& bytes, int32_t size) {
    // With 16 bytes received, a size of 16 or 8 passes unchanged, while 20 and -5 both become -1.
    // The sign is tested first because a negative size turns into a huge one in the cast.
    return size >= 0 && static_cast<size_t>(size) <= bytes.size() ? size : -1;
}

// Key bytes do not outlive the call in our own buffers.
template <typename Buffer>
void cleanse(Buffer& buffer) {
    // A plain memset just before the memory is freed may be optimised away; OPENSSL_cleanse is
    // not. The check for empty is needed because an empty vector has no element 0 to take the
    // address of. The buffer keeps its size.
    if (!buffer.empty()) OPENSSL_cleanse(&buffer[0], buffer.size() * sizeof(buffer[0]));
}

// The integer counterpart of text(): it takes the next argument and starts from 0.
int32_t number(Call& c) {
    int32_t v = 0;
    c.read(v);
    return v;
}

}  // namespace

os::ipc::Vtable orvaneServiceVtable(Orvane* orvane) {
    os::ipc::Vtable v;
    // The transport gives each call its caller's identity for the caller
    // check. A call the check refused answers with an error, so the caller
    // learns it was refused; the dump is the exception: its text says what it
    // did, and a refused "-b set" shows in the log, as dumpsys users expect.
    auto op = [&v, orvane](const char* name, const char* signature, const char* result, Body body) {
        bool reportsRefusal = strcmp(name, "dump") != 0;
        v.method(name, signature, result, [orvane, body, reportsRefusal](Call& c) {
            Orvane::clearRefusal();
            int r = body(*orvane, c);
            if (r == 0 && reportsRefusal && Orvane::refusedOnThisThread()) {
                c.setError(kPermissionDeniedError, "Permission Denial: can't use orvane service pid=" +
                                                       std::to_string(c.pid()) + ", uid=" + std::to_string(c.uid()));
            }
            return r;
        });
    };
    auto stringSetter = [&op](const char* name, void (Orvane::*fn)(const std::string&)) {
        op(name, "s", "", [fn](Orvane& o, Call& c) {
            (o.*fn)(text(c));
            return 0;
        });
    };
    auto formatGetter = [&op](const char* name, int32_t (Orvane::*fn)()) {
        op(name, "", "i", [fn](Orvane& o, Call& c) {
            c.append((o.*fn)());
            return 0;
        });
    };
    auto formatSetter = [&op](const char* name, int32_t (Orvane::*fn)(int32_t)) {
        op(name, "i", "i", [fn](Orvane& o, Call& c) {
            c.append((o.*fn)(number(c)));
            return 0;
        });
    };

    op("getProperty", "s", "bs", [](Orvane& o, Call& c) {
        std::string value;
        bool ok = o.getProperty(text(c), value);
        c.append(ok, value);
        return 0;
    });
    op("getPropertyString", "ss", "bs", [](Orvane& o, Call& c) {
        std::string key, def, value;
        c.read(key, def);
        bool ok = o.getPropertyString(key, value, def);
        c.append(ok, value);
        return 0;
    });
    op("getPropertyInt", "si", "i", [](Orvane& o, Call& c) {
        std::string key;
        int32_t def = 0;
        c.read(key, def);
        c.append(o.getPropertyInt(key, def));
        return 0;
    });
    op("getPropertyLong", "sx", "x", [](Orvane& o, Call& c) {
        std::string key;
        int64_t def = 0;
        c.read(key, def);
        c.append(o.getPropertyLong(key, def));
        return 0;
    });
    op("getPropertyBoolean", "sb", "b", [](Orvane& o, Call& c) {
        std::string key;
        bool def = false;
        c.read(key, def);
        c.append(o.getPropertyBoolean(key, def));
        return 0;
    });
    op("setProperty", "ss", "", [](Orvane& o, Call& c) {
        std::string key, value;
        c.read(key, value);
        o.setProperty(key, value);
        return 0;
    });
    op("readSysfs", "s", "bs", [](Orvane& o, Call& c) {
        std::string value;
        bool ok = o.readSysfs(text(c), value);
        c.append(ok, value);
        return 0;
    });
    op("writeSysfs", "ss", "b", [](Orvane& o, Call& c) {
        std::string path, value;
        c.read(path, value);
        c.append(o.writeSysfs(path, value));
        return 0;
    });
    op("writeSysfsBytes", "sayi", "b", [](Orvane& o, Call& c) {
        std::string path;
        std::vector<uint8_t> bytes;
        int32_t size = 0;
        c.read(path, bytes, size);
        if (size < 0 || static_cast<size_t>(size) > bytes.size()) size = static_cast<int32_t>(bytes.size());
        c.append(o.writeSysfs(path, reinterpret_cast<const char*>(bytes.data()), size));
        return 0;
    });
    op("readHdcpRX22Key", "i", "i", [](Orvane& o, Call& c) {
        c.append(o.readHdcpRX22Key(nullptr, number(c)));
        return 0;
    });
    op("writeHdcpRX22Key", "ayi", "b", [](Orvane& o, Call& c) {
        std::vector<uint8_t> bytes;
        int32_t size = 0;
        c.read(bytes, size);
        c.append(o.writeHdcpRX22Key(reinterpret_cast<const char*>(bytes.data()), keyLength(bytes, size)));
        cleanse(bytes);
        return 0;
    });
    op("readHdcpRX14Key", "i", "i", [](Orvane& o, Call& c) {
        c.append(o.readHdcpRX14Key(nullptr, number(c)));
        return 0;
    });
    op("writeHdcpRX14Key", "ayi", "b", [](Orvane& o, Call& c) {
        std::vector<uint8_t> bytes;
        int32_t size = 0;
        c.read(bytes, size);
        c.append(o.writeHdcpRX14Key(reinterpret_cast<const char*>(bytes.data()), keyLength(bytes, size)));
        cleanse(bytes);
        return 0;
    });
    op("writeHdcpRXImg", "s", "b", [](Orvane& o, Call& c) {
        c.append(o.writeHdcpRXImg(text(c)));
        return 0;
    });
    op("writeUnifyKey", "ss", "b", [](Orvane& o, Call& c) {
        std::string name, value;
        c.read(name, value);
        c.append(o.writeUnifyKey(name, value));
        cleanse(value);
        return 0;
    });
    op("readUnifyKey", "s", "bs", [](Orvane& o, Call& c) {
        std::string value;
        bool ok = o.readUnifyKey(text(c), value);
        c.append(ok, value);
        return 0;
    });
    op("writePlayreadyKey", "sayi", "b", [](Orvane& o, Call& c) {
        std::string name;
        std::vector<uint8_t> bytes;
        int32_t size = 0;
        c.read(name, bytes, size);
        c.append(o.writePlayreadyKey(name, reinterpret_cast<const char*>(bytes.data()), keyLength(bytes, size)));
        cleanse(bytes);
        return 0;
    });
    op("readPlayreadyKey", "si", "i", [](Orvane& o, Call& c) {
        std::string name;
        int32_t size = 0;
        c.read(name, size);
        c.append(o.readPlayreadyKey(name, nullptr, size));
        return 0;
    });
    op("readAttestationKey", "ssi", "iay", [](Orvane& o, Call& c) {
        std::string node, name;
        int32_t size = 0;
        c.read(node, name, size);
        std::vector<uint8_t> bytes(static_cast<size_t>(std::clamp<int32_t>(size, 0, ATTESTATION_KEY_MAX_LEN)), 0);
        int32_t count = o.readAttestationKey(node, name, reinterpret_cast<char*>(bytes.data()),
                                             static_cast<int>(bytes.size()));
        std::vector<uint8_t> reply(bytes.begin(), bytes.begin() + std::clamp<int32_t>(count, 0, bytes.size()));
        c.append(count, reply);
        cleanse(bytes);
        cleanse(reply);
        return 0;
    });
    op("writeAttestationKey", "ssayi", "i", [](Orvane& o, Call& c) {
        std::string node, name;
        std::vector<uint8_t> bytes;
        int32_t size = 0;
        c.read(node, name, bytes, size);
        c.append(o.writeAttestationKey(node, name, reinterpret_cast<const char*>(bytes.data()), keyLength(bytes, size)));
        cleanse(bytes);
        return 0;
    });
    op("setBootEnv", "ss", "", [](Orvane& o, Call& c) {
        std::string key, value;
        c.read(key, value);
        o.setBootEnv(key, value);
        return 0;
    });
    op("getBootEnv", "s", "bs", [](Orvane& o, Call& c) {
        std::string value;
        bool ok = o.getBootEnv(text(c), value);
        c.append(ok, value);
        return 0;
    });
    op("getDroidDisplayInfo", "", "issiiiiiiii", [](Orvane& o, Call& c) {
        o.getDroidDisplayInfo();
        c.append(0, std::string(), std::string(), 0, 0, 0, 0, 0, 0, 0, 0);
        return 0;
    });
    op("loopMountUnmount", "is", "", [](Orvane& o, Call& c) {
        int32_t isMount = 0;
        std::string path;
        c.read(isMount, path);
        o.loopMountUnmount(isMount, path);
        return 0;
    });
    stringSetter("setMboxOutputMode", &Orvane::setMboxOutputMode);
    op("set3DMode", "s", "i", [](Orvane& o, Call& c) {
        c.append(o.set3DMode(text(c)));
        return 0;
    });
    stringSetter("setDigitalMode", &Orvane::setDigitalMode);
    op("setListener", "o", "", [](Orvane& o, Call&) {
        o.setListener();
        return 0;
    });
    stringSetter("setOsdMouseMode", &Orvane::setOsdMouseMode);
    op("setOsdMousePara", "iiii", "", [](Orvane& o, Call& c) {
        int32_t x = 0, y = 0, w = 0, h = 0;
        c.read(x, y, w, h);
        o.setOsdMousePara(x, y, w, h);
        return 0;
    });
    op("setPosition", "iiii", "", [](Orvane& o, Call& c) {
        int32_t x = 0, y = 0, w = 0, h = 0;
        c.read(x, y, w, h);
        o.setPosition(x, y, w, h);
        return 0;
    });
    op("getPosition", "s", "iiii", [](Orvane& o, Call& c) {
        int x = 0, y = 0, w = 0, h = 0;
        o.getPosition(text(c), x, y, w, h);
        c.append(x, y, w, h);
        return 0;
    });
    op("getDeepColorAttr", "s", "s", [](Orvane& o, Call& c) {
        std::string value;
        o.getDeepColorAttr(text(c), value);
        c.append(value);
        return 0;
    });
    op("saveDeepColorAttr", "ss", "", [](Orvane& o, Call& c) {
        std::string mode, value;
        c.read(mode, value);
        o.saveDeepColorAttr(mode, value);
        return 0;
    });
    op("resolveResolutionValue", "s", "x", [](Orvane& o, Call& c) {
        c.append(o.resolveResolutionValue(text(c)));
        return 0;
    });
    op("setDolbyVisionEnable", "i", "", [](Orvane& o, Call& c) {
        o.setDolbyVisionEnable(number(c));
        return 0;
    });
    op("getDolbyVisionType", "", "i", [](Orvane& o, Call& c) {
        c.append(o.getDolbyVisionType());
        return 0;
    });
    op("isTvSupportDolbyVision", "", "bs", [](Orvane& o, Call& c) {
        std::string mode;
        bool ok = o.isTvSupportDolbyVision(mode);
        c.append(ok, mode);
        return 0;
    });
    stringSetter("setHdrMode", &Orvane::setHdrMode);
    stringSetter("setSdrMode", &Orvane::setSdrMode);
    op("reInit", "", "i", [](Orvane& o, Call& c) {
        c.append(o.reInit());
        return 0;
    });
    op("tovrelResetDisplay", "", "", [](Orvane& o, Call&) {
        o.tovrelResetDisplay();
        return 0;
    });
    op("setVideoPlayingAxis", "", "", [](Orvane& o, Call&) {
        o.setVideoPlayingAxis();
        return 0;
    });
    formatGetter("init3DSetting", &Orvane::init3DSetting);
    formatGetter("getVideo3DFormat", &Orvane::getVideo3DFormat);
    formatGetter("getDisplay3DTo2DFormat", &Orvane::getDisplay3DTo2DFormat);
    formatSetter("setDisplay3DTo2DFormat", &Orvane::setDisplay3DTo2DFormat);
    formatSetter("setDisplay3DFormat", &Orvane::setDisplay3DFormat);
    formatGetter("getDisplay3DFormat", &Orvane::getDisplay3DFormat);
    formatSetter("setOsd3DFormat", &Orvane::setOsd3DFormat);
    formatSetter("switch3DTo2D", &Orvane::switch3DTo2D);
    formatSetter("switch2DTo3D", &Orvane::switch2DTo3D);
    op("autoDetect3DForMbox", "", "", [](Orvane& o, Call&) {
        o.autoDetect3DForMbox();
        return 0;
    });
    op("getSupportDispModeList", "", "bas", [](Orvane& o, Call& c) {
        std::vector<std::string> modes;
        bool ok = o.getSupportDispModeList(modes);
        c.append(ok, modes);
        return 0;
    });
    op("getActiveDispMode", "", "bs", [](Orvane& o, Call& c) {
        std::string mode;
        bool ok = o.getActiveDispMode(mode);
        c.append(ok, mode);
        return 0;
    });
    op("setActiveDispMode", "s", "b", [](Orvane& o, Call& c) {
        c.append(o.setActiveDispMode(text(c)));
        return 0;
    });
    op("isHDCPTxAuthSuccess", "", "i", [](Orvane& o, Call& c) {
        int status = 0;
        o.isHDCPTxAuthSuccess(status);
        c.append(status);
        return 0;
    });
    stringSetter("setSinkOutputMode", &Orvane::setSinkOutputMode);
    op("getBootanimStatus", "", "i", [](Orvane& o, Call& c) {
        int status = 0;
        o.getBootanimStatus(status);
        c.append(status);
        return 0;
    });
    stringSetter("setGraphicsPriority", &Orvane::setGraphicsPriority);
    op("getGraphicsPriority", "", "s", [](Orvane& o, Call& c) {
        std::string mode;
        o.getGraphicsPriority(mode);
        c.append(mode);
        return 0;
    });
    op("checkAttestationKey", "", "i", [](Orvane& o, Call& c) {
        c.append(static_cast<int32_t>(o.checkAttestationKey()));
        return 0;
    });
    op("dump", "has", "i", [](Orvane& o, Call& c) {
        int fd = -1;
        std::vector<std::string> args;
        if (c.readFd(fd) < 0) return -EBADF;
        c.read(args);
        int ret = o.dump(fd, args);
        os::close(fd);
        c.append(ret);
        return 0;
    });
    return v;
}

}  // namespace android
