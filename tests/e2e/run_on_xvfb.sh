#!/usr/bin/env bash
# Runs one test program on a private Xvfb with Qt's xcb platform, the way the
# program meets a Linux desktop (no window manager), and passes on its status.
#
# Usage: run_on_xvfb.sh PROGRAM [ARGUMENTS...]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR
source "$here/x11-session.sh"

run=$(mktemp -d "${TMPDIR:-/tmp}/hmu-xvfb.XXXXXX")
trap 'echo "out of time, or stopped from outside" >&2; exit 143' TERM
end_session_on_exit "$run" 170

isolate_user_folders "$run"
start_x_server "$run" || exit 1
# In the background, so that the watchdog's TERM is handled while the program runs.
"$@" &
program_pid=$!
track_pid "$program_pid"
wait "$program_pid"
