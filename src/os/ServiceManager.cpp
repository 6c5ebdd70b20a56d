#include "os/ServiceManager.h"

namespace os {

// No transport is built into this tree yet, so no service can have been
// published and every look-up finds nothing.
std::shared_ptr<IBinder> getService(const char*) { return nullptr; }

}  // namespace os
