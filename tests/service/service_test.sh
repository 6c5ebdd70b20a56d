#!/usr/bin/env bash
# The packages installed and the unit run under real systemd, booted as PID 1
# of its own namespaces on a throwaway root: the host's / read-only below an
# overlay whose upper layer is a tmpfs, entered with pivot_root, with private
# /tmp, /run and /dev. Nothing of it reaches the host: systemd-tmpfiles is
# masked and the boot target pulls in nothing but the journal.
#   service_test.sh ORVANED_DEB [OTHER_DEB...]
# Exit 0 when every check passed or the machine cannot boot systemd this
# way ("service-test: skipped: REASON"); 1 when a check failed.
set -u

systemd_bin=/lib/systemd/systemd
target=orvane-service-test.target

# ---- inside: PID 1 of the new namespaces, before systemd -------------------
if [ "${1:-}" = --inside ]; then
    set -e
    work=$2
    shift 2
    mount -t tmpfs -o mode=0755 tmpfs "$work"
    mkdir -p "$work/upper" "$work/work" "$work/root" "$work/debs"
    cp "$@" "$work/debs/"
    mount -t overlay overlay -o "lowerdir=/,upperdir=$work/upper,workdir=$work/work" "$work/root"
    root=$work/root
    mount -t proc proc "$root/proc"
    mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$root/sys"
    mount -t cgroup2 -o nosuid,nodev,noexec cgroup2 "$root/sys/fs/cgroup"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/tmp"
    mount -t tmpfs -o mode=0755,nosuid,nodev tmpfs "$root/run"
    mount -t tmpfs -o mode=0755,nosuid tmpfs "$root/dev"
    for node in null zero full random urandom tty; do
        touch "$root/dev/$node"
        mount --bind "/dev/$node" "$root/dev/$node"
    done
    mkdir -p "$root/dev/pts" "$root/dev/shm" "$root/run/orvane-debs"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
    ln -s pts/ptmx "$root/dev/ptmx"
    touch "$root/dev/console"
    mount --bind /dev/null "$root/dev/console"
    mount --bind "$work/debs" "$root/run/orvane-debs"

    units=$root/etc/systemd/system
    mkdir -p "$units"
    for unit in systemd-tmpfiles-setup.service systemd-tmpfiles-setup-dev.service \
        systemd-tmpfiles-setup-dev-early.service systemd-tmpfiles-clean.service systemd-tmpfiles-clean.timer; do
        ln -sf /dev/null "$units/$unit"
    done
    cat >"$units/$target" <<EOF
