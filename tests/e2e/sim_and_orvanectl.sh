#!/usr/bin/env bash
# End to end over the real sockets: orvane-sim runs the daemon, orvanectl
# processes call it and listen to it, one listener dies by SIGKILL.
#   sim_and_orvanectl.sh ORVANE_SIM ORVANECTL
set -u
sim=$1 ctl=$2
. "$(dirname "$0")/e2e_lib.sh"

coproc SIM { exec "$sim" --profile tv4k --clock-scale 0.01 2>"$work/daemon.log"; }
read -r -t 20 first <&"${SIM[0]}"
root=$(echo "$first" | grep -o '/tmp/orvane-board[^ ]*')
read -r -t 20 _ <&"${SIM[0]}"        # the export hint
read -r -t 30 started <&"${SIM[0]}"  # "daemon started"
export ORVANE_SYSROOT=$root
check "simulator started" test -n "$root" -a -n "$started"
# The board's display driver took the mode: the status names it.
check "the status names the mode in force" test "${started#*(}" = "treble mode, output mode 2160p60hz at start); type help for commands"

out=$("$ctl" --raw getActiveDispMode); check "active mode is the best listed" test "$out" = $'OK\n2160p60hz'
out=$("$ctl" --raw getSupportDispModeList | head -2); check "mode list in driver order" test "$out" = $'OK\n2160p60hz'
"$ctl" --raw setSourceOutputMode 1080p60hz >/dev/null
out=$("$ctl" --raw getActiveDispMode); check "mode set through the interface" test "$out" = $'OK\n1080p60hz'
out=$("$ctl" --raw getBootEnv ubootenv.var.outputmode); check "mode saved" test "$out" = $'OK\n1080p60hz'
"$ctl" --raw noSuchMethod 2>/dev/null; check "bad method name exits 2" test $? -eq 2
"$ctl" --raw getPosition 2>/dev/null; check "bad argument count exits 2" test $? -eq 2
"$ctl" --raw writeHdcpRX22Key 00 1 2>/dev/null; check "a refused receiver key answers FAIL, exit 1" test $? -eq 1
"$ctl" --raw set3DMode 3dlr >/dev/null; check "a sink without 3D refuses 3D" eventually "\[set3DMode\]3d is not support." "$work/daemon.log"
"$ctl" --raw setprop vendor.e2e.flag on; out=$("$ctl" --raw getprop vendor.e2e.flag); check "setprop/getprop" test "$out" = on
out=$("$ctl" --raw readSysfs /sys/class/display/mode); check "an attribute file reads" test "$out" = $'OK\n1080p60hz'
echo "kept" >"$root/data-outside"
out=$("$ctl" --raw readSysfs /sys/../data-outside); status=$?
check "a path outside /sys/ answers FAIL, exit 1" test "$status:$out" = "1:FAIL"
"$ctl" --raw writeSysfs /sys/../data-outside gone >/dev/null
check "and is not written" test "$(cat "$root/data-outside")" = kept

