#!/usr/bin/env bash
# End to end on a simulated TV: orvane-sim --tv provisions the HDCP receiver
# keys at start, its upstream source authenticates, and a client writes a
# receiver key through orvanectl.
#   sim_tv_receiver.sh ORVANE_SIM ORVANECTL
set -u
sim=$1 ctl=$2
. "$(dirname "$0")/e2e_lib.sh"

coproc SIM { exec "$sim" --tv --clock-scale 0.01 2>"$work/daemon.log"; }
read -r -t 20 first <&"${SIM[0]}"
root=$(echo "$first" | grep -o '/tmp/orvane-board[^ ]*')
read -r -t 20 _ <&"${SIM[0]}"
read -r -t 30 started <&"${SIM[0]}"
export ORVANE_SYSROOT=$root
check "simulator started as a TV" test -n "$root" -a -n "$started"

log=$work/daemon.log
check "1.4 key loaded at start" eventually "HDCP RX 1.4 key refresh end" "$log"
check "2.2 firmware made by the tools" eventually "HDCP RX 2.2 firmware generate success" "$log"
check "receiver service started" eventually "start hdcp rx22" "$log"
check "upstream source authenticated with 2.2" eventually "HDCP RX, 2.2 hdmi is plug in" "$log"
out=$(sim_say rx)
check "driver has the 368-byte block, firmware in place" \
    test "${out#*1.4 key block 368 bytes, key mode 0, 2.2 not offered 0 times, firmware.le 16384 bytes, hdcp_rx22 running}" != "$out"

head -c 328 < <(yes e2e-receiver-key- | tr -d '\n') >"$work/key14.bin"
out=$("$ctl" --raw writeHdcpRX14Key @"$work/key14.bin" 328); check "a 328-byte 1.4 key is taken" test "$out" = OK
"$ctl" --raw writeHdcpRX14Key @"$work/key14.bin" 300 >/dev/null; status=$?
check "a 300-byte one is refused, exit 1" test $status -eq 1
check "with the size message" eventually "error size. need 328 or 348 bytes" "$log"

out=$(sim_say "upstream auth 14 100"); check "upstream re-authenticates" test -n "$out"
check "with 1.4 this time" eventually "HDCP RX, 1.4 hdmi is plug in" "$log"

# A key image's new 2.2 key with aictool taken away: the chain stops and the
# driver hears that 2.2 is not offered; the firmware of the start stays.
out=$(sim_say "tool aictool missing"); check "aictool taken away" test "$out" = "tool aictool missing"
out=$("$ctl" --raw writeHdcpRXImg /data/local/tmp/hdcp_keys.img); check "the key image is still stored" test "$out" = OK
check "the chain reports the missing tool" eventually "don't exist path:/vendor/bin/aictool" "$log"
out=$(sim_say rx)
check "2.2 not offered, old firmware kept" test "${out#*2.2 not offered 1 times, firmware.le 16384 bytes}" != "$out"

check "the written key never reached the log" test "$(grep -c -e 'e2e-receiver-key' -e '6532652d72656365' "$log")" = 0

summary
