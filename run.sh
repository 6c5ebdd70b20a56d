#!/usr/bin/env bash
# orvane's entry points:
#   ./run.sh demo     install what is missing, build, run the daemon on the simulated board
#                     (orvane-sim) and drive it with orvanectl
#   ./run.sh test     the same set-up, then every test suite
#   ./run.sh tsan     every test suite again, built with clang and ThreadSanitizer
#   ./run.sh bench    the benchmarks, in an optimised build
#   ./run.sh fuzz     every fuzz target for a bounded time (ORVANE_FUZZ_SECONDS, 60 by default)
#   ./run.sh package  an optimised build without sanitizers or tests, then the Debian packages (CPack)
#   ./run.sh service-test  the packages installed and run under systemd as PID 1 on a throwaway root
#   ./run.sh timelines  a boot, a mode switch, a hot-plug and a film on orvane-sim, drawn into docs/*.svg
#   ./run.sh mutants  one-line mutants of the daemon's decisions, each alone, and the tests that catch them
#                     ([--quick] [-R PATTERN] [--list]; see docs/testing.md)
set -euo pipefail

top=$(cd "$(dirname "$0")" && pwd)
build="$top/build"
# ORVANE_JOBS caps the parallel build jobs (all cores by default).
jobs=${ORVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}

packages=(g++ cmake make pkg-config zlib1g-dev libssl-dev libsystemd-dev libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev nlohmann-json3-dev)

# libFuzzer and ThreadSanitizer come with clang; only ./run.sh fuzz and
# ./run.sh tsan need them.
fuzz_packages=(clang libclang-rt-dev)
# Only for ./run.sh package: dpkg-shlibdeps works out the package's dependencies.
package_packages=(dpkg-dev)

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

