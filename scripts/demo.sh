#!/usr/bin/env bash
# Builds the kit and shows it at work on the bundled samples.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
bin=build/release/bin

show() {
    echo
    echo "\$ $*"
    "$@" || echo "(exit code $?)"
}

for image in samples/*.bin; do
    show "$bin/drvlens" "$image"
done
