#!/usr/bin/env bash
# orvane's two entry points:
#   ./run.sh demo   install what is missing, build, run the daemon on a prepared sysroot
#   ./run.sh test   the same set-up, then every test suite
set -euo pipefail

top=$(cd "$(dirname "$0")" && pwd)
build="$top/build"
jobs=$(nproc 2>/dev/null || echo 2)

packages=(g++ cmake make pkg-config zlib1g-dev libssl-dev libsystemd-dev libgtest-dev libgmock-dev libbenchmark-dev)

install_missing() {
    local missing=()
    for pkg in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "run.sh: installing ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "run.sh: need root to install ${missing[*]}" >&2; exit 1; }
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
}

build_all() {
    # One sanitized build serves the demo and the tests: this code is full of
    # fixed buffers, and AddressSanitizer is how we keep them honest.
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_SANITIZE=ON >/dev/null
    cmake --build "$build" -j "$jobs"
}

run_tests() {
    cd "$build"
    ctest --output-on-failure -j "$jobs" --timeout 300
}

run_demo() {
    local root="$build/demo-sysroot" envimage="$build/tools/orvane-envimage"
    rm -rf "$root"
    mkdir -p "$root/dev" "$root/vendor/etc"
    "$envimage" "$root/dev/nand_env" firstboot=1 outputmode=1080p60hz hdmimode=1080p60hz
    echo "== boot environment before start ($root/dev/nand_env)"
    "$envimage" -p "$root/dev/nand_env"
    echo "== orvaned on $root (stopped after 3 s)"
    ORVANE_SYSROOT="$root" timeout 3 "$build/orvaned" "$root/vendor/etc/tarseldisplay.cfg" || true
    echo "== boot environment after start"
    "$envimage" -p "$root/dev/nand_env"
}

case "${1:-}" in
    demo) install_missing; build_all; run_demo ;;
    test) install_missing; build_all; run_tests ;;
    *) echo "usage: $0 demo|test" >&2; exit 2 ;;
esac
