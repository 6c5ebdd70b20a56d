// The kernel's power-management files, named once for every caller.
#pragma once

// Read: how the system came up; "snapshotted" when it resumed from a
// snapshot image, which leaves the display as it was.
#define POWER_BOOT_TYPE "/sys/power/boot_type"
