// The display panel's devices, named once for every caller.
#pragma once

// The local-dimming device; only panels with local dimming have it.
#define LOCAL_DIMMING_DEVICE "/dev/brs_ldim"
