#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, through sudo
# when not run as root. Packages already present are left alone.
set -euo pipefail

packages=(build-essential cmake qtbase5-dev qtbase5-dev-tools libqt5network5 "$@")
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

run_as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
run_as_root apt-get update
run_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
