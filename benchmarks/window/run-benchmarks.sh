#!/usr/bin/env bash
# Runs the window's benchmarks against a build folder (builds nothing), under
# a private Xvfb, and prints their figures:
#   startup  start-up to the window shown with its first log line, beside a
#            minimal Qt Widgets program showing one window (aim: within 1.3 of it)
#   idle     CPU used by the real program idle with a mod loaded through its
#            file dialog, beside a window with an empty 33 ms timer, each over
#            60 s (aim: within 2 times that floor)
#   upload   the longest gap between two 33 ms ticks while a 1 GiB mod is
#            uploaded through the real window (aim: under 50 ms)
#
# Usage: run-benchmarks.sh BUILD_FOLDER [startup] [idle] [upload]
#   All three when none is named. START_UP_RUNS (default 30) sets the number of
#   timed start-ups of each program, IDLE_SECONDS (default 60) the length of each
#   idle measurement, UPLOAD_MIB (default 1024) the upload's size.
# Needs Xvfb, openbox and xdotool; the upload needs about 2 GiB free in $TMPDIR.
set -euo pipefail

usage="usage: run-benchmarks.sh BUILD_FOLDER [startup] [idle] [upload]"
build=$(cd "${1:?$usage}" && pwd)
shift
benchmarks=("$@")
[ ${#benchmarks[@]} -gt 0 ] || benchmarks=(startup idle upload)
runs=${START_UP_RUNS:-30}
idle_seconds=${IDLE_SECONDS:-60}
upload_mib=${UPLOAD_MIB:-1024}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR/../../tests/e2e
source "$here/../../tests/e2e/x11-session.sh"

program="$build/hollowmere-mod-uploader"
minimal="$build/benchmarks/window/bench_startup_minimal"
window="$build/benchmarks/window/bench_startup_window"
upload="$build/benchmarks/window/bench_upload_tick_gap"
baseline="$build/benchmarks/window/bench_idle_baseline"
for binary in "$program" "$minimal" "$window" "$upload" "$baseline"; do
    [ -x "$binary" ] || {
        echo "missing $binary: build the project with HMU_BUILD_TESTS=ON first" >&2
        exit 1
    }
done

run=$(mktemp -d "${TMPDIR:-/tmp}/hmu-bench.XXXXXX")
finish() {
    local status=$?
    trap - EXIT INT TERM
    stop_session_processes
    rm -rf "$run"
    exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

give_up() {
    echo "benchmark failed: $*" >&2
    exit 1
}

now_ns() {
    date +%s%N
}

# Prints the median of the numbers on standard input.
median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# CPU time of a process, all its threads, in nanoseconds: the scheduler's own
# account, not the clock ticks of /proc/PID/stat (one tick is 10 ms, and an idle
# window uses only a few ticks in ten seconds).
cpu_ns() {
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%d\n", sum }'
}

# Prints the share of one core that a running process uses over the idle
# measurement, and leaves it in $cpu_share. $1: pid, $2: what it is.
cpu_share=
measure_cpu() {
    local before after start elapsed_ns
    before=$(cpu_ns "$1")
    start=$(now_ns)
    sleep "$idle_seconds"
    after=$(cpu_ns "$1")
    elapsed_ns=$(($(now_ns) - start))
    cpu_share=$(awk -v t=$((after - before)) -v ns="$elapsed_ns" 'BEGIN { printf "%.3f", 100 * t / ns }')
    awk -v t=$((after - before)) -v ns="$elapsed_ns" -v what="$2" -v share="$cpu_share" 'BEGIN {
        printf "%s: %.3f s of CPU over %.1f s = %.3f %% of one core\n", what, t / 1e9, ns / 1e9, share
    }'
}

benchmark_startup() {
    echo "== start-up to the window shown ($runs runs each, DISPLAY=$DISPLAY)"
    # One untimed run each fills the page cache and the font cache.
    "$minimal" && "$window"
    : >"$run/minimal.us"
    : >"$run/window.us"
    local i start
    for ((i = 0; i < runs; i++)); do
        start=$(now_ns)
        "$minimal"
        echo $((($(now_ns) - start) / 1000)) >>"$run/minimal.us"
        start=$(now_ns)
        "$window"
        echo $((($(now_ns) - start) / 1000)) >>"$run/window.us"
    done
    awk -v m="$(median <"$run/minimal.us")" -v w="$(median <"$run/window.us")" 'BEGIN {
        printf "minimal Qt Widgets window: median %.1f ms\n", m / 1000
        printf "uploader window with its first log line: median %.1f ms\n", w / 1000
        printf "ratio: %.2f (aim: at most 1.3)\n", w / m
    }'
}

benchmark_idle() {
    echo "== CPU over $idle_seconds s idle with a mod loaded (the real program), beside the floor"
    local mod="$run/mods/IdleMod"
    mkdir -p "$mod"
    printf '<metadata><name>Idle Mod</name><id>0</id><version>1.0</version></metadata>\n' >"$mod/metadata.xml"
    printf 'content\n' >"$mod/readme.txt"
    "$program" >"$run/program.log" 2>&1 &
    local program_pid=$!
    track_pid "$program_pid"
    wait_until 30 xdotool search --onlyvisible --name '^Hollowmere Mod Uploader$' || give_up "the window did not show"
    local main_window dialog
    main_window=$(xdotool search --onlyvisible --name '^Hollowmere Mod Uploader$' | head -n 1)
    xdotool mousemove --window "$main_window" 65 50 click 1 # "Choose Mod..."
    wait_until 20 xdotool search --onlyvisible --name '^Choose Metadata$' || give_up "the file dialog did not show"
    dialog=$(xdotool search --onlyvisible --name '^Choose Metadata$' | head -n 1)
    wait_until 10 active_window_is "$dialog" || give_up "the file dialog did not get the focus"
    xdotool type --delay 15 "$mod/metadata.xml"
    xdotool key Return
    wait_until 20 grep -qxF '    <name>Idle Mod</name>' "$mod/metadata.xml" || give_up "the mod did not load"
    sleep 1 # let the read and its repaint settle before measuring

    measure_cpu "$program_pid" "the uploader, idle with a mod loaded"
    local program_share=$cpu_share
    kill "$program_pid"
    wait "$program_pid" 2>/dev/null || true

    # What the machine charges for a window that only wakes every 33 ms.
    "$baseline" &
    local baseline_pid=$!
    track_pid "$baseline_pid"
    wait_until 30 xdotool search --onlyvisible --name '^Idle baseline$' || give_up "the baseline window did not show"
    sleep 1
    measure_cpu "$baseline_pid" "floor: a Qt window with an empty 33 ms timer"
    kill "$baseline_pid"
    wait "$baseline_pid" 2>/dev/null || true
    awk -v p="$program_share" -v f="$cpu_share" 'BEGIN {
        printf "ratio: %.2f (aim: at most 2)\n", (f > 0 ? p / f : 0)
    }'
}

benchmark_upload() {
    echo "== longest tick gap during the upload of a $upload_mib MiB mod"
    "$upload" "$upload_mib"
}

isolate_user_folders "$run"
mkdir -p "$run/store"
export HOLLOWMERE_WORKSHOP_DIR="$run/store"
start_x_server "$run" || give_up "no X server"

for benchmark in "${benchmarks[@]}"; do
    case $benchmark in
    startup)
        # Without a window manager: nothing but the two programs differs between the runs.
        benchmark_startup
        ;;
    idle | upload)
        window_manager_running || start_window_manager "$run" || give_up "no window manager"
        "benchmark_$benchmark"
        ;;
    *)
        echo "$usage" >&2
        exit 2
        ;;
    esac
done
