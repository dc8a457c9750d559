#!/usr/bin/env bash
# Times `boardscout -ip` against 1, 10 and 50 simulated boards and sets each time beside the
# protocol's own floor: 2 s of discovery (1 s for the answers to gather, 1 s of silence that ends
# the scan) plus 1 s of fixed wait per board's address query. With 50 boards the board list is full
# at the 50th reply and discovery ends without its last second of silence, so that run comes in
# just under the floor. Every run happens inside a private network namespace (scripts/netns-run)
# with the board simulator in it, so no datagram leaves it.
#
# Usage: scripts/bench-boardscout.sh [RUNS]   (RUNS per board count, default 3; the median counts)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/release/bin

if [ "${1:-}" = "--inside" ]; then
    # Inside the namespace: one simulator with $2 boards, then $3 timed runs; prints one line of
    # milliseconds per run.
    boards=$2 runs=$3
    said=$(mktemp)
    trap 'rm -f "$said"' EXIT
    "$bin/boardsim" --boards "$boards" --idle-exit 120 >"$said" &
    sim=$!
    for _ in $(seq 50); do
        grep -q listening "$said" && break
        sleep 0.1
    done
    grep -q listening "$said" || { echo "the board simulator did not start" >&2; exit 1; }
    for _ in $(seq "$runs"); do
        start=$(date +%s%N)
        "$bin/boardscout" -ip >/dev/null || true
        end=$(date +%s%N)
        echo $(((end - start) / 1000000))
    done
    kill "$sim"
    wait "$sim" 2>/dev/null || true
    exit 0
fi

runs=${1:-3}
scripts/ensure-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j 2 --target boardscout boardsim >/dev/null

printf '%6s  %4s  %12s  %9s  %7s\n' boards runs "measured (s)" "floor (s)" ratio
for boards in 1 10 50; do
    times=$(scripts/netns-run "$PWD/scripts/bench-boardscout.sh" --inside "$boards" "$runs")
    median_ms=$(printf '%s\n' $times | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')
    floor=$((2 + boards))
    awk -v b="$boards" -v r="$runs" -v ms="$median_ms" -v f="$floor" \
        'BEGIN { printf "%6d  %4d  %12.3f  %9d  %6.3fx\n", b, r, ms / 1000, f, ms / 1000 / f }'
done
