// Named sinks to plug into the simulated transmitter, shared by the tests and
// the simulator. All but "none" are built from the EDIDs of real TVs
// (data/edid/), so the daemon meets the lists, orders and quirks it meets in
// the field.
#pragma once

#include <string>
#include <vector>

#include "Sink.h"

namespace sim {
namespace profiles {

// A 4K TV with HDR10, HLG and Dolby Vision (tv2160_dv_sony_2020).
const Sink& tv4kHdrDolbyVision();
// A 4K TV with HDR10 and no Dolby Vision (tv2160_hdr_lg_2016).
const Sink& tv4k();
// A 1080p TV with 3D and deep colour, no 4K and no HDR (tv1080_3d_sony_2014).
const Sink& tv1080p();
// A 720p-native TV that also takes 1080 input (tv720_panasonic_2014).
const Sink& tv720p();
// An HDCP 2.2 repeater in front of a 4K HDR TV (tv2160_hdr10plus_samsung_2020).
const Sink& repeater();
// The two real 3D TVs, the sinks of their EDIDs under their names: the
// 1080p TV above, and a 4K TV without HDR whose 3D modes are all 1080 and
// below.
const Sink& tv1080_3d_sony_2014();
const Sink& tv2160_3d_lg_2015();
// Nothing connected.
const Sink& none();

// The profile of that name, or the sink of the embedded EDID of that name
// ("tv1080_lg_2015"); null for any other name.
const Sink* byName(const std::string& name);
// The profiles above, by name.
std::vector<std::string> names();
// The embedded EDIDs, by name.
std::vector<std::string> edidNames();

}  // namespace profiles
}  // namespace sim
