// How the wire bindings of IOrvane answer: a Result as its 32-bit wire value,
// and a status that is not ok as the transport's "not supported" error.
// Used by the binding's sources only.
#pragma once

#include <errno.h>
#include <stdint.h>

#include "interfaces/OrvaneTypes.h"
#include "os/ipc/Message.h"

namespace vendor {
namespace brisma {
namespace hardware {
namespace orvane {
namespace V1_1 {
namespace detail {

inline uint32_t wire(V1_0::Result result) { return static_cast<uint32_t>(result); }

// 0 for an ok status; otherwise the call's error, and -EOPNOTSUPP.
inline int answer(os::ipc::Call& call, const V1_0::Status& status) {
    if (status.isOk()) return 0;
    call.setError("org.freedesktop.DBus.Error.NotSupported", status.description());
    return -EOPNOTSUPP;
}

}  // namespace detail
}  // namespace V1_1
}  // namespace orvane
}  // namespace hardware
}  // namespace brisma
}  // namespace vendor
