#!/usr/bin/env bash
# Runs the window's three benchmarks against a build folder (builds nothing),
# under a private Xvfb, and prints their figures:
#   1. start-up to the window shown with its first log line, beside a minimal
#      Qt Widgets program showing one window (aim: within 1.3 of it);
#   2. CPU used by the real program over 10 s idle with a mod loaded through
#      its file dialog (aim: under 1 % of one core);
#   3. the longest gap between two 33 ms ticks while a 1 GiB mod is uploaded
#      (aim: under 50 ms).
#
# Usage: run-benchmarks.sh BUILD_FOLDER [START_UP_RUNS] [UPLOAD_MIB]
# Needs Xvfb, openbox and xdotool; the upload needs about 2 GiB free in $TMPDIR.
set -euo pipefail

build=$(cd "${1:?usage: run-benchmarks.sh BUILD_FOLDER [START_UP_RUNS] [UPLOAD_MIB]}" && pwd)
runs=${2:-30}
upload_mib=${3:-1024}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../tests/e2e/x11-session.sh
source "$here/../../tests/e2e/x11-session.sh"

program="$build/hollowmere-mod-uploader"
minimal="$build/benchmarks/window/bench_startup_minimal"
window="$build/benchmarks/window/bench_startup_window"
upload="$build/benchmarks/window/bench_upload_tick_gap"
for binary in "$program" "$minimal" "$window" "$upload"; do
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

isolate_user_folders "$run"
start_x_server "$run"
mkdir -p "$run/store"
export HOLLOWMERE_WORKSHOP_DIR="$run/store"

now_ns() {
    date +%s%N
}

# Prints the median of the numbers on standard input.
median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "== 1. start-up to the window shown ($runs runs each, no window manager, DISPLAY=$DISPLAY)"
# One untimed run each fills the page cache and the font cache.
"$minimal" && "$window"
: >"$run/minimal.ms"
: >"$run/window.ms"
for ((i = 0; i < runs; i++)); do
    start=$(now_ns)
    "$minimal"
    echo $((($(now_ns) - start) / 1000)) >>"$run/minimal.ms"
    start=$(now_ns)
    "$window"
    echo $((($(now_ns) - start) / 1000)) >>"$run/window.ms"
done
minimal_median=$(median <"$run/minimal.ms")
window_median=$(median <"$run/window.ms")
awk -v m="$minimal_median" -v w="$window_median" 'BEGIN {
    printf "minimal Qt Widgets window: median %.1f ms\n", m / 1000
    printf "uploader window with its first log line: median %.1f ms\n", w / 1000
    printf "ratio: %.2f (aim: at most 1.3)\n", w / m
}'

echo "== 2. CPU over 10 s idle with a mod loaded (the real program, with openbox)"
start_window_manager "$run"
mod="$run/mods/IdleMod"
mkdir -p "$mod"
printf '<metadata><name>Idle Mod</name><id>0</id><version>1.0</version></metadata>\n' >"$mod/metadata.xml"
printf 'content\n' >"$mod/readme.txt"
"$program" >"$run/program.log" 2>&1 &
program_pid=$!
track_pid "$program_pid"
wait_until 30 xdotool search --onlyvisible --name '^Hollowmere Mod Uploader$'
main_window=$(xdotool search --onlyvisible --name '^Hollowmere Mod Uploader$' | head -n 1)
xdotool mousemove --window "$main_window" 65 50 click 1 # "Choose Mod..."
wait_until 20 xdotool search --onlyvisible --name '^Choose Metadata$'
sleep 0.3 # let the dialog take the focus
xdotool type --delay 15 "$mod/metadata.xml"
xdotool key Return
wait_until 20 grep -qxF '    <name>Idle Mod</name>' "$mod/metadata.xml"
sleep 1 # let the read and its repaint settle before measuring

# utime + stime of the process (all threads), in clock ticks.
cpu_ticks() {
    sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}
ticks_per_second=$(getconf CLK_TCK)
before=$(cpu_ticks "$program_pid")
start=$(now_ns)
sleep 10
after=$(cpu_ticks "$program_pid")
elapsed_ns=$(($(now_ns) - start))
awk -v t=$((after - before)) -v hz="$ticks_per_second" -v ns="$elapsed_ns" 'BEGIN {
    printf "CPU used: %.2f s over %.2f s = %.2f %% of one core (aim: under 1 %%)\n", t / hz, ns / 1e9, 100 * t / hz / (ns / 1e9)
}'
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true

echo "== 3. longest tick gap during the upload of a $upload_mib MiB mod"
"$upload" "$upload_mib"
