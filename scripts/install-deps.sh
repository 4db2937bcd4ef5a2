#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, through sudo
# when not run as root. Packages already present are left alone.
#
# On a machine that has just booted the automatic updates often hold the
# package manager for a few minutes, so while another program holds one of
# apt's locks this waits for it (up to HMU_APT_LOCK_WAIT seconds, 300 unless
# set) instead of failing at once.
#
# Only the tests set these: APT_CONFIG (apt's own) points apt, and with it the
# check for missing packages, at private state folders; HMU_APT_LOCK_WAIT
# shortens the wait.
set -euo pipefail

script=$(basename "$0")
wait_limit=${HMU_APT_LOCK_WAIT:-300}
if ! [[ $wait_limit =~ ^[0-9]+$ ]]; then
    echo "$script: HMU_APT_LOCK_WAIT must be a number of seconds, not \"$wait_limit\"" >&2
    exit 2
fi

# Ask the very package database apt installs into.
dpkg_status=/var/lib/dpkg/status
eval "$(apt-config shell dpkg_status Dir::State::status/f)"
dpkg_admindir=$(dirname "$dpkg_status")

packages=(build-essential cmake qtbase5-dev qtbase5-dev-tools libqt5network5 "$@")
missing=()
for package in "${packages[@]}"; do
    dpkg-query --admindir="$dpkg_admindir" -W -f='${Status}' "$package" 2>/dev/null |
        grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then as_root=(); else as_root=(sudo); fi
# apt's messages in one language, so that a lock it could not get is
# recognised; sudo would drop APT_CONFIG, so it is handed on explicitly.
apt_environment=(LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive)
[ -n "${APT_CONFIG:-}" ] && apt_environment+=("APT_CONFIG=$APT_CONFIG")

give_up() {
    local status=$1
    local by_hand="apt-get update && apt-get install ${missing[*]}"
    [ ${#as_root[@]} -gt 0 ] && by_hand="sudo apt-get update && sudo apt-get install ${missing[*]}"
    {
        echo "$script: could not install: ${missing[*]}"
        echo "$script: install them by hand with:"
        echo "    $by_hand"
    } >&2
    exit "$status"
}

# Runs apt-get with the given arguments, trying again every second while
# another program holds one of apt's locks. One loop for every lock, because
# DPkg::Lock::Timeout makes apt wait for dpkg's locks only, not for the lists
# lock an update takes, and it prints a line a second when not on a terminal.
# A try that meets a held lock prints nothing on stdout (update is told not to
# show its progress for that), and its errors are kept back, so the wait shows
# as one message.
waiting_since=
apt_get() {
    local errors status
    while true; do
        status=0
        { errors=$("${as_root[@]}" env "${apt_environment[@]}" apt-get "$@" 2>&1 1>&3 3>&-); } 3>&1 || status=$?
        if [ "$status" -eq 0 ]; then
            [ -n "$errors" ] && printf '%s\n' "$errors" >&2
            return 0
        fi
        if ! grep -q '^E: Could not get lock ' <<<"$errors"; then
            printf '%s\n' "$errors" >&2
            give_up "$status"
        fi
        if [ -z "$waiting_since" ]; then
            waiting_since=$SECONDS
            echo "$script: another program is using the package manager ($(grep -m1 '^E: Could not get lock ' <<<"$errors" | cut -c4-))" >&2
            echo "$script: waiting up to $wait_limit seconds for it to finish..." >&2
        fi
        # SECONDS counts whole seconds of the clock, so a difference of N can
        # be as little as N - 1 seconds waited.
        if [ $((SECONDS - waiting_since)) -gt "$wait_limit" ]; then
            printf '%s\n' "$errors" >&2
            echo "$script: the package manager is still in use after $wait_limit seconds" >&2
            give_up "$status"
        fi
        sleep 1
    done
}

apt_get -o quiet::NoProgress=true update
apt_get install -y --no-install-recommends "${missing[@]}"
