#!/usr/bin/env bash
# Times drvlens against xxd and cat, side by side, on four generated driver images:
#   calls.bin     - 64 KiB, eight drivers, each a chain of some 1,170 functions that all call the
#                   next one twice (2^1170 call paths), listed function by function;
#   gaps.bin      - 64 KiB, eight drivers, each with one function at either end of its 8 KB
#                   window, so the report is almost all gap dump;
#   ladder.bin    - 64 KiB, eight call ladders: every driver's code runs from its window through
#                   zeros to 2,000 CALLs at the end of the file, aimed at 0xE0A6, 0xE0A9, ... back
#                   in the code that is still being scanned, and a RET that ends the file; each
#                   callee runs through the rest of the file again before it meets the next rung;
#   ladder-1m.bin - the same ladder as one driver in 1 MiB.
# xxd reads and prints the same file in hex: the floor for a program that reads the image and
# prints it; cat only copies it. Prints the median wall time of one run of each, the text report
# and the JSON report (drvlens --json), the ratio text / xxd (target: 1.5 or below) and the ratio
# JSON / text (target: 1.5 or below). RUNS sets the number of runs per program and 64 KiB image
# (default 300); the 1 MiB image gets a tenth of them.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v xxd >/dev/null 2>&1; then
    echo "xxd is needed for the comparison: apt-get install xxd"
    exit 1
fi
scripts/ensure-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j 2 --target drvlens >/dev/null
drvlens=build/release/bin/drvlens
runs=${RUNS:-300}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

generate() {
    if [[ $1 == ladder-1m ]]; then
        perl scripts/bench-image.pl ladder-one "$2" $((1 << 20))
    else
        perl scripts/bench-image.pl "$1" "$2"
    fi
}

source scripts/bench-timing.sh

printf '%-14s %6s %12s %12s %12s %12s %9s %9s\n' image runs "text (us)" "json (us)" "xxd (us)" \
    "cat (us)" text/xxd json/text
for kind in calls gaps ladder ladder-1m; do
    image="$work/$kind.bin"
    generate "$kind" "$image"
    "$drvlens" "$image" >"$work/out" || { echo "drvlens failed on $kind.bin"; exit 1; }
    "$drvlens" --json "$image" >"$work/out" || { echo "drvlens --json failed on $kind.bin"; exit 1; }
    count=$runs
    if [[ $kind == ladder-1m ]]; then
        count=$(((runs + 9) / 10))
    fi
    # Alternate the programs in rounds so that all see the same machine load.
    rm -f "$work"/*.times
    for round in 1 2 3; do
        time_runs "$work/text.times" "$count" "$drvlens" "$image"
        time_runs "$work/json.times" "$count" "$drvlens" --json "$image"
        time_runs "$work/xxd.times" "$count" xxd "$image"
        time_runs "$work/cat.times" "$count" cat "$image"
    done
    awk -v name="$kind.bin" -v runs=$((3 * count)) -v text="$(median "$work/text.times")" \
        -v json="$(median "$work/json.times")" -v xxd="$(median "$work/xxd.times")" \
        -v copy="$(median "$work/cat.times")" 'BEGIN {
        printf "%-14s %6d %12.1f %12.1f %12.1f %12.1f %9.2f %9.2f\n", name, runs, text, json, xxd,
        copy, text / xxd, json / text }'
done
