// Named sinks to plug into the simulated transmitter, shared by the tests and
// the simulator. Most are taken from the EDIDs of real TVs, so the daemon
// meets the lists, orders and quirks it meets in the field.
#pragma once

#include <string>
#include <vector>

#include "Sink.h"

namespace sim {
namespace profiles {

// A 4K TV with HDR10, HLG and Dolby Vision.
const Sink& tv4kHdrDolbyVision();
// A 4K TV with HDR10 and no Dolby Vision.
const Sink& tv4k();
// A 1080p TV with 3D and deep colour, no 4K and no HDR.
const Sink& tv1080p();
// A 720p-native TV that also takes 1080 input.
const Sink& tv720p();
// An HDCP 2.2 repeater in front of a 4K HDR TV.
const Sink& repeater();
// The two real 3D TVs, under the names of their EDIDs: the 1080p TV above
// (3D with frame packing in 1080i and 1080p30 only), and a 4K TV without
// HDR whose 3D modes are all 1080 and below.
const Sink& tv1080_3d_sony_2014();
const Sink& tv2160_3d_lg_2015();
// Nothing connected.
const Sink& none();

// The profile of that name, or null.
const Sink* byName(const std::string& name);
std::vector<std::string> names();

}  // namespace profiles
}  // namespace sim
