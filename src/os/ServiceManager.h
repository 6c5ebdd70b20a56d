// Finding the platform's services by name (the service manager's side of
// binder). A service is reachable once it is published on its socket; the
// IPC transport that publishes and calls them is os/ipc.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

namespace os {

// A remote object: one call with an interface token and no reply.
class IBinder {
public:
    virtual ~IBinder() = default;
    virtual int transactOneway(uint32_t code, const std::string& interfaceToken) = 0;
};

// What a transaction is on the wire, for services that take them: the method
// kTransactMethod, signature "us" (code, interface token), of kBinderInterface
// on the object kBinderObjectPath, sent without asking for a reply.
constexpr char kBinderObjectPath[] = "/";
constexpr char kBinderInterface[] = "android.os.IBinder";
constexpr char kTransactMethod[] = "transact";

// The service published under the name, or null when there is none (no
// socket, or nobody accepting on it).
std::shared_ptr<IBinder> getService(const char* name);

}  // namespace os
