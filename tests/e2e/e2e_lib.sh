# What the end-to-end scripts share, sourced once they have set `sim` and
# `ctl`: a work directory, `check`, `eventually` and `sim_say`, the
# simulator told to quit on the way out (a script with another way out
# defines its own `cleanup` after this), and `summary` as the last line.
work=$(mktemp -d /tmp/orvane-e2e.XXXXXX)
failures=0 checks=0
# Waits up to 10 s for a pattern in a file.
eventually() {  # eventually PATTERN FILE
    for _ in $(seq 1 100); do grep -q "$1" "$2" && return 0; sleep 0.1; done
    return 1
}
# Sends a command to the simulator and reads its one-line answer.
sim_say() { echo "$1" >&"${SIM[1]}"; read -r -t 10 reply <&"${SIM[0]}"; echo "$reply"; }
check() {  # check NAME CONDITION...
    local name=$1; shift
    checks=$((checks + 1))
    if "$@"; then echo "ok   $name"; else echo "FAIL $name"; failures=$((failures + 1)); fi
}
cleanup() {
    [ -n "${SIM_PID:-}" ] && { echo quit >&"${SIM[1]}" 2>/dev/null; wait "$SIM_PID" 2>/dev/null; }
    rm -rf "$work"
}
trap cleanup EXIT
# The count, and the status: 0 only when every check passed.
summary() {
    echo "$((checks - failures)) passed, $failures failed"
    [ "$failures" -eq 0 ]
}
