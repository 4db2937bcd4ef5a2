#!/usr/bin/env bash
# End to end on the real program: publishes a new mod from the window of the
# built hollowmere-mod-uploader, driven with xdotool as a person would, under a
# private Xvfb with openbox, against a local Workshop store of its own. Then
# checks the store and the mod's metadata.xml on disk.
#
# Usage: upload_new_mod.sh PROGRAM CHECKER TITLE_LOG SCREENSHOT_FOLDER APP_ID
set -euo pipefail

program=$1
checker=$2
title_log=$3
screenshots=$4
app_id=$5

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR
source "$here/x11-session.sh"

run=$(mktemp -d "${TMPDIR:-/tmp}/hmu-e2e.XXXXXX")
store="$run/store"
mod="$run/mods/E2EMod"
metadata="$mod/metadata.xml"
titles="$run/titles.log"
app_pid=
main_window=
step="setting up"

trap 'fail "out of time, or stopped from outside"' TERM
end_session_on_exit "$run" 180

fail() {
    echo "FAIL while $step: $*" >&2
    save_screenshot "$screenshots" upload_new_mod
    if [ -f "$run/app.log" ]; then
        echo "--- program output ---" >&2
        cat "$run/app.log" >&2
    fi
    if [ -f "$titles" ]; then
        echo "--- window titles ---" >&2
        cat "$titles" >&2
    fi
    if [ -f "$metadata" ]; then
        echo "--- $metadata ---" >&2
        cat "$metadata" >&2
    fi
    exit 1
}

# Moves the pointer to a point of the main window (client coordinates; the
# window has no menu bar, so they are those of the central widget) and clicks.
click_in_main_window() {
    xdotool mousemove --window "$main_window" "$1" "$2" click 1
}

window_named() {
    xdotool search --onlyvisible --name "$1"
}

metadata_has() {
    grep -qxF "$1" "$metadata"
}

program_running() {
    kill -0 "$app_pid" 2>/dev/null
}

upload_dialog_gone() {
    grep -qx "gone $1" "$titles" || ! program_running
}

isolate_user_folders "$run"

# --- the mod: a metadata.xml that is not in the normal form yet (so the
# program's rewrite after reading it shows on disk), and some content.
step="making the mod folder"
mkdir -p "$mod/scripts" "$mod/resources/gfx" "$store"
printf '%s' '<?xml version="1.0" encoding="UTF-8"?><metadata><!-- written by hand -->
<name>E2E Mod</name><directory>E2EMod</directory><id>0</id>
<description>Made by the end-to-end test.</description><version>1.4</version>
<visibility>Public</visibility></metadata>' >"$metadata"
printf 'print("hello from the end-to-end mod")\n' >"$mod/scripts/main.lua"
head -c 300000 /dev/urandom >"$mod/resources/gfx/atlas.png"
printf 'A mod made by the end-to-end test.\n' >"$mod/readme.txt"

step="starting the X server and the window manager"
start_x_server "$run" || fail "no X server"
start_window_manager "$run" || fail "no window manager"

step="starting the window title log"
"$title_log" >"$titles" 2>&1 &
track_pid $!
wait_until 10 grep -qx ready "$titles" || fail "the window title log did not start"

step="starting the program"
HOLLOWMERE_WORKSHOP_DIR="$store" "$program" >"$run/app.log" 2>&1 &
app_pid=$!
track_pid "$app_pid"
wait_until 30 window_named '^Hollowmere Mod Uploader$' || fail "the main window did not show"
main_window=$(window_named '^Hollowmere Mod Uploader$' | head -n 1)
wait_until 10 active_window_is "$main_window" || fail "the main window did not get the focus"

step="choosing the mod's metadata.xml in the file dialog"
click_in_main_window 65 50 # "Choose Mod...", 111x61 at 10,20
wait_until 20 window_named '^Choose Metadata$' || fail "the file dialog did not open"
dialog=$(window_named '^Choose Metadata$' | head -n 1)
wait_until 10 active_window_is "$dialog" || fail "the file dialog did not get the focus"
# The file name field has the focus; a full path there is taken as the choice.
xdotool type --delay 15 "$metadata"
xdotool key Return
wait_until 20 eval '! window_named "^Choose Metadata$"' || fail "the file dialog did not close"
wait_until 20 metadata_has '    <name>E2E Mod</name>' || fail "metadata.xml was not read and rewritten"
metadata_has '    <directory>e2emod</directory>' || fail "the directory was not normalised"
wait_until 10 active_window_is "$main_window" || fail "the main window did not get the focus back"

step="ticking the tag 'Items'"
# The first row's check box of ModTags (181x111 at 10,90 in the group box at
# 10,100); a click on the text would change no mark, and the space key does
# not reach the record.
click_in_main_window 31 200
wait_until 20 metadata_has '    <tag id="Items"/>' || fail "the tag was not stored"

step="picking the visibility 'Friends Only'"
# ModVisibility, 91x21 at 260,177 in the group box: open its list, then take
# the entry below "Public".
click_in_main_window 315 287
xdotool key Down Return
wait_until 20 metadata_has '    <visibility>Friends Only</visibility>' || fail "the visibility was not stored"

step="typing the change notes"
notes="First release, published by the end-to-end test."
click_in_main_window 550 55 # ChangeNotes, 341x81 at 380,10
xdotool type --delay 15 "$notes"

step="uploading"
click_in_main_window 190 50 # "Upload Mod", 121x61 at 130,20
wait_until 30 grep -q "^title 0x[0-9a-f]* Uploading mod " "$titles" || fail "no upload dialog showed"
dialog_line=$(grep -m 1 "^title 0x[0-9a-f]* Uploading mod " "$titles")
dialog_id=${dialog_line#title }
dialog_id=${dialog_id%% *}
dialog_title=${dialog_line#title "$dialog_id" }
[ "$dialog_title" = "Uploading mod 'E2E Mod'" ] || fail "the upload dialog is titled \"$dialog_title\""
wait_until 120 upload_dialog_gone "$dialog_id" || fail "the upload dialog did not close"
program_running || fail "the program ended during the upload"
wait_until 10 "$checker" --store "$store" --settled || fail "the store holds no revision of the item"

step="checking the store and metadata.xml"
"$checker" --store "$store" --mod "$mod" --app-id "$app_id" --name "E2E Mod" --directory e2emod \
    --description "Made by the end-to-end test." --tags "Items" --visibility "Friends Only" \
    --version "1.5" --change-notes "$notes" || fail "the published item is not as expected"

step="closing the program"
timeout 20 xdotool windowactivate --sync "$main_window" key alt+F4 || fail "could not activate the main window"
wait_until 20 eval '! program_running' || fail "the program did not end when its window was closed"
wait "$app_pid" || fail "the program ended with status $?"

echo "PASS: published item $(ls "$store/items") with its content, tag, visibility and change notes"
