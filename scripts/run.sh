#!/usr/bin/env bash
# Builds the application and starts it against the local Workshop.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHMU_BUILD_TESTS=OFF
cmake --build build -j"$(nproc)"
exec ./build/hollowmere-mod-uploader "$@"
