#include "os/ServiceManager.h"

#include <utility>

#include "os/ipc/Client.h"

namespace os {
namespace {

// A connection of its own per proxy: dropping the proxy closes it, after
// what it sent has gone out.
class RemoteBinder : public IBinder {
public:
    explicit RemoteBinder(std::unique_ptr<ipc::Client> client) : mClient(std::move(client)) {}

    int transactOneway(uint32_t code, const std::string& interfaceToken) override {
        return mClient->callNoReply(kBinderObjectPath, kBinderInterface, kTransactMethod, "us", code, interfaceToken);
    }

private:
    std::unique_ptr<ipc::Client> mClient;
};

}  // namespace

std::shared_ptr<IBinder> getService(const char* name) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    auto client = std::make_unique<ipc::Client>(ipc::kPeerReplyBoundUs);
    if (client->connect(name) < 0) return nullptr;
    return std::make_shared<RemoteBinder>(std::move(client));
}

}  // namespace os
