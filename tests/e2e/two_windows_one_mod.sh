#!/usr/bin/env bash
# End to end on two copies of the real program, each in a process of its own,
# with one mod loaded in both, under a private Xvfb with openbox and driven
# with xdotool as a person would. Each edit made in one window must reach the
# other, after which both settle: every edit gives exactly one write by the
# window that made it and one rewrite by the other, counted as they happen.
# Before the second copy starts, an outside edit right after a tag click must
# be read.
#
# Usage: two_windows_one_mod.sh PROGRAM WRITE_LOG SCREENSHOT_FOLDER
set -euo pipefail

program=$1
write_log=$2
screenshots=$3

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR
source "$here/x11-session.sh"

run=$(mktemp -d "${TMPDIR:-/tmp}/hmu-e2e.XXXXXX")
store="$run/store"
mod="$run/mods/SharedMod"
metadata="$mod/metadata.xml"
writes="$run/writes.log"
first_pid=
second_pid=
first_window=
second_window=
step="setting up"

trap 'fail "out of time, or stopped from outside"' TERM
end_session_on_exit "$run" 180

fail() {
    echo "FAIL while $step: $*" >&2
    save_screenshot "$screenshots" two_windows_one_mod
    local name
    for name in first second; do
        if [ -f "$run/$name.log" ]; then
            echo "--- output of the $name program ---" >&2
            cat "$run/$name.log" >&2
        fi
    done
    echo "--- writes of metadata.xml seen: $(writes_seen) ---" >&2
    if [ -f "$metadata" ]; then
        echo "--- $metadata ---" >&2
        head -c 600 "$metadata" >&2
    fi
    exit 1
}

writes_seen() {
    grep -cx write "$writes" 2>/dev/null || true
}

writes_reached() {
    [ "$(writes_seen)" -ge "$1" ]
}

metadata_has() {
    grep -qxF "$1" "$metadata"
}

metadata_lacks() {
    ! grep -qxF "$1" "$metadata"
}

window_of() {
    xdotool search --all --pid "$1" --onlyvisible --name '^Hollowmere Mod Uploader$'
}

window_named() {
    xdotool search --onlyvisible --name "$1"
}

# Starts one copy of the program; sets started_pid and started_window.
start_program() {
    local name=$1
    HOLLOWMERE_WORKSHOP_DIR="$store" "$program" >"$run/$name.log" 2>&1 &
    started_pid=$!
    track_pid "$started_pid"
    wait_until 30 window_of "$started_pid" || fail "the $name main window did not show"
    started_window=$(window_of "$started_pid" | head -n 1)
}

# Brings a window to the front with the keyboard focus, so that a click lands on it and not on the other one.
activate() {
    timeout 20 xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
    wait_until 10 active_window_is "$1" || fail "window $1 did not get the focus"
}

# Clicks a point of a main window (client coordinates of its central widget).
click_in() {
    activate "$1"
    xdotool mousemove --window "$1" "$2" "$3" click 1
}

choose_mod() {
    click_in "$1" 65 50 # "Choose Mod...", 111x61 at 10,20
    wait_until 20 window_named '^Choose Metadata$' || fail "the file dialog did not open"
    local dialog
    dialog=$(window_named '^Choose Metadata$' | head -n 1)
    wait_until 10 active_window_is "$dialog" || fail "the file dialog did not get the focus"
    # The file name field has the focus; a full path there is taken as the choice.
    xdotool type --delay 15 "$metadata"
    xdotool key Return
    wait_until 20 eval '! window_named "^Choose Metadata$"' || fail "the file dialog did not close"
}

# The check box of a tag by its row, 0 for "Items" (ModTags at 10,90 in the group box at 10,100, rows 17 pixels
# apart): a click on the text would change no mark. Two clicks in one program on the same row come far enough
# apart in time not to make a double click.
click_tag() {
    click_in "$1" 31 $((200 + 17 * $2))
}

program_ended() {
    ! kill -0 "$1" 2>/dev/null
}

