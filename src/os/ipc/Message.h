// The typed surface over sd-bus messages: values to send (Arg), reading the
// arguments of a call or the values of a reply, a method call being served
// (Call), a handle for calling back into a client (Remote), and the table of
// methods an object offers (Vtable).
#pragma once

#include <errno.h>
#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

typedef struct sd_bus_message sd_bus_message;

namespace os {
namespace ipc {

namespace detail {
struct Link;
}

// One value to append. The D-Bus signature given with the values decides the
// wire type; an Arg only has to be convertible to it: integers to any integer
// type they fit ("y" "n" "q" "i" "u" "x" "t", and "h" for a descriptor number),
// bool to "b", numbers to "d", text to "s" "o" "g", integer vectors to arrays
// of those integer types, string vectors to "as" "ao" "ag".
class Arg {
public:
    enum class Kind { BOOL, INT, DOUBLE, STRING, INTS, STRINGS };

    Arg(bool value) : mKind(Kind::BOOL), mBool(value) {}
    template <typename T, typename std::enable_if<std::is_integral<T>::value && !std::is_same<T, bool>::value, int>::type = 0>
    Arg(T value) : mKind(Kind::INT), mUnsigned(std::is_unsigned<T>::value), mInt(static_cast<int64_t>(value)) {}
    Arg(double value) : mKind(Kind::DOUBLE), mDouble(value) {}
    Arg(const char* value) : mKind(Kind::STRING), mString(value != nullptr ? value : "") {}
    Arg(std::string value) : mKind(Kind::STRING), mString(std::move(value)) {}
    template <typename T, typename std::enable_if<std::is_integral<T>::value && !std::is_same<T, bool>::value, int>::type = 0>
    Arg(const std::vector<T>& values) : mKind(Kind::INTS), mUnsigned(std::is_unsigned<T>::value) {
        mInts.reserve(values.size());
        for (T v : values) mInts.push_back(static_cast<int64_t>(v));
    }
    Arg(std::vector<std::string> values) : mKind(Kind::STRINGS), mStrings(std::move(values)) {}

    Kind kind() const { return mKind; }
    bool boolValue() const { return mBool; }
    // Whether an integer value (or every element) lies in [lo, hi].
    bool fits(int64_t lo, uint64_t hi) const;
    int64_t intValue() const { return mInt; }
    double doubleValue() const;
    const std::string& stringValue() const { return mString; }
    const std::vector<int64_t>& intValues() const { return mInts; }
    const std::vector<std::string>& stringValues() const { return mStrings; }

private:
    static bool fitsOne(int64_t raw, bool isUnsigned, int64_t lo, uint64_t hi);

    Kind mKind;
    bool mBool = false;
    bool mUnsigned = false;  // integers were given as an unsigned type: mInt holds their bits
    int64_t mInt = 0;
    double mDouble = 0;
    std::string mString;
    std::vector<int64_t> mInts;
    std::vector<std::string> mStrings;
};

// Reads the values of a message in order. Each read checks the next value's
// type and returns 0, or a negative errno (-ENXIO: the next value is of
// another type or there is none). Safe to use from any thread: every access
// holds the lock of the connection the message came on.
class MessageReader {
public:
    MessageReader(const MessageReader&) = delete;
    MessageReader& operator=(const MessageReader&) = delete;
    MessageReader(MessageReader&& other) noexcept;
    MessageReader& operator=(MessageReader&& other) noexcept;
    virtual ~MessageReader();

    int read(bool& value);
    int read(uint8_t& value);
    int read(int16_t& value);
    int read(uint16_t& value);
    int read(int32_t& value);
    int read(uint32_t& value);
    int read(int64_t& value);
    int read(uint64_t& value);
    int read(double& value);
    int read(std::string& value);  // "s", "o" or "g"
    int read(std::vector<uint8_t>& values);
    int read(std::vector<int16_t>& values);
    int read(std::vector<uint16_t>& values);
    int read(std::vector<int32_t>& values);
    int read(std::vector<uint32_t>& values);
    int read(std::vector<int64_t>& values);
    int read(std::vector<uint64_t>& values);
    int read(std::vector<std::string>& values);  // "as", "ao" or "ag"
    // Several values in order; stops at the first failure.
    template <typename A, typename B, typename... Rest>
    int read(A& a, B& b, Rest&... rest) {
        int r = read(a);
        return r < 0 ? r : read(b, rest...);
    }
    // An "h" value: a duplicate of the descriptor (close-on-exec) that the
    // caller owns, in fd.
    int readFd(int& fd);
    // Skips the next value, whatever its type.
    int skip();
    // The type code of the next value, or 0 at the end.
    char peekType();
    bool atEnd();
    // The signature of the message's values.
    std::string signature();

protected:
    MessageReader() = default;
    MessageReader(std::shared_ptr<detail::Link> link, sd_bus_message* message);
    // Drops the message while the caller already holds the connection lock.
    void releaseLocked();

