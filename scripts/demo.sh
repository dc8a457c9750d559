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

# carvimg cuts the driver image out of a board's full memory image (page 0x10), and drvlens reads it.
carved=$(mktemp -d)
show "$bin/carvimg" samples/memory/board-memory.img 10 "$carved/driver-image.bin"
show "$bin/drvlens" "$carved/driver-image.bin"
rm -rf "$carved"