# build_quietly DIR CMAKE_ARGS... [-- TARGETS...]: configure and build DIR
# with one line on the terminal; the whole output goes to DIR/build.log, and
# only a failure shows its errors.
build_quietly() {
    local dir=$1 configure=() targets=()
    shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do configure+=("$1"); shift; done
    [ $# -gt 0 ] && shift && targets=(--target "$@")
    mkdir -p "$dir"
    local log="$dir/build.log"
    echo "run.sh: building in ${dir#"$top"/}/ with $jobs jobs (log: ${log#"$top"/})"
    if ! { cmake -S "$top" -B "$dir" "${configure[@]}" && cmake --build "$dir" -j "$jobs" "${targets[@]}"; } >"$log" 2>&1; then
        grep -E -A4 'error:|CMake Error|undefined reference|Error [0-9]+' "$log" | grep -Ev '^\[ *[0-9]+%\]' | head -n 80 >&2 || true
        echo "run.sh: the build failed; the whole output is in $log" >&2
        exit 1
    fi
}

build_all() {
    # One sanitized build serves the demo and the tests: this code is full of
    # fixed buffers, and AddressSanitizer is how we keep them honest.
    build_quietly "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_SANITIZE=ON
}

run_tests() {
    cd "$build"
    ctest --output-on-failure -j "$jobs" --timeout 300
}

run_tsan() {
    # A build of its own: ThreadSanitizer wants clang, and cannot share a
    # build with AddressSanitizer. Every process the tests start (the
    # programs of the end-to-end tests too) writes its reports under
    # tsan-reports/, so a race in a child fails the run as well.
    local tsan="$top/build-tsan" reports
    build_quietly "$tsan" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_TSAN=ON
    reports="$tsan/tsan-reports"
    rm -rf "$reports" && mkdir -p "$reports"
    local status=0
    (cd "$tsan" && TSAN_OPTIONS="second_deadlock_stack=1 history_size=4 suppressions=$top/tests/tsan.supp log_path=$reports/report" \
        ctest --output-on-failure -j "$jobs" --timeout 600 "$@") || status=$?
    if compgen -G "$reports/report*" >/dev/null; then
        cat "$reports"/report* >&2
        echo "run.sh tsan: ThreadSanitizer reported (see $reports)" >&2
        return 1
    fi
    return "$status"
}

run_demo() {
    local log="$build/demo-daemon.log" ctl="$build/tools/orvanectl" work
    work=$(mktemp -d /tmp/orvane-demo.XXXXXX)
    echo "== The demo: orvaned on a simulated set-top box, driven by orvanectl and the simulator"
    echo "   1. a 4K HDR Dolby Vision TV: the best mode it lists is chosen and HDCP authenticates"
    echo "   2. the TV is unplugged (the saved composite mode takes over), a 1080p TV is plugged in"
    echo "   3. a 23.976 fps film plays (the output follows at 24 Hz) and stops"
    echo "   4. the key store: a sample key read, a key written and read back, the HDCP key image loaded"
    echo "   5. what a listening client printed, and the daemon's key log lines"
    echo
    echo "== orvane-sim: the daemon on a simulated set-top box with a 4K HDR Dolby Vision TV"
    echo "   (the board's clock runs 100 times fast; the daemon's own log goes to $log)"
    coproc SIM { exec "$build/orvane-sim" --profile tv4kHdrDolbyVision --clock-scale 0.01 2>"$log"; }
    local line root=""
    for _ in 1 2 3; do
        read -r -t 30 line <&"${SIM[0]}"
        echo "   $line"
        [ -n "$root" ] || root=$(echo "$line" | grep -o '/tmp/orvane-board[^ ]*' || true)
    done
    export ORVANE_SYSROOT=$root
    say() { echo; echo "\$ ${*/#$build\//}"; "$@" || true; }
    sim() { echo; echo "sim> $*"; echo "$*" >&"${SIM[1]}"; read -r -t 10 line <&"${SIM[0]}"; echo "$line"; }

    say "$ctl" getSupportDispModeList
    say "$ctl" getActiveDispMode
    say "$ctl" sinkSupportDolbyVision
    echo; echo "\$ tools/orvanectl listen &   # a client that prints every event"
    "$ctl" listen >"$work/listen.out" 2>&1 & local listener=$!
    sleep 1
    sim unplug; sleep 1
    say "$ctl" getActiveDispMode
    sim plug tv1080p; sleep 1
    say "$ctl" getActiveDispMode
    sim play 23.976; sleep 1
    say "$ctl" getActiveDispMode
    sim stop; sleep 1
    say "$ctl" getActiveDispMode
    say "$ctl" isHDCPTxAuthSuccess || true
    echo; echo "== the key store: a sample key, a key written and read back, the HDCP key image"
    say "$ctl" readUnifyKey usid
    say "$ctl" writeUnifyKey serialno SIM-SERIAL-0042
    say "$ctl" readUnifyKey serialno
    say "$ctl" writeHdcpRXImg /data/local/tmp/hdcp_keys.img
    say "$ctl" readPlayreadyKey hdcp2_rx 4096
    sim keys
    kill "$listener" 2>/dev/null; wait "$listener" 2>/dev/null
    echo; echo "== what the listening client printed"
    cat "$work/listen.out"
    echo quit >&"${SIM[1]}"; wait "$SIM_PID" 2>/dev/null
    echo; echo "== the daemon's key log lines"
    grep -E 'orvane starting|Treble IOrvane|first_boot|set HDMI to highest|onTxEvent|set output mode:.* done|hdcp_tx authenticate success|Video framerate switch new|unify key write success|write hdcp key OK' "$log" \
        | sed -E 's/^[0-9-]+ [0-9:.]+ +[0-9]+ +[0-9]+ //'
    rm -rf "$work"
}

run_timelines() {
    # The board's own record of a boot, a mode switch, a hot-plug and a film,
    # at real time, drawn from its trace-event JSON into docs/.
    local work log out ctl="$build/tools/orvanectl" root="" name
    work=$(mktemp -d /tmp/orvane-timelines.XXXXXX)
    log="$work/daemon.log" out="$work/sim.out"
    coproc SIM { exec "$build/orvane-sim" --profile tv4kHdrDolbyVision >"$out" 2>"$log"; }
    sim() { echo "$*" >&"${SIM[1]}"; }
    # Waits for a line of the simulator's output (a command's reply).
    expect() {
        local _
        for _ in $(seq 300); do grep -q "$1" "$out" && return 0; sleep 0.1; done
        echo "run.sh timelines: no \"$1\" from orvane-sim (its output: $out, the daemon's log: $log)" >&2
        exit 1
    }
    cut() { sim trace json "$work/$1.json"; expect "operations to $work/$1.json"; }
    expect "daemon started"
    root=$(grep -o '/tmp/orvane-board[^ ]*' "$out" | head -n 1)
    sleep 1; cut boot
    ORVANE_SYSROOT=$root "$ctl" setSourceOutputMode 1080p60hz >/dev/null
    sleep 1.5; cut switch
    sim unplug; sleep 0.5
    sim plug tv4kHdrDolbyVision; sleep 4; cut hotplug
    sim play 23.976; sleep 1.5
    sim stop; sleep 1.5; cut film
    sim quit; wait "$SIM_PID" 2>/dev/null || true
    for name in boot switch hotplug film; do
        python3 "$top/tools/trace-timeline.py" "$work/$name.json" "$top/docs/timeline-$name.svg" \
            --title "$(case $name in
                boot) echo "Boot: the daemon starts with a 4K HDR TV connected" ;;
                switch) echo "Mode switch: a client asks for 1080p60hz (orvanectl setSourceOutputMode)" ;;
                hotplug) echo "Hot-plug: the TV is unplugged and plugged in again" ;;
                film) echo "A 23.976 fps film plays, then stops" ;;
            esac)"
        echo "docs/timeline-$name.svg"
    done
    rm -rf "$work"
}

