#!/usr/bin/env bash
# A picture setting outlives the simulator: orvanectl sets and saves a
# picture mode on orvane-sim, the simulator quits and starts again on the
# same board directory, and the mode is still there, in the engine and in
# the driver's file.
#   sim_pq_restart.sh ORVANE_SIM ORVANECTL
set -u
sim=$1 ctl=$2
. "$(dirname "$0")/e2e_lib.sh"
board="$work/board"
started=
start() {  # start: the simulator on $board, until its daemon answers
    coproc SIM { exec "$sim" --profile tv1080p --clock-scale 0.01 --board "$board" 2>>"$work/daemon.log"; }
    for _ in 1 2 3; do read -r -t 30 started <&"${SIM[0]}"; done
    for _ in $(seq 1 100); do "$ctl" --raw getPQmode >/dev/null 2>&1 && return 0; sleep 0.1; done
    return 1
}
stop() { echo quit >&"${SIM[1]}"; wait "$SIM_PID" 2>/dev/null; SIM_PID=; }
cleanup() {
    [ -n "${SIM_PID:-}" ] && stop
    rm -rf "$work"
}
export ORVANE_SYSROOT=$board

start
check "simulator started on the board directory" test "${started%% (*}" = "orvane-sim: daemon started"
out=$("$ctl" --raw getPQmode); check "picture mode starts standard" test "$out" = "0"
out=$("$ctl" --raw setPQmode 4 1 0); check "picture mode set and saved" test "$out" = "0"
"$ctl" --raw setBrightness 65 0 >/dev/null   # shown, not saved
out=$("$ctl" --raw readSysfs /sys/class/bxvecm/pq_mode); check "the driver shows the mode" test "$out" = $'OK\n4'
out=$("$ctl" --raw setPQmode 99 1 0); check "a mode past the last is refused" test "$out" = "-1"
out=$("$ctl" --raw getCurrentSourceInfo)
check "the source record prints its fields" test "$out" = $'OK\nsourceInput: 10\nsigFmt: 0\ntransFmt: 0'
stop
check "the board directory stays" test -f "$board/mnt/vendor/param/pq_settings.db"

start
out=$("$ctl" --raw getPQmode); check "the saved mode survives the restart" test "$out" = "4"
out=$("$ctl" --raw readSysfs /sys/class/bxvecm/pq_mode); check "and is shown again" test "$out" = $'OK\n4'
out=$("$ctl" --raw getBrightness); check "the unsaved brightness is gone" test "$out" = "50"
out=$("$ctl" --raw factorySetOverscan 10 0 0 10 20 30 40); check "overscan set" test "$out" = "0"
out=$("$ctl" --raw factoryGetOverscan 10 0 0)
check "overscan comes back in the client's order" test "$out" = $'OK\ncut0: 10\ncut1: 20\ncut2: 30\ncut3: 40'
stop

summary
