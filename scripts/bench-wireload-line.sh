#!/usr/bin/env bash
# Times a production line of 8 ports (-j 8) against one port, each loader the stand-in loader
# taking 2 s, run after run side by side, and prints the ratio of their median times (target: at
# most 1.25). The floor is the loader's own 2 s. RUNS=n sets the number of runs (default 3),
# SLEEP=s the loader's time (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-3}
sleep_s=${SLEEP:-2}

cmake --preset release >/dev/null
cmake --build --preset release -j 2 --target wireload >/dev/null
wireload=$PWD/build/release/bin/wireload
loader="STAND_IN_LOADER_SLEEP=$sleep_s $PWD/wireload/tests/stand_in_loader.sh"
image=$PWD/samples/example.bin

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now_us() { echo "${EPOCHREALTIME/./}"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# line PORTS...: one production line, each port at 115200 baud; the results must all be ok.
line() {
    local args=() port
    for port in "$@"; do args+=(-s "$port:115200"); done
    "$wireload" "${args[@]}" -usb- -vp+ -j 8 -json -log "$work" "$loader" "$image" >"$work/results" ||
        { echo "a port failed:" >&2; cat "$work/results" >&2; exit 1; }
}

time_us() {
    local t0
    t0=$(now_us)
    "$@"
    echo $(($(now_us) - t0))
}

echo "stand-in loader taking ${sleep_s} s, $runs runs"
printf '%-5s %12s %12s\n' run "1 port ms" "8 ports ms"
one_times=()
eight_times=()
for ((run = 1; run <= runs; run++)); do
    o=$(time_us line 1)
    e=$(time_us line 1 2 3 4 5 6 7 8)
    one_times+=("$o")
    eight_times+=("$e")
    printf '%-5d %12.1f %12.1f\n' "$run" "$(awk "BEGIN { print $o / 1000 }")" \
        "$(awk "BEGIN { print $e / 1000 }")"
done

o_median=$(printf '%s\n' "${one_times[@]}" | median)
e_median=$(printf '%s\n' "${eight_times[@]}" | median)
awk -v o="$o_median" -v e="$e_median" -v s="$sleep_s" \
    'BEGIN { printf "median  1 port %.1f ms, 8 ports %.1f ms, ratio 8/1 %.3f; floor %d ms, 1 port/floor %.3f\n", o / 1000, e / 1000, e / o, s * 1000, o / (s * 1000000) }'