run_bench() {
    # Benchmarks want an optimised build without sanitizers.
    build_quietly "$top/build-bench" -DCMAKE_BUILD_TYPE=Release -DORVANE_BENCH=ON -DORVANE_TESTS=OFF \
        -- orvane_bench orvane_keystore_bench orvane_board_bench
    # The table's verdict is the exit status, once the other two have run.
    local status=0
    "$top/build-bench/bench/orvane_bench" || status=$?
    "$top/build-bench/bench/orvane_keystore_bench" --benchmark_color=false 2>/dev/null
    "$top/build-bench/bench/orvane_board_bench" --benchmark_color=false 2>/dev/null
    return "$status"
}

run_fuzz() {
    local out="$top/build-fuzz" seconds=${ORVANE_FUZZ_SECONDS:-60} targets target
    cmake -S "$top" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
        -DCMAKE_CXX_COMPILER=clang++ -DORVANE_FUZZ=ON -DORVANE_TESTS=OFF >/dev/null
    mapfile -t targets <"$out/fuzz/targets.txt"
    cmake --build "$out" -j "$jobs" --target "${targets[@]}"
    for target in "${targets[@]}"; do
        [ -n "$target" ] || continue
        mkdir -p "$out/corpus/$target"
        # The seeds kept in the tree start the run; what it finds stays in build-fuzz/.
        local seeds="$top/fuzz/corpus/${target%_fuzz}"
        [ -d "$seeds" ] && cp -r "$seeds/." "$out/corpus/$target/"
        # The EDID parser starts from the real TVs of data/edid/.
        [ "$target" = edid_fuzz ] && cp "$top"/data/edid/*.bin "$out/corpus/$target/"
        echo "== $target, ${seconds} s"
        # The daemon's own log lines go nowhere; libFuzzer's reports still print.
        if ! "$out/fuzz/$target" -max_total_time="$seconds" -close_fd_mask=3 -artifact_prefix="$out/$target-" \
            "$out/corpus/$target" >"$out/$target.log" 2>&1; then
            cat "$out/$target.log"
            echo "run.sh: $target found a fault; the input is saved as $out/$target-*" >&2
            exit 1
        fi
        tail -n 2 "$out/$target.log"
    done
}

run_package() {
    # What users install: optimised with Debian's hardening flags, without
    # sanitizers or tests; one package each for the daemon, the tools and
    # the simulator.
    local out="$top/build-package" flags=(env DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get)
    rm -f "$out"/*.deb
    build_quietly "$out" -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
        "-DCMAKE_C_FLAGS=$("${flags[@]}" CFLAGS) $("${flags[@]}" CPPFLAGS)" \
        "-DCMAKE_CXX_FLAGS=$("${flags[@]}" CXXFLAGS) $("${flags[@]}" CPPFLAGS)" \
        "-DCMAKE_EXE_LINKER_FLAGS=$("${flags[@]}" LDFLAGS)" "-DCMAKE_SHARED_LINKER_FLAGS=$("${flags[@]}" LDFLAGS)"
    (cd "$out" && cpack -G DEB >>"$out/build.log" 2>&1) || { tail -n 20 "$out/build.log" >&2; exit 1; }
    ls "$out"/*.deb
    # Debian's checks, where lintian is installed: an error or a warning fails.
    if command -v lintian >/dev/null; then
        local tags
        tags=$(lintian --no-cfg "$out"/*.deb 2>&1 | grep -v 'running with root privileges' || true)
        if [ -n "$tags" ]; then
            echo "$tags"
            grep -q '^[EW]: ' <<<"$tags" && { echo "run.sh: lintian found errors or warnings" >&2; exit 1; }
        else
            echo "lintian: no errors or warnings"
        fi
    fi
}

run_service_test() {
    run_package
    bash "$top/tests/service/service_test.sh" "$top"/build-package/*.deb
}

case "${1:-}" in
    demo) install_missing; build_all; run_demo ;;
    test) install_missing; build_all; run_tests ;;
    tsan) shift; packages+=("${fuzz_packages[@]}"); install_missing; run_tsan "$@" ;;
    bench) install_missing; run_bench ;;
    fuzz) packages+=("${fuzz_packages[@]}"); install_missing; run_fuzz ;;
    package) packages+=("${package_packages[@]}"); install_missing; run_package ;;
    service-test) packages+=("${package_packages[@]}"); install_missing; run_service_test ;;
    timelines) packages+=(python3); install_missing; build_all; run_timelines ;;
    mutants) shift; packages+=(python3); install_missing; exec python3 "$top/tests/mutants/run_mutants.py" -j "$jobs" "$@" ;;
    *) echo "usage: $0 demo|test|tsan [CTEST ARGS]|bench|fuzz|package|service-test|timelines|mutants [--quick] [-R PATTERN]" >&2; exit 2 ;;
esac
