// The switch between the daemon's two IPC flavours: true (the default)
// publishes the HIDL interface IOrvane, false the binder interface
// IOrvaneService. Read by the daemon at start, set by the simulator, and
// looked at by orvanectl to say which service it missed.
#pragma once

#define PROP_TREBLE_ENABLED "persist.vendor.orvane.treble"
