#!/usr/bin/env bash
# Times carvimg -find on a 16 MiB memory image beside one drvlens report and beside the search it
# replaces: a loop over the 256 pages that cuts each one out with carvimg and runs drvlens on it.
# The memory image is random bytes with the sample's driver image at page 0x10 and a copy at
# page 0x2a. Prints the median wall time of each (RUNS runs, default 20; the loop runs once) and
# the ratios -find / one report and loop / -find. Target: -find under one second.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-20}

scripts/ensure-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j 2 --target carvimg drvlens >/dev/null
bin=$PWD/build/release/bin

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
memory=$work/memory.img
head -c $((16 * 1024 * 1024)) /dev/urandom >"$memory"
"$bin/carvimg" samples/memory/board-memory.img 10 "$work/driver.bin"
for page in 10 2a; do
    dd if="$work/driver.bin" of="$memory" bs=1 seek=$((0x$page * 4096 + 0xE000)) conv=notrunc status=none
done
found=$("$bin/carvimg" -find "$memory")
[ "$(cut -d: -f1 <<<"$found" | tr '\n' ' ')" = "10 2a " ] || { echo "-find found: $found" >&2; exit 1; }

now_us() { echo "${EPOCHREALTIME/./}"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
time_us() {
    local t0
    t0=$(now_us)
    "$@" >/dev/null 2>&1 || true
    echo $(($(now_us) - t0))
}

run_find() { "$bin/carvimg" -find "$memory"; }
run_report() { "$bin/drvlens" "$work/driver.bin"; }
run_loop() {
    for ((page = 0; page < 256; page++)); do
        hex=$(printf '%02x' "$page")
        "$bin/carvimg" "$memory" "$hex" "$work/page.bin" 2>/dev/null &&
            "$bin/drvlens" "$work/page.bin" >/dev/null && echo "$hex"
    done
}

cat "$memory" >/dev/null # into the page cache
find_times=()
report_times=()
for ((run = 1; run <= runs; run++)); do
    find_times+=("$(time_us run_find)")
    report_times+=("$(time_us run_report)")
done
loop_us=$(time_us run_loop)
f=$(printf '%s\n' "${find_times[@]}" | median)
r=$(printf '%s\n' "${report_times[@]}" | median)
echo "16 MiB memory image, tables at pages 10 and 2a, $runs runs"
awk -v f="$f" -v r="$r" -v l="$loop_us" 'BEGIN {
    printf "carvimg -find     %9.1f ms\n", f / 1000
    printf "one drvlens report %8.1f ms\n", r / 1000
    printf "256-page loop     %9.1f ms (carvimg and drvlens per page, once)\n", l / 1000
    printf "ratio -find / report %.2f, loop / -find %.0f\n", f / r, l / f
}'
