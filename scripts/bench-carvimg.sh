#!/usr/bin/env bash
# Times carvimg against `tail -c +N` cutting the same driver image out of a 256 MiB memory image,
# run after run side by side, and prints the ratio of their median times (target: at most 1.2).
# RUNS=n sets the number of runs (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-5}

scripts/ensure-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j 2 --target carvimg >/dev/null
carvimg=$PWD/build/release/bin/carvimg

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
memory=$work/memory.img
head -c $((256 * 1024 * 1024)) /dev/urandom >"$memory"

page=10
start=$((0x$page * 4096 + 0xE000))

now_us() { echo "${EPOCHREALTIME/./}"; }

run_carvimg() { "$carvimg" "$memory" "$page" "$work/carvimg.bin"; }
run_tail() { tail -c +$((start + 1)) "$memory" >"$work/tail.bin"; }

# Microseconds that one run takes, from a fresh output file.
time_us() {
    rm -f "$work/carvimg.bin" "$work/tail.bin"
    local t0
    t0=$(now_us)
    "$@"
    echo $(($(now_us) - t0))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

cat "$memory" >/dev/null # into the page cache, so that neither side pays for the first read
run_carvimg
run_tail
cmp -s "$work/carvimg.bin" "$work/tail.bin" || { echo "outputs differ" >&2; exit 1; }

echo "256 MiB memory image, page $page (start offset $(printf '0x%X' "$start")), $runs runs"
printf '%-5s %12s %12s\n' run "carvimg ms" "tail ms"
carvimg_times=()
tail_times=()
for ((run = 1; run <= runs; run++)); do
    c=$(time_us run_carvimg)
    t=$(time_us run_tail)
    carvimg_times+=("$c")
    tail_times+=("$t")
    printf '%-5d %12.1f %12.1f\n' "$run" "$(awk "BEGIN { print $c / 1000 }")" \
        "$(awk "BEGIN { print $t / 1000 }")"
done

c_median=$(printf '%s\n' "${carvimg_times[@]}" | median)
t_median=$(printf '%s\n' "${tail_times[@]}" | median)
awk -v c="$c_median" -v t="$t_median" \
    'BEGIN { printf "median  carvimg %.1f ms, tail %.1f ms, ratio carvimg/tail %.2f\n", c / 1000, t / 1000, c / t }'
