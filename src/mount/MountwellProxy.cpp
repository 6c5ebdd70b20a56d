// IMountwell over the IPC transport: one client connection per proxy, so
// dropping the proxy closes it, and the connection's hang-up is the
// service's death.
#include <utility>

#include "mount/IMountwell.h"
#include "os/ipc/Client.h"

namespace vendor {
namespace brisma {
namespace hardware {
namespace mountwell {
namespace V1_0 {

const char* const kMountwellDescriptor = "vendor.brisma.hardware.mountwell@1.0::IMountwell";
const char* const kMountwellDefaultInstance = "default";
const char* const kMountwellObjectPath = "/";
const char* const kMountwellInterface = "vendor.brisma.hardware.mountwell.V1_0.IMountwell";
const char* const kMountwellMount = "mount";
const char* const kMountwellUnmount = "unmount";

namespace {

// Called from any thread; the client connection guards itself.
class MountwellProxy : public IMountwell {
public:
    explicit MountwellProxy(std::unique_ptr<os::ipc::Client> client) : mClient(std::move(client)) {}

    bool linkToDeath(const std::shared_ptr<IDeathRecipient>& recipient, uint64_t cookie) override {
        if (!recipient) return false;
        std::weak_ptr<IDeathRecipient> weak = recipient;
        return mClient->linkToDeath(cookie, [weak](uint64_t died) {
            if (std::shared_ptr<IDeathRecipient> alive = weak.lock()) alive->serviceDied(died);
        }) == 0;
    }

    int mount(const std::string& path, int32_t a, int32_t b) override {
        return mClient->call(kMountwellObjectPath, kMountwellInterface, kMountwellMount, "sii", path, a, b).status();
    }

    int unmount(const std::string& path) override {
        return mClient->call(kMountwellObjectPath, kMountwellInterface, kMountwellUnmount, "s", path).status();
    }

private:
    std::unique_ptr<os::ipc::Client> mClient;
};

}  // namespace

std::string mountwellServiceName(const std::string& instance) {
    return std::string(kMountwellDescriptor) + "/" + instance;
}

std::shared_ptr<IMountwell> IMountwell::getService(const std::string& instance) {
    if (instance.empty()) return nullptr;
    auto client = std::make_unique<os::ipc::Client>(os::ipc::kPeerReplyBoundUs);
    if (client->connect(mountwellServiceName(instance)) < 0) return nullptr;
    return std::make_shared<MountwellProxy>(std::move(client));
}

}  // namespace V1_0
}  // namespace mountwell
}  // namespace hardware
}  // namespace brisma
}  // namespace vendor
