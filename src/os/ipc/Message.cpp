/*
 * Reads typed values out of sd-bus messages, range-checks integers to be sent, and carries a
 * served method call from its arguments to its reply. A Call's handler reads through MessageReader
 * and collects reply values or an error; run() then turns these into a reply, and finishLocked()
 * drops the message and lowers the link's callsInFlight. The link's mutex is shared by all of this
 * and is not recursive: methods ending in Locked expect it held, the others take it themselves
 * around sd-bus work. A non-null mMessage means a reference is still owned; once it is released or
 * moved away, reads answer -ENXIO.
 */
#include "os/ipc/Message.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <systemd/sd-bus.h>

#include "os/Log.h"
#include "os/ipc/CallingIdentity.h"
#include "os/ipc/Link.h"

#define LOG_TAG "OrvaneIpc"

namespace os {
namespace ipc {

// --- Arg ---

bool Arg::fitsOne(int64_t raw, bool isUnsigned, int64_t lo, uint64_t hi) {
    // raw holds the bits of an unsigned value, so 2^64-1 arrives as -1 and has to be cast back
    // before comparing. A negative lo is not cast: as uint64_t it would become huge and refuse
    // every ordinary value.
    if (isUnsigned) {
        uint64_t u = static_cast<uint64_t>(raw);
        return (lo <= 0 || u >= static_cast<uint64_t>(lo)) && u <= hi;
    }
    // For signed input the lower bound goes first. A negative value that passes it is below any
    // unsigned hi, and casting it for the second comparison would wrongly refuse it: -5 in [-128,
    // 127] would turn into a number near 2^64.
    if (raw < lo) return false;
    return raw < 0 || static_cast<uint64_t>(raw) <= hi;
}

bool Arg::fits(int64_t lo, uint64_t hi) const {
    if (mKind == Kind::INT) return fitsOne(mInt, mUnsigned, lo, hi);
    // Kinds other than integers never fit, while an empty integer vector always does, since no
    // element breaks the range.
    if (mKind != Kind::INTS) return false;
    for (int64_t v : mInts) {
        if (!fitsOne(v, mUnsigned, lo, hi)) return false;
    }
    return true;
}

double Arg::doubleValue() const {
    // The sign matters here: an unsigned 2^64-1 is stored as -1 and would otherwise convert to
    // -1.0. Kinds other than INT and DOUBLE yield the default 0.
    if (mKind == Kind::INT) return mUnsigned ? static_cast<double>(static_cast<uint64_t>(mInt)) : static_cast<double>(mInt);
    return mDouble;
}

// --- MessageReader ---

MessageReader::MessageReader(std::shared_ptr<detail::Link> link, sd_bus_message* message)
    : mLink(std::move(link)), mMessage(message) {}

MessageReader::MessageReader(MessageReader&& other) noexcept
    : mLink(std::move(other.mLink)), mMessage(other.mMessage) {
    // The source gives up its reference, so its destructor does not unref the message a second
    // time.
    other.mMessage = nullptr;
}

MessageReader& MessageReader::operator=(MessageReader&& other) noexcept {
    if (this != &other) {
        // The old message has to go while mLink still names its own connection, because release()
        // takes that link's lock.
        release();
        mLink = std::move(other.mLink);
        mMessage = other.mMessage;
        other.mMessage = nullptr;
    }
    return *this;
}

MessageReader::~MessageReader() { release(); }

void MessageReader::release() {
    // Checked before mLink is touched: a moved-from or default-made reader has no link to lock.
    if (mMessage == nullptr) return;
    std::lock_guard<std::mutex> guard(mLink->lock);
    releaseLocked();
}

void MessageReader::releaseLocked() {
    if (mMessage != nullptr) sd_bus_message_unref(mMessage);
    mMessage = nullptr;
}

namespace {

// sd-bus read calls answer 0 at the end of the values; to the caller that is
// just another missing value.
int readResult(int r) { return r > 0 ? 0 : (r == 0 ? -ENXIO : r); }

// Peeks without consuming, so a refused value can still be read as another type. For an array,
// contents is the element type: "i" for "ai", but "(ii)" for "a(ii)", which the length test
// refuses. That test also keeps an empty string away from strchr, which would match the
// terminator.
bool nextIsArrayOf(sd_bus_message* m, const char* elementTypes) {
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(m, &type, &contents) <= 0 || type != SD_BUS_TYPE_ARRAY || contents == nullptr) {
        return false;
    }
    return strlen(contents) == 1 && strchr(elementTypes, contents[0]) != nullptr;
}

}  // namespace

// out is untyped, so each caller must pass storage of exactly the width sd-bus writes for type.
// The lock covers one value at a time, not a sequence of reads.
int MessageReader::readBasic(char type, void* out) {
    if (mMessage == nullptr) return -ENXIO;
    std::lock_guard<std::mutex> guard(mLink->lock);
    return readResult(sd_bus_message_read_basic(mMessage, type, out));
}

int MessageReader::read(bool& value) {
    // sd-bus stores a boolean as an int, so reading straight into a bool would write past it.
    // value stays as it was on failure.
    int v = 0;
    int r = readBasic(SD_BUS_TYPE_BOOLEAN, &v);
    if (r == 0) value = v != 0;
    return r;
}
int MessageReader::read(uint8_t& value) { return readBasic(SD_BUS_TYPE_BYTE, &value); }
int MessageReader::read(int16_t& value) { return readBasic(SD_BUS_TYPE_INT16, &value); }
int MessageReader::read(uint16_t& value) { return readBasic(SD_BUS_TYPE_UINT16, &value); }
int MessageReader::read(int32_t& value) { return readBasic(SD_BUS_TYPE_INT32, &value); }
int MessageReader::read(uint32_t& value) { return readBasic(SD_BUS_TYPE_UINT32, &value); }
int MessageReader::read(int64_t& value) { return readBasic(SD_BUS_TYPE_INT64, &value); }
int MessageReader::read(uint64_t& value) { return readBasic(SD_BUS_TYPE_UINT64, &value); }
int MessageReader::read(double& value) { return readBasic(SD_BUS_TYPE_DOUBLE, &value); }

int MessageReader::read(std::string& value) {
    if (mMessage == nullptr) return -ENXIO;
    std::lock_guard<std::mutex> guard(mLink->lock);
    // Three wire types are accepted, so the actual one is peeked first and then named to the read.
    // Both steps sit under one lock, so no other reader can move the position between them.
    char type = 0;
    int r = sd_bus_message_peek_type(mMessage, &type, nullptr);
    if (r <= 0) return readResult(r);
    if (type != SD_BUS_TYPE_STRING && type != SD_BUS_TYPE_OBJECT_PATH && type != SD_BUS_TYPE_SIGNATURE) return -ENXIO;
    const char* text = nullptr;
    r = sd_bus_message_read_basic(mMessage, type, &text);
    // text points into the message; it is copied before the lock is let go.
    if (r > 0) value = text;
    return readResult(r);
}

// Copies a whole array of fixed-size integers in one go. T must have the width of type: 12 bytes
// read as int32_t give 3 values. The vector is replaced, not appended to, and keeps its contents
// if the read fails.
template <typename T>
int MessageReader::readInts(char type, std::vector<T>& values) {
    if (mMessage == nullptr) return -ENXIO;
    std::lock_guard<std::mutex> guard(mLink->lock);
    const char elementTypes[] = {type, '\0'};
    if (!nextIsArrayOf(mMessage, elementTypes)) return -ENXIO;
    const void* data = nullptr;
    size_t size = 0;
    int r = sd_bus_message_read_array(mMessage, type, &data, &size);
    if (r < 0) return r;
    if (size % sizeof(T) != 0) return -EBADMSG;
    values.resize(size / sizeof(T));
    // With an empty array the pointers may be null, which memcpy does not allow even for zero
    // bytes.
    if (size != 0) memcpy(values.data(), data, size);
    return 0;
}

int MessageReader::read(std::vector<uint8_t>& values) { return readInts(SD_BUS_TYPE_BYTE, values); }
int MessageReader::read(std::vector<int16_t>& values) { return readInts(SD_BUS_TYPE_INT16, values); }
int MessageReader::read(std::vector<uint16_t>& values) { return readInts(SD_BUS_TYPE_UINT16, values); }
int MessageReader::read(std::vector<int32_t>& values) { return readInts(SD_BUS_TYPE_INT32, values); }
int MessageReader::read(std::vector<uint32_t>& values) { return readInts(SD_BUS_TYPE_UINT32, values); }
int MessageReader::read(std::vector<int64_t>& values) { return readInts(SD_BUS_TYPE_INT64, values); }
int MessageReader::read(std::vector<uint64_t>& values) { return readInts(SD_BUS_TYPE_UINT64, values); }

int MessageReader::read(std::vector<std::string>& values) {
    if (mMessage == nullptr) return -ENXIO;
    std::lock_guard<std::mutex> guard(mLink->lock);
    if (!nextIsArrayOf(mMessage, "sog")) return -ENXIO;
    char** strv = nullptr;
    int r = sd_bus_message_read_strv(mMessage, &strv);
    if (r < 0) return r;
    values.clear();
    // sd-bus hands over the list and each string in it, so both are freed here. An empty array may
    // come back as a null list, which ends the loop at once.
    for (char** s = strv; s != nullptr && *s != nullptr; ++s) {
        values.emplace_back(*s);
        free(*s);
    }
    free(strv);
    return 0;
}

// The copy gets a number of 3 or higher, so it never takes the place of a closed standard stream.
// If duplicating fails, the value has already been consumed and fd is left untouched.
int MessageReader::readFd(int& fd) {
    int borrowed = -1;
    int r = readBasic(SD_BUS_TYPE_UNIX_FD, &borrowed);
    if (r < 0) return r;
    // The message keeps its own descriptor; the caller gets one to keep.
    int own = fcntl(borrowed, F_DUPFD_CLOEXEC, 3);
    if (own < 0) return -errno;
    fd = own;
    return 0;
}

int MessageReader::skip() {
    if (mMessage == nullptr) return -ENXIO;
    std::lock_guard<std::mutex> guard(mLink->lock);
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(mMessage, &type, &contents);
    if (r <= 0) return readResult(r);
    // sd_bus_message_skip takes a complete type: rebuild it from the peek.
    std::string complete(1, type);
    // The peek gives an array as 'a' plus its element type, so "ai" needs only joining. Structures
    // and dictionary entries come with codes that are not signature text, so their contents are
    // put back in brackets: "ii" becomes "(ii)". A variant stays "v", whatever it contains.
    if (type == SD_BUS_TYPE_ARRAY) {
        complete += contents;
    } else if (type == SD_BUS_TYPE_STRUCT) {
        complete = std::string("(") + contents + ")";
    } else if (type == SD_BUS_TYPE_DICT_ENTRY) {
        complete = std::string("{") + contents + "}";
    }
    return readResult(sd_bus_message_skip(mMessage, complete.c_str()));
}

char MessageReader::peekType() {
    if (mMessage == nullptr) return 0;
    std::lock_guard<std::mutex> guard(mLink->lock);
    char type = 0;
    // A failed peek gives 0 as well, the same as the end of the values.
    return sd_bus_message_peek_type(mMessage, &type, nullptr) > 0 ? type : 0;
}

bool MessageReader::atEnd() {
    if (mMessage == nullptr) return true;
    std::lock_guard<std::mutex> guard(mLink->lock);
    // The 1 asks about the whole message rather than the container being read. An error from
    // sd-bus counts as not at the end.
    return sd_bus_message_at_end(mMessage, 1) > 0;
}

std::string MessageReader::signature() {
    if (mMessage == nullptr) return std::string();
    std::lock_guard<std::mutex> guard(mLink->lock);
    const char* sig = sd_bus_message_get_signature(mMessage, 1);
    return sig != nullptr ? sig : "";
}

// --- Reply ---

Reply::Reply(std::shared_ptr<detail::Link> link, sd_bus_message* message, int status, std::string errorName,
             std::string errorMessage)
    : MessageReader(std::move(link), message),
      mStatus(status),
      mErrorName(std::move(errorName)),
      mErrorMessage(std::move(errorMessage)) {}

// --- Remote ---

int Remote::callNoReplyWith(const std::string& interface, const std::string& method, const std::string& signature,
                            const std::vector<Arg>& args) const {
    // A default-made Remote has no link; without this test the dereference below would crash.
    if (mLink == nullptr) return -ENOTCONN;
    return detail::sendNoReply(*mLink, mPath, interface, method, signature, args);
}

// --- Call ---

Call::Call(std::shared_ptr<detail::Link> link, sd_bus_message* message, const Vtable::Method* method)
    : MessageReader(std::move(link), message), mMethod(method) {
    // Balanced by the one decrement in finishLocked(). The method is kept as a plain pointer, so
    // its table must outlive the call.
    ++mLink->callsInFlight;  // made under the link's lock
}

Call::~Call() {
    // Only a call dropped unanswered (its queue stopped) still holds these.
    if (mMessage == nullptr) return;
    // After this the message is gone, so the base destructor finds nothing to release and does not
    // lock again.
    std::lock_guard<std::mutex> guard(mLink->lock);
    finishLocked();
}

// Takes effect once: the null message left by releaseLocked() turns a later call into a no-op, so
// run() followed by the destructor lowers the count a single time.
void Call::finishLocked() {
    if (mMessage == nullptr) return;
    --mLink->callsInFlight;
    // A link waiting on its call count is told now that the count has dropped. The flag is cleared
    // first, so one stall leads to one notice, to the owner if there is one and otherwise through
    // the wakeup.
    if (mLink->stalledOnCalls) {
        mLink->stalledOnCalls = false;
        if (mLink->owner != nullptr) {
            mLink->owner->linkChangedLocked(*mLink);
        } else if (mLink->wakeup != nullptr) {
            mLink->wakeup->poke();
        }
    }
    // Not release(), which would lock the mutex the caller already holds and deadlock.
    releaseLocked();
}

uint64_t Call::connectionId() const { return mLink->id; }
uid_t Call::uid() const { return mLink->peer.uid; }
gid_t Call::gid() const { return mLink->peer.gid; }
pid_t Call::pid() const { return mLink->peer.pid; }

std::string Call::path() {
    // The path is gone once the call is finished, unlike uid() or connectionId(), which come from
    // the link.
    if (mMessage == nullptr) return std::string();
    std::lock_guard<std::mutex> guard(mLink->lock);
    const char* p = sd_bus_message_get_path(mMessage);
    return p != nullptr ? p : "";
}

// A non-empty name overrides whatever status the handler returns; an empty one has no effect in
// run() and the message is then ignored.
void Call::setError(const std::string& name, const std::string& message) {
    mErrorName = name;
    mErrorMessage = message;
}

// The Remote shares ownership of the link, so it can be kept after this call is finished.
Remote Call::callbackFor(const std::string& objectPath) const { return Remote(mLink, objectPath); }

void Call::run() {
    int status = 0;
    // The handler runs without the lock, since its reads take it themselves. A method with no
    // handler goes on with status 0.
    if (mMethod->handler) {
        // Whoever the handler names or checks as its caller is the peer of
        // this connection, on every service alike.
        ScopedCallingIdentity identity(uid(), pid());
        status = mMethod->handler(*this);
    }

    // The reply leaves from this thread, under the connection's lock.
    std::lock_guard<std::mutex> guard(mLink->lock);
    // The connection may have closed while the handler ran unlocked. Nothing can be sent then, but
    // the call must still leave the in-flight count.
    if (!mLink->open || mMessage == nullptr) {
        finishLocked();
        return;
    }
    int r = 0;
    // The order decides the answer: a named error first, then a negative status, then values. A
    // positive status counts as success.
    if (!mErrorName.empty()) {
        sd_bus_error error = {mErrorName.c_str(), mErrorMessage.c_str(), 0};
        r = sd_bus_reply_method_error(mMessage, &error);
        if (r == -EINVAL) {
            // Not a valid error name: still answer, so the caller is not left waiting.
            r = sd_bus_reply_method_errnof(mMessage, EINVAL, "%s: %s", mErrorName.c_str(), mErrorMessage.c_str());
        }
    } else if (status < 0) {
        // sd-bus expects a positive errno here and derives the error name and text from it.
        r = sd_bus_reply_method_errno(mMessage, -status, nullptr);
    } else if (sd_bus_message_get_expect_reply(mMessage) > 0) {
        sd_bus_message* reply = nullptr;
        r = sd_bus_message_new_method_return(mMessage, &reply);
        if (r >= 0) {
            // Values are checked against the declared result signature only now. On a mismatch the
            // partly filled reply is dropped and an error goes out instead, so the caller still
            // hears back.
            r = detail::appendArgs(reply, mMethod->result, mReplyValues);
            if (r < 0) {
                SYS_LOGE("%s: reply values do not match \"%s\": %s\n", mMethod->name.c_str(), mMethod->result.c_str(),
                         strerror(-r));
                r = sd_bus_reply_method_errnof(mMessage, -r, "Reply values do not match \"%s\"", mMethod->result.c_str());
            } else {
                r = sd_bus_send(mLink->bus, reply, nullptr);
                if (r >= 0) mLink->noteQueuedLocked(detail::estimateMessageSize(mReplyValues));
            }
            // Sending takes its own reference, so this one is dropped whether or not the reply
            // went out.
            sd_bus_message_unref(reply);
        }
    }
    // A failed reply is logged and not retried; the call is finished either way.
    if (r < 0) SYS_LOGD("%s: no reply sent: %s\n", mMethod->name.c_str(), strerror(-r));
    // What sd-bus cannot write at once stays in its queue, and this thread does not go on to flush
    // it.
    mLink->wakeLoopIfQueued();
    finishLocked();
}

}  // namespace ipc
}  // namespace os
