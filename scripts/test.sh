#!/usr/bin/env bash
# Builds the application and every test, then runs them all (the end-to-end
# test under Xvfb). Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh xvfb xauth xdotool openbox x11-utils imagemagick libx11-dev zlib1g-dev fonts-dejavu-core
cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHMU_BUILD_TESTS=ON
cmake --build build-tests -j"$(nproc)"
ctest --test-dir build-tests --output-on-failure -j"$(nproc)" "$@"