    std::shared_ptr<detail::Link> mLink;
    sd_bus_message* mMessage = nullptr;

private:
    int readBasic(char type, void* out);
    template <typename T>
    int readInts(char type, std::vector<T>& values);
    void release();
};

// The answer to a method call: its values, or an error.
class Reply : public MessageReader {
public:
    // A reply that never came: status is the negative errno.
    explicit Reply(int status) : mStatus(status < 0 ? status : -EIO) {}
    Reply(Reply&&) noexcept = default;
    Reply& operator=(Reply&&) noexcept = default;

    // 0 for a method return; a negative errno otherwise (mapped from the error
    // name when the peer replied with one, -EIO when it has none).
    int status() const { return mStatus; }
    bool ok() const { return mStatus == 0; }
    // For an error reply: its D-Bus name and text. A reply that never came
    // has an empty name.
    const std::string& errorName() const { return mErrorName; }
    const std::string& errorMessage() const { return mErrorMessage; }

private:
    friend class Client;
    // Takes over the reference on message.
    Reply(std::shared_ptr<detail::Link> link, sd_bus_message* message, int status, std::string errorName,
          std::string errorMessage);

    int mStatus = 0;
    std::string mErrorName;
    std::string mErrorMessage;
};

// An object on the other side of a connection, to call without waiting for
// an answer.
class Remote {
public:
    Remote() = default;
    bool valid() const { return mLink != nullptr; }
    const std::string& path() const { return mPath; }

    template <typename... A>
    int callNoReply(const std::string& interface, const std::string& method, const std::string& signature,
                    const A&... args) {
        return callNoReplyWith(interface, method, signature, std::vector<Arg>{Arg(args)...});
    }
    // 0 once the call is queued for sending, or a negative errno (-ENOTCONN
    // when the peer is gone, -EINVAL when the values do not match signature,
    // -ERANGE when an integer does not fit its type).
    int callNoReplyWith(const std::string& interface, const std::string& method, const std::string& signature,
                        const std::vector<Arg>& args) const;

private:
    friend class Call;
    Remote(std::shared_ptr<detail::Link> link, std::string path) : mLink(std::move(link)), mPath(std::move(path)) {}

    std::shared_ptr<detail::Link> mLink;
    std::string mPath;
};

class Call;
// Runs one call, with the caller's uid and pid as the thread's calling
// identity (os/ipc/CallingIdentity.h). Returns 0 to reply with the values
// appended to the call, or a negative errno to reply with that error (unless
// the handler set one).
using Handler = std::function<int(Call&)>;

// The methods of one interface of an object, in declaration order.
class Vtable {
public:
    struct Method {
        std::string name;
        std::string signature;  // of the arguments
        std::string result;     // of the reply's values
        Handler handler;
    };

    Vtable& method(std::string name, std::string signature, std::string result, Handler handler) {
        mMethods.push_back(Method{std::move(name), std::move(signature), std::move(result), std::move(handler)});
        return *this;
    }
    const std::vector<Method>& methods() const { return mMethods; }
    // The methods moved out, for a table that keeps them.
    std::vector<Method> release() && { return std::move(mMethods); }

private:
    std::vector<Method> mMethods;
};

// One method call being served: its arguments (read with MessageReader), the
// caller, and the reply being put together.
class Call : public MessageReader {
public:
    ~Call() override;

    // The connection the call came on; the key for Service::linkToDeath.
    uint64_t connectionId() const;
    // The calling process, from the connection's SO_PEERCRED.
    uid_t uid() const;
    gid_t gid() const;
    pid_t pid() const;
    const std::string& member() const { return mMethod->name; }
    std::string path();

    // Values for the reply, in the order of the method's result signature.
    template <typename... A>
    void append(const A&... values) {
        (mReplyValues.emplace_back(values), ...);
    }
    // Replies with this D-Bus error instead of values.
    void setError(const std::string& name, const std::string& message);

    // An object the caller exported on its side of this connection.
    Remote callbackFor(const std::string& objectPath) const;

private:
    friend struct CallAccess;
    Call(std::shared_ptr<detail::Link> link, sd_bus_message* message, const Vtable::Method* method);
    void run();
    // Lets go of the message and of the connection's count of calls in
    // flight, with the connection's lock held.
    void finishLocked();

    const Vtable::Method* mMethod;
    std::vector<Arg> mReplyValues;
    std::string mErrorName;
    std::string mErrorMessage;
};

}  // namespace ipc
}  // namespace os
