#!/usr/bin/env bash
# Times drvlens --diff on two 16 MiB driver images beside one report on the newer image (the bound:
# twice the report's time). Pairs, each the first image and a copy changed as said:
#   same       - ladder-one in 16 MiB (one driver whose code runs through the whole file to 2,000
#                calls back into itself), an unchanged copy;
#   data-byte  - the same ladder, one zero byte in the middle of its code made 0x01: a change that
#                steers no step of the scan, so the old scan serves the new image too;
#   call       - the same ladder, one call's target moved by a byte: the new image is scanned
#                again, the worst case;
#   calls      - the eight call-chain drivers of bench-drvlens.sh in the first 64 KiB of a 16 MiB
#                file of zeros, one call of driver 3 changed: reading the files is most of the work.
# Prints the median wall time of the report and of the comparison (text), and their ratio.
# RUNS sets the runs per program and round (three rounds; default 5).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/ensure-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j 2 --target drvlens >/dev/null
drvlens=build/release/bin/drvlens
runs=${RUNS:-5}
size=$((16 << 20))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source scripts/bench-timing.sh

# put FILE OFFSET BYTE: overwrites one byte (BYTE in octal, as printf takes it).
put() {
    printf "\\$3" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}

perl scripts/bench-image.pl ladder-one "$work/ladder.bin" "$size"
perl scripts/bench-image.pl calls "$work/calls.bin" "$size"
cp "$work/ladder.bin" "$work/same.bin"
cp "$work/ladder.bin" "$work/data-byte.bin"
put "$work/data-byte.bin" $((size / 2)) 001
cp "$work/ladder.bin" "$work/call.bin"
put "$work/call.bin" $((size - 1 - 3 * 1000 + 1)) 001 # the low byte of rung 1000's target
cp "$work/calls.bin" "$work/calls-changed.bin"
put "$work/calls-changed.bin" $((3 * 8192 + 7 * 100 + 1)) 000

printf '%-10s %6s %14s %14s %11s\n' pair runs "report (us)" "--diff (us)" diff/report
for pair in same data-byte call calls; do
    old="$work/ladder.bin"
    new="$work/$pair.bin"
    if [[ $pair == calls ]]; then
        old="$work/calls.bin"
        new="$work/calls-changed.bin"
    fi
    "$drvlens" "$new" >"$work/out" || { echo "drvlens failed on $pair"; exit 1; }
    status=0
    "$drvlens" --diff "$old" "$new" >"$work/out" || status=$?
    expected=7
    [[ $pair == same ]] && expected=0
    [ "$status" = "$expected" ] || { echo "drvlens --diff on $pair: exit status $status"; exit 1; }
    rm -f "$work"/*.times
    # Alternate the two in rounds so that both see the same machine load.
    for round in 1 2 3; do
        time_runs "$work/report.times" "$runs" "$drvlens" "$new"
        time_runs "$work/diff.times" "$runs" "$drvlens" --diff "$old" "$new"
    done
    awk -v name="$pair" -v runs=$((3 * runs)) -v report="$(median "$work/report.times")" \
        -v diff="$(median "$work/diff.times")" 'BEGIN {
        printf "%-10s %6d %14.1f %14.1f %11.2f\n", name, runs, report, diff, diff / report }'
done
