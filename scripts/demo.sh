#!/usr/bin/env bash
# Builds the kit and shows it at work on the bundled samples.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-deps.sh demo

# A build of its own without the tests, so the demo needs no GoogleTest; scripts/test.sh builds
# the tests in build/release.
echo "Building the four programs and the board simulator in build/demo (tests off)..."
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/demo -j "$(nproc)" --target drvlens carvimg wireload boardscout boardsim
bin=build/demo/bin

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

# boardscout against the board simulator's three default boards. Both run inside one private
# network namespace (scripts/netns-run) whose only interface is loopback, so the broadcasts never
# reach a real network.
boardscout_demo() {
    bin=$1
    said=$(mktemp)
    "$bin/boardsim" --idle-exit 60 >"$said" &
    sim=$!
    for _ in $(seq 50); do
        grep -q listening "$said" && break
        sleep 0.1
    done
    show "$bin/boardscout" -ip
    echo
    show "$bin/boardscout" -mac 00:90:c2:01:0b:0c
    kill "$sim"
    wait "$sim" 2>/dev/null || true
    rm -f "$said"
}
export -f boardscout_demo show
echo
echo "# boardscout against three simulated boards, in a private network namespace"
status=0
scripts/netns-run bash -c 'boardscout_demo "$1"' boardscout-demo "$bin" || status=$?
if [ "$status" -eq 77 ]; then
    echo "(boardscout demo skipped: no private network namespace can be made here)"
elif [ "$status" -ne 0 ]; then
    exit "$status"
fi

echo
echo "What next: try the programs in $bin (README.md; man -l man/drvlens.1 and the other pages),"
echo "or build and run every test with scripts/test.sh."
