// IOrvaneService on the wire: the binder front end's object, its operations
// in their order with typed arguments. Every call runs with the caller's
// identity from its connection, which the caller check trusts.
#pragma once

#include "interfaces/Orvane.h"
#include "os/ipc/Message.h"

namespace android {

extern const char* const kOrvaneBinderName;       // "orvane"
extern const char* const kOrvaneBinderPath;       // "/"
extern const char* const kOrvaneBinderInterface;  // the D-Bus interface of IOrvaneService
// The error a call refused by the caller check answers with.
extern const char* const kPermissionDeniedError;  // "android.os.SecurityException"

os::ipc::Vtable orvaneServiceVtable(Orvane* orvane);

}  // namespace android
