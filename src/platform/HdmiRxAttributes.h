// The HDMI receiver driver's files, named once for every caller.
#pragma once

#define HDMIRX_DIR "/sys/class/hdmirx/hdmirx0/"

// Write: driver commands; "load22key" with its terminating NUL (10 bytes)
// makes the driver load the HDCP 2.2 receiver key anew.
#define HDMIRX_DEBUG HDMIRX_DIR "debug"
#define HDMIRX_LOAD22KEY_CMD "load22key"
