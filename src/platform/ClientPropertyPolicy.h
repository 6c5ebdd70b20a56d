// Which properties a client may set through setProperty. The daemon's own
// settings ("ro.vendor.orvane.*") are never a client's to set, whether or
// not they hold a value; every other key goes to the property store, which
// sets an "ro." property once only, as the platform does.
//
// Any thread may call in; the policy holds no state.
#pragma once

#include <string>

#define DAEMON_PROPERTY_PREFIX "ro.vendor.orvane."

class ClientPropertyPolicy {
public:
    // True when the calling client may set the key. A refusal logs an error
    // line naming the key and the caller.
    bool admit(const std::string& key) const;
};
