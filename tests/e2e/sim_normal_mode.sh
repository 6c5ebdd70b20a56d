#!/usr/bin/env bash
# Normal mode end to end: orvane-sim --normal publishes the binder service,
# and orvanectl's dumpsys reaches its dump command.
#   sim_normal_mode.sh ORVANE_SIM ORVANECTL
set -u
sim=$1 ctl=$2
. "$(dirname "$0")/e2e_lib.sh"

coproc SIM { exec "$sim" --normal --profile tv1080p --clock-scale 0.01 2>"$work/daemon.log"; }
read -r -t 20 first <&"${SIM[0]}"
read -r -t 20 _ <&"${SIM[0]}"
read -r -t 30 started <&"${SIM[0]}"
export ORVANE_SYSROOT=$(echo "$first" | grep -o '/tmp/orvane-board[^ ]*')
check "normal mode started" grep -q "instantiate add orvane service result:0" "$work/daemon.log"

out=$("$ctl" --raw dumpsys -h | head -1)
check "dumpsys -h prints the help" test "$out" = "orvane service use to control the system sysfs property and boot env "
out=$("$ctl" --raw dumpsys -b get ubootenv.var.outputmode)
check "dumpsys -b get prints the saved mode" test "$out" = "get bootenv key:[ubootenv.var.outputmode] value:[1080p60hz]"
out=$("$ctl" --raw dumpsys -d)
check "dumpsys -d prints the display type" test "$(echo "$out" | sed -n 2p)" = "display type: 2 [0:none 1:tablet 2:mbox 3:tv], soc type:sim"
check "dumpsys -d prints the plugged TV's capabilities" grep -q "^Preferred mode: 1080p60hz$" <<<"$out"
check "dumpsys -d ends with the raw EDID" test "$(echo "$out" | grep -A1 "^Raw EDID$" | tail -1 | cut -c1-16)" = 00ffffffffffff00
out=$("$ctl" --raw dumpsys -dms)
check "dumpsys -dms prints the 3D state" test "$out" = $'\n display 3d format: 3doff , display 3d to 2d format:0'
out=$("$ctl" --raw getActiveDispMode)
check "binder operations answer" test "$out" = $'true\n1080p60hz'
"$ctl" --raw setProperty vendor.normal on
check "root is refused by the caller check" grep -q "Permission Denial: can't use orvane service" "$work/daemon.log"

# Loop mounting takes the volume daemon's socket, for allowed callers only.
"$ctl" --raw loopMountUnmount 1 /data/root.img
check "root's loop mount is refused" grep -q "Permission Denial: can't use orvane service.*uid=0" "$work/daemon.log"
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
    # uid 1013 (media) must reach the socket inside the board's root, which
    # admits it by path (mode 0711) without being opened up.
    setpriv --reuid=1013 --regid=1013 --clear-groups "$ctl" --raw loopMountUnmount 1 "/data/my image.img"
    read -r -t 10 line <&"${SIM[0]}"
    check "media's loop mount reaches the volume daemon" test "$line" = 'vold received: 0 loop mount "/data/my image.img"'
    check "the daemon logged the final reply" grep -q "200 0 Command succeeded" "$work/daemon.log"
fi

# A dump whose output is a pipe nobody reads any more: the write fails, the
# daemon stays.
exec {closed}> >(exit 0)
reader=$!
while kill -0 "$reader" 2>/dev/null; do sleep 0.05; done
"$ctl" --raw dumpsys -h >&"$closed"
exec {closed}>&-
out=$("$ctl" --raw getActiveDispMode)
check "a dump to a closed pipe leaves the daemon serving" test "$out" = $'true\n1080p60hz'

summary
