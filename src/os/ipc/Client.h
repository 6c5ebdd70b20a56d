// The client side: one D-Bus peer-to-peer connection to a published service.
// A background thread moves the bytes, so calls from several threads run at
// the same time and the service can call back into objects the client
// exported; those callbacks run one at a time on a thread of the client's.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os/ipc/Message.h"

namespace os {
namespace ipc {

// How long the daemon waits for a peer (the keymaster, the volume service,
// the compositor) to answer a call or to take what was queued for it, in µs
// on the kernel backend's clock (the simulated board scales it). A keymaster's
// key generation and a volume service's mount answer well within it; a peer
// silent for this long is taken as hung, and the thread that called it (an
// IPC thread other clients need) gets a failure instead of hanging with it.
constexpr uint64_t kPeerReplyBoundUs = 5 * 1000000ULL;
// The least a wait for a peer's answer lasts in real time, whatever the
// backend's clock: a board whose clock runs fast would otherwise take a live
// peer's real work (a key generation under a loaded machine) for a hang.
constexpr uint64_t kPeerReplyRealFloorUs = 2 * 1000000ULL;

namespace detail {
struct Link;
struct ObjectEntry;
class JobQueue;
class Wakeup;
}  // namespace detail

class Client {
public:
    // replyBoundUs bounds every wait on the service (a connect, a reply), in
    // µs on the backend's clock: kPeerReplyBoundUs for the daemon's peers. 0,
    // for a command-line client: 25 s of real time, as sd-bus's own default.
    explicit Client(uint64_t replyBoundUs = 0);
    // Sends what is still queued (waiting up to a second for a slow
    // service), then closes.
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Connects to the service published under the name: 0, -ENOENT or
    // -ECONNREFUSED when it is not there, -EISCONN when connected already.
    // A Client connects once.
    int connect(const std::string& serviceName);
    // Same as the destructor; calls still waiting fail with -ENOTCONN. Not
    // from inside one of the client's own callbacks.
    void close();
    // False once the service hung up or close() ran.
    bool isConnected() const;

    // Calls a method and waits for the reply, at most timeoutUsec (0: the
    // client's bound). When the time runs out the reply is -ETIMEDOUT, the
    // expiry is logged and the client gives the connection up: later calls
    // fail at once with -ENOTCONN.
    template <typename... A>
    Reply call(const std::string& path, const std::string& interface, const std::string& method,
               const std::string& signature, const A&... args) {
        return callWith(path, interface, method, signature, std::vector<Arg>{Arg(args)...});
    }
    Reply callWith(const std::string& path, const std::string& interface, const std::string& method,
                   const std::string& signature, const std::vector<Arg>& args, uint64_t timeoutUsec = 0);

    // Calls a method without asking for a reply; 0 once it is queued.
    template <typename... A>
    int callNoReply(const std::string& path, const std::string& interface, const std::string& method,
                    const std::string& signature, const A&... args) {
        return callNoReplyWith(path, interface, method, signature, std::vector<Arg>{Arg(args)...});
    }
    int callNoReplyWith(const std::string& path, const std::string& interface, const std::string& method,
                        const std::string& signature, const std::vector<Arg>& args);

    // The transport's death notice: calls recipient(cookie) once, on the
    // client's callback thread, when the service hangs up (its process ended
    // or it closed the connection); never for a close() of our own. A
    // recipient must not destroy this Client. -ENOTCONN when the connection
    // is not open (any more), -EEXIST for a cookie linked already.
    int linkToDeath(uint64_t cookie, std::function<void(uint64_t cookie)> recipient);
    // -ENOENT when no such link exists.
    int unlinkToDeath(uint64_t cookie);

    // Offers an object the service can call (pass it its path as an "o"
    // argument). Before or after connect(). Handlers may call the service.
    int exportObject(const std::string& path, const std::string& interfaceName, const Vtable& vtable);

private:
    friend struct ClientAccess;
    struct Pending;
    // The socket, its credentials and the handshake; 0 with *link set, or a
    // negative errno.
    int openConnection(const std::string& path, std::shared_ptr<detail::Link>* link);
    void ioLoop(std::shared_ptr<detail::Link> link);
    // Fails the calls still waiting; after a hang-up, posts the death notices.
    void failPending(bool hungUp);
    // A call got no answer in time: the connection is closed without
    // waiting for what is still queued.
    void giveUp(const std::string& method, uint64_t waitedUs);
    // Waits on the condition until pred() holds or timeoutUs pass: on the
    // backend's clock for a bounded client, in real time otherwise.
    template <typename Pred>
    bool waitBounded(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t timeoutUs, Pred pred);

    const uint64_t mReplyBoundUs;

    std::shared_ptr<detail::Wakeup> mWakeup;
    std::unique_ptr<detail::JobQueue> mCallbacks;

    // Guards what follows. Not held while taking the lock of a link the I/O
    // thread runs: that thread holds the link's lock when replies come in and
    // then needs this one.
    mutable std::mutex mLock;
    std::shared_ptr<detail::Link> mLink;
    bool mConnecting = false;  // a connect() is under way
    bool mClosing = false;
    bool mGaveUp = false;       // closing after a call went unanswered: no drain
    std::string mServiceName;   // for the log; set once by connect(), before the I/O thread starts
    std::vector<std::unique_ptr<detail::ObjectEntry>> mObjects;
    std::map<Pending*, std::shared_ptr<Pending>> mPending;
    std::map<uint64_t, std::function<void(uint64_t)>> mDeaths;

    pthread_t mIoThread;
    bool mIoStarted = false;
};

}  // namespace ipc
}  // namespace os
