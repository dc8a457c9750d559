#!/usr/bin/env bash
# Times boardscout against the board simulator and sets each time beside its floor. Every run
# happens inside a private network namespace (scripts/netns-run) with the simulator in it, so no
# datagram leaves it.
#
# -all (the fleet mode): the floor is its discovery (three rounds of 0.25, 0.5 and 1 s), plus 3N/R
# for the three read requests of N boards at R requests a second, plus the last wait for a reply
# (0.25 s). Rows:
#   - 200 boards at the default rate (200/s), and 1000 and 4096 boards at -rate 2000;
#   - 200 boards with 10% of the requests and 10% of the replies lost at random, one run per seed
#     (1 to 10), at the default retries (4) and with -retries 6: how many runs listed every board
#     complete;
#   - 200 boards that can each take only 300 requests a second (every board sees every request),
#     at the default rate and at -rate 2000: what the pacing is for.
# -ip (the seed's IP listing) for comparison: 2 s of discovery plus 1 s per board; with 50 boards
# the board list is full and discovery ends without its last second, just under the floor.
#
# Columns: the median time of the runs, the floor, their ratio, the boards listed complete (for
# -ip: addresses printed), the largest resident memory of a boardscout run, and the datagrams the
# namespace's UDP sockets dropped for want of receive buffer (RcvbufErrors: boardscout's and the
# simulator's together).
#
# Usage: scripts/bench-boardscout.sh [RUNS]   (RUNS per timed row, default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/release/bin

rcvbuf_errors() {
    awk '/^Udp:/ { if (!n) { for (i = 1; i <= NF; i++) if ($i == "RcvbufErrors") c = i; n = 1 } else print $c }' /proc/net/snmp
}

if [ "${1:-}" = "--inside" ]; then
    # Inside the namespace: one simulator with the options in $2, then $3 runs of boardscout with
    # the rest of the arguments. One line per run: milliseconds, max RSS in KB, exit status,
    # boards complete (-all -json) or addresses printed (-ip), receive buffer drops.
    sim_args=$2 runs=$3
    shift 3
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # shellcheck disable=SC2086 # the simulator's options are separate words
    "$bin/boardsim" $sim_args --idle-exit 120 >"$work/sim.out" &
    sim=$!
    for _ in $(seq 100); do
        grep -q listening "$work/sim.out" && break
        sleep 0.05
    done
    grep -q listening "$work/sim.out" || { echo "the board simulator did not start" >&2; exit 1; }
    for _ in $(seq "$runs"); do
        drops_before=$(rcvbuf_errors)
        start=$(date +%s%N)
        status=0
        /usr/bin/time -f %M -o "$work/rss" "$bin/boardscout" "$@" >"$work/out" 2>/dev/null || status=$?
        end=$(date +%s%N)
        if [ "$1" = "-ip" ]; then
            complete=$(grep -c 'IP Address' "$work/out" || true)
        else
            complete=$(jq '[.boards[] | select(.complete)] | length' "$work/out")
        fi
        echo "$(((end - start) / 1000000)) $(tail -1 "$work/rss") $status $complete $(($(rcvbuf_errors) - drops_before))"
    done
    kill "$sim"
    wait "$sim" 2>/dev/null || true
    exit 0
fi

runs=${1:-3}
scripts/ensure-deps.sh
command -v jq >/dev/null || { echo "bench-boardscout.sh needs jq"; exit 1; }
cmake --preset release >/dev/null
cmake --build --preset release -j 2 --target boardscout boardsim >/dev/null

inside() {
    scripts/netns-run "$PWD/scripts/bench-boardscout.sh" --inside "$@"
}

# row LABEL BOARDS RATE LOSS FLOOR LINES: one table row from the lines of `inside`.
row() {
    local label=$1 boards=$2 rate=$3 loss=$4 floor=$5 lines=$6
    sort -n <<<"$lines" | awk -v label="$label" -v b="$boards" -v r="$rate" -v loss="$loss" -v f="$floor" '
        { t[NR] = $1; if ($2 > rss) rss = $2; if ($4 < complete || NR == 1) complete = $4; drops += $5 }
        END {
            n = NR
            ms = t[int((n + 1) / 2)]
            printf "%-18s %6d %6s %5s %4d %9.3f %9.3f %6.2fx %9d %8.1f %6d\n",
                label, b, r, loss, n, ms / 1000, f, ms / 1000 / f, complete, rss / 1024, drops
        }'
}

fleet_floor() { # fleet_floor BOARDS RATE
    awk -v n="$1" -v r="$2" 'BEGIN { printf "%.3f", 1.75 + 3 * n / r + 0.25 }'
}

printf '%-18s %6s %6s %5s %4s %9s %9s %7s %9s %8s %6s\n' mode boards rate loss runs "time (s)" \
    "floor (s)" ratio complete "RSS (MB)" drops
for spec in "200 200" "1000 2000" "4096 2000"; do
    read -r boards rate <<<"$spec"
    lines=$(inside "--boards $boards" "$runs" -all -json -rate "$rate")
    row "-all" "$boards" "$rate" 0% "$(fleet_floor "$boards" "$rate")" "$lines"
done

# Random loss: one run per seed; the row counts the runs that listed all 200 boards complete.
for retries in 4 6; do
    lines=
    for seed in $(seq 10); do
        lines+=$(inside "--boards 200 --drop-requests 10 --drop-replies 10 --seed $seed" 1 \
            -all -json -retries "$retries")$'\n'
    done
    whole=$(awk '$4 == 200' <<<"${lines%$'\n'}" | wc -l)
    row "-all -retries $retries" 200 200 10% "$(fleet_floor 200 200)" "${lines%$'\n'}"
    echo "    runs with all 200 boards complete: $whole of 10"
done

for rate in 200 2000; do
    lines=$(inside "--boards 200 --fault slow=300" 1 -all -json -rate "$rate")
    row "-all, slow boards" 200 "$rate" 0% "$(fleet_floor 200 "$rate")" "$lines"
done

for boards in 10 50; do
    lines=$(inside "--boards $boards" "$runs" -ip)
    row "-ip (seed)" "$boards" - 0% "$((2 + boards))" "$lines"
done
