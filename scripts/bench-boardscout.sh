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
# -apply (changing boards from a file): every board's name changed, one setting each, from an
# edited listing of -all -csv (all columns), 200 boards at the default rate and 1000 at -rate 2000.
# The runs alternate between two files, so that each run changes every board. Its floor: one
# discovery request (discovery ends once every listed board has answered), 3N reads, N set
# requests and N reads back at R requests a second, plus the 0.25 s wait before the reads back.
# -check (the fleet check): 4096 boards at -rate 2000, beside -all's row of the same fleet; it
# reads the fleet as -all does, so its floor is -all's and the row to read is the cost line after it
# (the check's median over -all's; at most 1.05 is the goal).
# The progress count: -all -json of 4096 boards at -rate 2000 with standard error on a terminal
# (script(1) gives it one), the count shown, beside the same with -q; the cost line gives the
# median with the count over the median without (1.00: it costs nothing to see).
# -ip (the seed's IP listing) for comparison: 2 s of discovery plus 1 s per board; with 50 boards
# the board list is full and discovery ends without its last second, just under the floor.
#
# Columns: the median time of the runs, the floor, their ratio, the boards listed complete (for
# -ip: addresses printed; for -apply: boards changed), the largest resident memory of a boardscout
# run, and the datagrams the namespace's UDP sockets dropped for want of receive buffer
# (RcvbufErrors: boardscout's and the simulator's together).
#
# Usage: scripts/bench-boardscout.sh [RUNS]   (RUNS per timed row, default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/release/bin
source scripts/bench-simulator.sh

rcvbuf_errors() {
    awk '/^Udp:/ { if (!n) { for (i = 1; i <= NF; i++) if ($i == "RcvbufErrors") c = i; n = 1 } else print $c }' /proc/net/snmp
}

# time_run OUT ARGS...: one timed run of boardscout; sets ms, rss and status.
time_run() {
    local out=$1
    shift
    status=0
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/rss" "$bin/boardscout" "$@" >"$out" 2>/dev/null || status=$?
    end=$(date +%s%N)
    ms=$(((end - start) / 1000000))
    rss=$(tail -1 "$work/rss")
}

if [ "${1:-}" = "--inside-apply" ]; then
    # Inside the namespace: $2 boards at -rate $3, $4 runs of -apply, alternating between the
    # listing with every name changed and the listing as it was. One line per run as below, with
    # the boards changed in the fourth column.
    boards=$2 rate=$3 runs=$4
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    start_simulator --boards "$boards"
    "$bin/boardscout" -all -csv -rate "$rate" >"$work/before.csv"
    sed -e 's/,board-\([0-9]*\),/,unit-\1,/' "$work/before.csv" >"$work/renamed.csv"
    for run in $(seq "$runs"); do
        file=$work/renamed.csv
        [ $((run % 2)) -eq 1 ] || file=$work/before.csv
        drops_before=$(rcvbuf_errors)
        time_run "$work/out" -apply "$file" -rate "$rate"
        changed=$(sed -n 's/^boards: \([0-9]*\) changed.*/\1/p' "$work/out")
        echo "$ms $rss $status ${changed:-0} $(($(rcvbuf_errors) - drops_before))"
    done
    kill "$sim"
    wait "$sim" 2>/dev/null || true
    exit 0
fi

if [ "${1:-}" = "--inside-terminal" ]; then
    # Inside the namespace: $2 boards at -rate $3, $4 pairs of runs of -all -json on a terminal,
    # the progress count shown, then with -q. One line per pair: the two times in milliseconds.
    boards=$2 rate=$3 runs=$4
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    start_simulator --boards "$boards"
    on_terminal() { # on_terminal ARGS...: the milliseconds of one run of boardscout ARGS
        local start
        start=$(date +%s%N)
        script -qec "$bin/boardscout $* >$work/out" /dev/null >/dev/null
        echo $((($(date +%s%N) - start) / 1000000))
    }
    for _ in $(seq "$runs"); do
        echo "$(on_terminal -all -json -rate "$rate") $(on_terminal -all -json -rate "$rate" -q)"
    done
    kill "$sim"
    wait "$sim" 2>/dev/null || true
    exit 0
fi

if [ "${1:-}" = "--inside" ]; then
    # Inside the namespace: one simulator with the options in $2, then $3 runs of boardscout with
    # the rest of the arguments. One line per run: milliseconds, max RSS in KB, exit status,
    # boards complete (-all -json) or addresses printed (-ip), receive buffer drops.
    sim_args=$2 runs=$3
    shift 3
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # shellcheck disable=SC2086 # the simulator's options are separate words
    start_simulator $sim_args
    for _ in $(seq "$runs"); do
        drops_before=$(rcvbuf_errors)
        time_run "$work/out" "$@"
        if [ "$1" = "-ip" ]; then
            complete=$(grep -c 'IP Address' "$work/out" || true)
        elif [ "$1" = "-check" ]; then
            complete=$(jq 'if .complete then .boards else 0 end' "$work/out")
        else
            complete=$(jq '[.boards[] | select(.complete)] | length' "$work/out")
        fi
        echo "$ms $rss $status $complete $(($(rcvbuf_errors) - drops_before))"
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
median_ms() {
    sort -n <<<"$1" | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

for pair in "200 200" "1000 2000" "4096 2000"; do
    read -r boards rate <<<"$pair"
    lines=$(inside "--boards $boards" "$runs" -all -json -rate "$rate")
    row "-all" "$boards" "$rate" 0% "$(fleet_floor "$boards" "$rate")" "$lines"
done
all_lines=$lines
check_lines=$(inside "--boards 4096" "$runs" -check -json -rate 2000)
row "-check" 4096 2000 0% "$(fleet_floor 4096 2000)" "$check_lines"
awk -v c="$(median_ms "$check_lines")" -v a="$(median_ms "$all_lines")" \
    'BEGIN { printf "    -check over -all at 4096 boards: %.3fx (%.3f s against %.3f s)\n", c / a, c / 1000, a / 1000 }'

progress_lines=$(scripts/netns-run "$PWD/scripts/bench-boardscout.sh" --inside-terminal 4096 2000 "$runs")
shown_ms=$(median_ms "$progress_lines")
quiet_ms=$(median_ms "$(awk '{ print $2 }' <<<"$progress_lines")")
awk -v s="$shown_ms" -v q="$quiet_ms" 'BEGIN {
    printf "    -all on a terminal, progress shown over -q at 4096 boards: %.3fx (%.3f s against %.3f s)\n",
        s / q, s / 1000, q / 1000 }'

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

for pair in "200 200" "1000 2000"; do
    read -r boards rate <<<"$pair"
    lines=$(scripts/netns-run "$PWD/scripts/bench-boardscout.sh" --inside-apply "$boards" "$rate" "$runs")
    floor=$(awk -v n="$boards" -v r="$rate" 'BEGIN { printf "%.3f", (1 + 5 * n) / r + 0.25 }')
    row "-apply" "$boards" "$rate" 0% "$floor" "$lines"
done

for boards in 10 50; do
    lines=$(inside "--boards $boards" "$runs" -ip)
    row "-ip (seed)" "$boards" - 0% "$((2 + boards))" "$lines"
done
