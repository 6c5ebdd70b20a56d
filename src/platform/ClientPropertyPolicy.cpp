#define LOG_TAG "Orvane"

#include "platform/ClientPropertyPolicy.h"

#include <string.h>

#include "os/Log.h"
#include "os/Properties.h"
#include "os/ipc/CallingIdentity.h"

bool ClientPropertyPolicy::admit(const std::string& key) const {
    // A key that is no property name is the store's to refuse; only a valid
    // one is put in the line, so nothing a client sent can forge a line.
    if (!os::isValidPropertyKey(key.c_str())) return true;
    if (key.compare(0, strlen(DAEMON_PROPERTY_PREFIX), DAEMON_PROPERTY_PREFIX) != 0) return true;
    SYS_LOGE("Permission Denial: setProperty refused for key %s from pid=%d, uid=%d", key.c_str(),
             static_cast<int>(os::ipc::callingPid()), static_cast<int>(os::ipc::callingUid()));
    return false;
}
