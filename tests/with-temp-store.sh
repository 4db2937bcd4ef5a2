#!/bin/sh
# Runs one test program with the local Workshop's store in a fresh temporary
# folder, removed afterwards whatever the outcome.
store=$(mktemp -d "${TMPDIR:-/tmp}/hmu-store.XXXXXX") || exit 1
trap 'rm -rf "$store"' EXIT
HOLLOWMERE_WORKSHOP_DIR="$store" "$@"