# The key store: sample keys, a write read back, the HDCP key image request.
out=$("$ctl" --raw readUnifyKey usid); check "a sample key reads back" test "$out" = $'OK\nORVSIM0000000001'
"$ctl" --raw writeUnifyKey serialno E2E-SERIAL-7 >/dev/null
out=$("$ctl" --raw readUnifyKey serialno); check "a written key reads back" test "$out" = $'OK\nE2E-SERIAL-7'
out=$("$ctl" --raw writeHdcpRXImg /data/local/tmp/hdcp_keys.img); check "the key image is taken" test "$out" = OK
out=$("$ctl" --raw readPlayreadyKey hdcp2_rx 4096)
hex=$(echo "$out" | sed -n 2p)
check "the image's receiver key is stored" test "$(echo "$out" | sed -n 3p)" = 64 -a ${#hex} -eq 128
printf '\x01\x02\x03\x04\x05\x06\x07\x08\x09' >"$work/key.bin"
"$ctl" --raw writePlayreadyKey prpubkeybox @"$work/key.bin" 9 >/dev/null
out=$("$ctl" --raw readPlayreadyKey prpubkeybox 4096); check "bytes from a file round-trip as hex" test "$out" = $'OK\n010203040506070809\n9'
check "no key bytes in the daemon's log" bash -c "! grep -q -e '$hex' -e '${hex:0:16}' -e E2E-SERIAL-7 '$work/daemon.log'"

# One after the other, so the first one holds slot 0.
"$ctl" --raw listen >"$work/one.out" 2>&1 & one=$!
eventually "setCallback cookie:0, client size:1" "$work/daemon.log"
"$ctl" --raw listen >"$work/two.out" 2>&1 & two=$!
eventually "setCallback cookie:1, client size:2" "$work/daemon.log"
sim_say unplug >/dev/null
check "first listener heard the unplug" eventually "event 2: HDMI sink removed" "$work/one.out"
check "second listener heard the unplug" eventually "event 2: HDMI sink removed" "$work/two.out"
kill -9 "$one"; wait "$one" 2>/dev/null
check "the killed client's slot was freed" eventually "orvane daemon client died cookie:0" "$work/daemon.log"
"$ctl" --raw listen >"$work/three.out" 2>&1 & three=$!
check "the next client reuses the slot" eventually "client index:0 had died, this id give the new client" "$work/daemon.log"
eventually "setCallback cookie:0, client size:2" "$work/daemon.log"
sim_say "plug tv1080p" >/dev/null
check "the new listener heard the plug" eventually "event 3: HDMI sink connected" "$work/three.out"
kill "$two" "$three" 2>/dev/null; wait "$two" "$three" 2>/dev/null

sim_say "layer 1" >/dev/null
eventually "Video Layer1 switch_state: 1" "$work/daemon.log"
sleep 0.5
out=$(sim_say repaints); check "the video layer event asked the compositor for a repaint" test "$out" = "repaints asked of the compositor: 1"

# The volume service peer prints each request on the simulator's output.
"$ctl" --raw loopMountUnmount 1 "/data/my image.img"; status=$?
read -r -t 10 line <&"${SIM[0]}"
check "loop mount reaches the volume service" test "$status:$line" = "0:mountwell received: mount /data/my image.img 15 0"
"$ctl" --raw loopMountUnmount 2 /data/ignored.img >/dev/null
read -r -t 10 line <&"${SIM[0]}"
check "isMount 2 unmounts" test "$line" = "mountwell received: unmount /data/ignored.img"

# The software keymaster's root is the daemon's trust anchor.
out=$("$ctl" --raw checkAttestationKey); check "attestation self-check passes" test "$out" = OK
out=$(sim_say "keymaster wrong-root on"); check "keymaster switched to another root" test "$out" = "keymaster wrong-root on"
out=$("$ctl" --raw checkAttestationKey); status=$?
check "a chain of another root fails the check, exit 1" test "$status:$out" = "1:FAIL"
check "the daemon says where the chain broke" grep -q "RsaAttestation verify_chain failed!" "$work/daemon.log"
sim_say "keymaster wrong-root off" >/dev/null

# A 3D TV and a 3D video: the detected format picks the 3D mode and a mode
# the TV takes it in; 3D off brings the 4K mode back.
done_4k=$(grep -c "set output mode:2160p60hz done" "$work/daemon.log")
sim_say "plug tv2160_3d_lg_2015" >/dev/null
eventually_count() {  # eventually_count PATTERN FILE N: at least N lines match
    for _ in $(seq 1 100); do [ "$(grep -c "$1" "$2")" -ge "$3" ] && return 0; sleep 0.1; done
    return 1
}
check "the 3D TV is plugged in at 4K" eventually_count "set output mode:2160p60hz done" "$work/daemon.log" $((done_4k + 1))
out=$(sim_say "play3d tb"); check "the simulator plays a top-and-bottom video" test "$out" = "playing a tb 3D video (decoder format 2)"
out=$("$ctl" --raw getVideo3DFormat); check "the daemon reads the detected format" test "$out" = $'OK\n3'
"$ctl" --raw setDisplay3DFormat 1 >/dev/null
out=$("$ctl" --raw getActiveDispMode); check "top and bottom goes out in 1080p60hz" test "$out" = $'OK\n1080p60hz'
out=$("$ctl" --raw getDisplay3DFormat); check "the 3D format in force is top and bottom" test "$out" = $'OK\n3'
"$ctl" --raw set3DMode 3doff >/dev/null
out=$("$ctl" --raw getActiveDispMode); check "3D off restores the 4K mode" test "$out" = $'OK\n2160p60hz'

unset ORVANE_SYSROOT
ORVANE_SYSROOT="$work/nothing" "$ctl" --raw getActiveDispMode 2>/dev/null; check "no daemon exits 3" test $? -eq 3

summary
