// The display manager's listener: event codes for the clients (0 mode set,
// 2 to 5 plug, power and audio changes). One listener at a time.
#pragma once

#include <memory>

namespace android {

class OrvaneNotify {
public:
    virtual ~OrvaneNotify() = default;
    virtual void onEvent(int event) = 0;
};

}  // namespace android