[Unit]
Description=orvane service test
DefaultDependencies=no
Wants=systemd-journald.socket systemd-journald.service
After=systemd-journald.socket systemd-journald.service
EOF
    mkdir -p "$root/oldroot"
    cd "$root"
    pivot_root . oldroot
    cd /
    umount -l /oldroot
    rmdir /oldroot
    # Installed before systemd runs: the maintainer scripts enable the unit
    # and start nothing.
    if ! dpkg -i --no-triggers /run/orvane-debs/*.deb >/run/orvane-dpkg.log 2>&1; then
        echo "service-test: dpkg -i failed:" >&2
        cat /run/orvane-dpkg.log >&2
        exit 1
    fi
    export container=orvane-service-test
    exec "$systemd_bin" --unit="$target" </dev/null >/dev/console 2>&1
fi

# ---- outside: boot, check, tear down ---------------------------------------
[ $# -ge 1 ] || { echo "usage: $0 ORVANED_DEB [OTHER_DEB...]" >&2; exit 2; }
debs=()
for deb in "$@"; do debs+=("$(readlink -f "$deb")"); done
self=$(readlink -f "$0")

skip() {
    echo "service-test: skipped: $*"
    exit 0
}

[ "$(id -u)" -eq 0 ] || skip "needs root to make namespaces and mounts"
[ -x "$systemd_bin" ] || skip "systemd is not installed ($systemd_bin)"
for tool in unshare nsenter pivot_root dpkg timeout; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
grep -qw overlay /proc/filesystems || modprobe overlay 2>/dev/null || true
grep -qw overlay /proc/filesystems || skip "the kernel has no overlay file system"
cgroup2=$(awk '$3 == "cgroup2" { print $2; exit }' /proc/mounts)
[ -n "$cgroup2" ] || skip "no cgroup2 hierarchy is mounted for systemd"
timeout 10 unshare --mount --pid --fork --cgroup sh -c 'mount -t tmpfs tmpfs /mnt' 2>/dev/null ||
    skip "this machine does not allow mount, PID and cgroup namespaces with mounts"

work=$(mktemp -d /tmp/orvane-service.XXXXXX)
# systemd's cgroups live below one of our own, so the host's tree keeps
# only this directory, and that goes at the end.
cgroup=$cgroup2/orvane-service.${work##*.}
outer=""
pid1=""
passed=0
failed=0

cleanup() {
    if [ -n "$pid1" ] && kill -0 "$pid1" 2>/dev/null; then
        kill -s SIGRTMIN+4 "$pid1" 2>/dev/null  # systemd: power off
        for _ in $(seq 100); do kill -0 "$pid1" 2>/dev/null || break; sleep 0.2; done
        kill -KILL "$pid1" 2>/dev/null
    fi
    if [ -n "$outer" ]; then
        kill -KILL "$outer" 2>/dev/null
        wait "$outer" 2>/dev/null
    fi
    if [ -d "$cgroup" ]; then
        for _ in $(seq 50); do
            find "$cgroup" -depth -type d -exec rmdir {} \; 2>/dev/null
            [ -d "$cgroup" ] || break
            sleep 0.1
        done
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

mkdir "$cgroup" || skip "cannot make a cgroup under $cgroup2"
# The new namespaces' first process joins the cgroup, then becomes PID 1.
sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' sh "$cgroup" \
    unshare --mount --pid --fork --cgroup --uts --propagation private \
    bash "$self" --inside "$work" "${debs[@]}" >"$work.boot.log" 2>&1 &
outer=$!

for _ in $(seq 100); do
    pid1=$(cat "/proc/$outer/task/$outer/children" 2>/dev/null | awk '{ print $1 }')
    [ -n "$pid1" ] && break
    sleep 0.1
done
[ -n "$pid1" ] || { cat "$work.boot.log" >&2; rm -f "$work.boot.log"; skip "the namespaces did not start"; }

inside() { timeout 30 nsenter --target "$pid1" --mount --pid --uts "$@"; }
state=""
for _ in $(seq 150); do
    kill -0 "$outer" 2>/dev/null || break
    state=$(inside systemctl is-system-running 2>/dev/null)
    [ "$state" = running ] || [ "$state" = degraded ] && break
    sleep 0.2
done
boot_log=$(cat "$work.boot.log" 2>/dev/null)
rm -f "$work.boot.log"
if [ "$state" != running ] && [ "$state" != degraded ]; then
    if grep -q "dpkg -i failed" <<<"$boot_log"; then
        echo "$boot_log" >&2
        echo "service-test: 0 passed, 1 failed"
        exit 1
    fi
    echo "$boot_log" >&2
    skip "systemd did not come up as PID 1 in the namespaces (state: ${state:-none})"
fi

check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok - $what"
        passed=$((passed + 1))
    else
        echo "FAIL - $what"
        failed=$((failed + 1))
    fi
}
show() { inside systemctl show -p "$1" --value orvaned.service; }
# eventually SECONDS COMMAND...: COMMAND succeeds within the time.
eventually() {
    local tenths=$(($1 * 10))
    shift
    for _ in $(seq "$tenths"); do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}
is_state() { [ "$(show ActiveState)" = "$1" ]; }
main_pid_is_new() { local p; p=$(show MainPID); [ "$p" != 0 ] && [ "$p" != "$1" ] && is_state active; }
journal_has() { inside journalctl -u orvaned.service -o json --no-pager 2>/dev/null | grep -F "$1" | grep -qF "$2"; }
status_has() { inside systemctl status --no-pager orvaned.service 2>&1 | grep -qF "$1"; }

echo "service-test: systemd is PID 1 of its own namespaces on an overlay root; the packages are installed there"
own_mounts() {
    [ "$(inside findmnt -n -o FSTYPE --mountpoint /)" = overlay ] || return 1
    for dir in /tmp /run /dev; do
        [ "$(inside findmnt -n -o FSTYPE --mountpoint "$dir")" = tmpfs ] || return 1
    done
}
only_masked() { [ -z "$(inside systemctl is-enabled "$@" 2>/dev/null | grep -vx masked)" ]; }
check "nothing can clean the host's files: systemd-tmpfiles is masked" \
    only_masked systemd-tmpfiles-setup.service systemd-tmpfiles-clean.service systemd-tmpfiles-clean.timer
check "/, /tmp, /run and /dev are the throwaway root's own" \
    own_mounts
check "systemctl enable --now orvaned" inside systemctl enable --now orvaned.service
check "the unit is active" eventually 10 is_state active
check "systemctl status shows the daemon's STATUS line" \
    status_has 'Status: "treble mode, output mode unknown at start"'
check "the journal holds the daemon's info line with its priority" \
    eventually 10 journal_has '"MESSAGE":"Treble IOrvane service created."' '"PRIORITY":"6"'
check "the journal holds the daemon's error lines with their priority" \
    journal_has '"SYSLOG_IDENTIFIER":"Orvane"' '"PRIORITY":"3"'

check "systemctl stop ends it" inside systemctl stop orvaned.service
check "it exited with 0" test "$(show ExecMainStatus)/$(show Result)" = 0/success

inside systemctl start orvaned.service
pid=$(show MainPID)
inside kill -SEGV "$pid"
check "a crash is restarted" eventually 15 main_pid_is_new "$pid"
check "systemd counted one restart" test "$(show NRestarts)" = 1

# A missing configuration is exit 2: it does not mend by itself.
inside mv /etc/orvane/tarseldisplay.cfg /etc/orvane/tarseldisplay.cfg.away
inside systemctl restart orvaned.service 2>/dev/null
check "without its configuration the daemon exits 2" eventually 10 is_state failed
check "the exit status is 2" test "$(show ExecMainStatus)" = 2
sleep 4  # twice RestartSec
check "exit 2 is not restarted" test "$(show ActiveState)/$(show NRestarts)" = failed/0
inside mv /etc/orvane/tarseldisplay.cfg.away /etc/orvane/tarseldisplay.cfg

echo "service-test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
