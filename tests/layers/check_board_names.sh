#!/usr/bin/env bash
# Fails when a file of the simulated board includes a daemon header that
# names driver files, device nodes, requests, records or the image's files:
# the board names them itself, so that a wrong name on either side shows.
#
#   check_board_names.sh SIM_DIR
set -euo pipefail

dir=$1
[ -d "$dir" ] || { echo "no such folder: $dir" >&2; exit 2; }
daemon_names='"(platform/[A-Za-z]*Attributes\.h|platform/KeyItemInfo\.h|platform/ParamPartition\.h|platform/TrebleSwitch\.h|platform/Ubootenv\.h|display/DisplayKeys\.h|attestation/AttestationRoots\.h|hdcp/HdcpPackageCipher\.h)"'

found=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*$daemon_names" "$dir" --include='*.h' --include='*.cpp' || true)
if [ -n "$found" ]; then
    echo "$found" | sed 's/$/: the board names this itself (sim\/*Files.h)/'
    exit 1
fi
