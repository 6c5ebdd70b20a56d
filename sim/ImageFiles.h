// What the board's system image and settings partition hold for the daemon:
// its configuration and settings files, the partition it keeps state on,
// the boot environment device, and the property that chooses its IPC flavour. The board writes these by
// its own names, so a wrong name on the daemon's side finds nothing there.
#pragma once

namespace sim::image {

inline constexpr char kDisplayConfig[] = "/vendor/etc/tarseldisplay.cfg";
inline constexpr char kHdcpPackageSettings[] = "/vendor/etc/orvane/hdcp_package.conf";
inline constexpr char kHdcpRx14HeaderSettings[] = "/vendor/etc/orvane/hdcp_rx14_header.conf";
inline constexpr char kAttestationRoots[] = "/vendor/etc/orvane/attestation_roots.pem";
inline constexpr char kParamPartition[] = "/mnt/vendor/param/";
inline constexpr char kTrebleProperty[] = "persist.vendor.orvane.treble";
// The boot environment device of a box with NAND flash.
inline constexpr char kNandEnvDevice[] = "/dev/nand_env";

}  // namespace sim::image