close_program() {
    timeout 20 xdotool windowactivate --sync "$2" key alt+F4 || fail "could not activate window $2"
    wait_until 20 program_ended "$1" || fail "the program did not end when its window was closed"
    wait "$1" || fail "the program ended with status $?"
}

isolate_user_folders "$run"

# A long description: the window's refresh of it takes a while, the time in which outside writes used to go unseen.
description=$(head -c 8192 /dev/zero | tr '\0' 'w')

step="making the mod folder"
mkdir -p "$mod" "$store"
printf '%s' "<?xml version=\"1.0\" encoding=\"UTF-8\"?><metadata><name>Shared Mod</name>
<directory>sharedmod</directory><id>0</id><description>$description</description><version>1.0</version>
<visibility>Public</visibility></metadata>" >"$metadata"

step="starting the X server, the window manager and the write log"
start_x_server "$run" || fail "no X server"
start_window_manager "$run" || fail "no window manager"
"$write_log" "$mod" metadata.xml >"$writes" 2>&1 &
track_pid $!
wait_until 10 grep -qx ready "$writes" || fail "the write log did not start"

step="loading the mod in the first program"
start_program first
first_pid=$started_pid
first_window=$started_window
choose_mod "$first_window"
# The read ends with a rewrite in the normal form.
wait_until 20 metadata_has '    <name>Shared Mod</name>' || fail "metadata.xml was not read and rewritten"

step="editing metadata.xml outside right after a tag click"
# Written before the click and moved in right after its save, the edit carries a time older than the save, as an
# edit that lands during the window's own read or one from a share whose clock runs behind does.
printf '%s' "<?xml version=\"1.0\" encoding=\"UTF-8\"?><metadata><name>Edited Outside</name>
<directory>sharedmod</directory><id>0</id><description>$description</description><version>1.0</version>
<visibility>Public</visibility><tag id=\"Items\"/></metadata>" >"$run/metadata.edit"
click_tag "$first_window" 0
wait_until 20 metadata_has '    <tag id="Items"/>' || fail "the tag was not stored"
mv "$run/metadata.edit" "$metadata"
wait_until 20 metadata_has '    <name>Edited Outside</name>' || fail "the outside edit was not read"

step="loading the same mod in the second program"
start_program second
second_pid=$started_pid
second_window=$started_window
[ "$second_window" != "$first_window" ] || fail "the second program has no window of its own"
choose_mod "$second_window"
wait_until 20 writes_reached 5 || fail "the second program did not read and rewrite metadata.xml"

# Each edit: the window that makes it writes, the other reads it and rewrites the same bytes, and there it ends. Each
# click also shows that the clicking window had taken in the other's edit: a click stores the marks as it shows them.
step="unticking the tag in the first window"
click_tag "$first_window" 0
wait_until 20 metadata_lacks '    <tag id="Items"/>' || fail "the untick was not stored"
wait_until 20 writes_reached 7 || fail "the second program did not take in the untick"

step="ticking the tag in the second window"
click_tag "$second_window" 0
wait_until 20 metadata_has '    <tag id="Items"/>' || fail "the second window did not show the first one's untick"
wait_until 20 writes_reached 9 || fail "the first program did not take in the tick"

step="ticking another tag in the first window"
click_tag "$first_window" 1
wait_until 20 metadata_has '    <tag id="Active Items"/>' || fail "the tick was not stored"
metadata_has '    <tag id="Items"/>' || fail "the first window did not show the second one's tick"
wait_until 20 writes_reached 11 || fail "the second program did not take in the tick"

step="closing both programs"
close_program "$second_pid" "$second_window"
close_program "$first_pid" "$first_window"
metadata_has '    <name>Edited Outside</name>' || fail "the outside edit was lost"
metadata_has '    <tag id="Active Items"/>' || fail "the last edit was lost"
[ "$(writes_seen)" -eq 11 ] || fail "metadata.xml was written $(writes_seen) times instead of 11: the windows did not settle"

echo "PASS: both windows took in each other's edits and settled after one exchange each; the outside edit was read"
