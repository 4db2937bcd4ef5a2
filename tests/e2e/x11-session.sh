# shellcheck shell=bash
# Shared by the end-to-end test and the window benchmarks (sourced, not run):
# a private X server per run, an optional window manager, waiting on
# conditions, and stopping every process that the run started.
#
# Each run gets its own Xvfb on a display that the server picks itself
# (-displayfd), so runs in parallel never race for a display number.

SESSION_PIDS=()

# Runs the command again every tenth of a second until it succeeds or the
# limit (in seconds) has passed; returns 1 on timeout.
wait_until() {
    local limit=$1
    shift
    local deadline=$((SECONDS + limit))
    until "$@" >/dev/null 2>&1; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

WATCHDOG_PID=

# A last resort beside the limit of each wait: sends TERM to this shell after
# the given seconds, well before an outer limit would kill it without any
# clean-up. Commands that can block for good must then be run under timeout(1),
# since the shell runs a trap only between commands.
start_watchdog() {
    local limit=$1 target=$$
    (
        trap 'kill "$sleeper" 2>/dev/null; exit 0' TERM
        sleep "$limit" &
        sleeper=$!
        wait "$sleeper"
        kill -TERM "$target"
    ) &
    WATCHDOG_PID=$!
}

stop_watchdog() {
    [ -n "$WATCHDOG_PID" ] || return 0
    kill -TERM "$WATCHDOG_PID" 2>/dev/null || true
    wait "$WATCHDOG_PID" 2>/dev/null || true
    WATCHDOG_PID=
}

# Remembers a process that stop_session_processes must end.
track_pid() {
    SESSION_PIDS+=("$1")
}

# Starts Xvfb on a free display and exports DISPLAY. $1: a folder for its files.
start_x_server() {
    local dir=$1
    : >"$dir/display-number"
    # Xvfb writes the display number to fd 3 once it accepts connections.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
        3>"$dir/display-number" >"$dir/xvfb.log" 2>&1 &
    track_pid $!
    if ! wait_until 30 grep -q '^[0-9][0-9]*$' "$dir/display-number"; then
        echo "Xvfb did not start:" >&2
        cat "$dir/xvfb.log" >&2
        return 1
    fi
    DISPLAY=":$(cat "$dir/display-number")"
    export DISPLAY
}

active_window_is() {
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]
}

window_manager_running() {
    xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'
}

# Starts openbox with its stock configuration, so that new windows get the
# keyboard focus as on a desktop. XDG_CONFIG_HOME must point into the run's folder.
start_window_manager() {
    local dir=$1
    openbox --sm-disable >"$dir/openbox.log" 2>&1 &
    track_pid $!
    if ! wait_until 30 window_manager_running; then
        echo "openbox did not start:" >&2
        cat "$dir/openbox.log" >&2
        return 1
    fi
}

# Ends the tracked processes, newest first: politely, then by force.
stop_session_processes() {
    local i pid
    for ((i = ${#SESSION_PIDS[@]} - 1; i >= 0; i--)); do
        pid=${SESSION_PIDS[i]}
        kill -0 "$pid" 2>/dev/null || continue
        kill -TERM "$pid" 2>/dev/null || true
        wait_until 5 eval "! kill -0 $pid" || kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    SESSION_PIDS=()
}

# Ends the run however the script ends: stops the watchdog and every tracked
# process, removes the run's folder and exits with the script's status. Also
# starts the watchdog with the given seconds. The caller sets its own TERM
# trap (what the watchdog's TERM reports) first.
# $1: the run's folder, $2: the watchdog's seconds.
end_session_on_exit() {
    SESSION_RUN_FOLDER=$1
    trap end_session EXIT
    trap 'exit 130' INT
    start_watchdog "$2"
}

end_session() {
    local status=$?
    trap - EXIT INT TERM
    stop_watchdog
    stop_session_processes
    rm -rf "$SESSION_RUN_FOLDER"
    exit "$status"
}

# Saves a screenshot of the whole screen into a folder, for a failure's
# report, and says where. Does nothing without a display.
# $1: the folder, $2: the start of the file's name.
save_screenshot() {
    [ -n "${DISPLAY:-}" ] || return 0
    mkdir -p "$1"
    local shot
    shot="$1/$2-$(date +%Y%m%d-%H%M%S)-$$.png"
    if timeout 20 import -window root "$shot" 2>/dev/null; then
        echo "Screenshot of the screen: $shot" >&2
    fi
}

# Points every per-user folder into the run's own folder, so that nothing of
# the user's desktop settings is read and nothing is written outside it.
isolate_user_folders() {
    local dir=$1
    mkdir -p "$dir/home/config" "$dir/home/data" "$dir/home/cache" "$dir/home/runtime"
    chmod 700 "$dir/home/runtime"
    export HOME="$dir/home"
    export XDG_CONFIG_HOME="$dir/home/config"
    export XDG_DATA_HOME="$dir/home/data"
    export XDG_CACHE_HOME="$dir/home/cache"
    export XDG_RUNTIME_DIR="$dir/home/runtime"
    # Qt's own widget file dialog (a platform theme would bring a native one),
    # on the X server rather than offscreen.
    export QT_QPA_PLATFORMTHEME=
    export QT_QPA_PLATFORM=xcb
    # Nothing may reach a desktop that the run was started from.
    unset DISPLAY WAYLAND_DISPLAY
    unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR QT_STYLE_OVERRIDE
}
