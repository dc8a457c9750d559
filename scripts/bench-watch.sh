#!/usr/bin/env bash
# Measures boardscout -watch against the board simulator, inside a private network namespace
# (scripts/netns-run) so that no datagram leaves it:
#   - round time: the median "seconds" of the watch's round lines beside the median time of
#     -all on the same fleet (200 boards, default rate), and their ratio (the aim: at most 1.1);
#   - idle CPU: 200 boards, -interval 10, for 60 s: the process's CPU time as a share of the wall
#     time (the aim: under 2%), and the CPU time spent between two rounds, per idle minute;
#   - memory: the resident size after 100 and after 1000 rounds (-mac, -interval 0.1);
#   - with "soak": 200 boards at 10% loss each way, default retries, for 200 rounds, with a
#     change planted every 20 rounds or so: changes reported, false alarms (anything else).
#
# Usage: scripts/bench-watch.sh [RUNS] [soak]   (RUNS: -all runs and watch rounds, default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/release/bin
source scripts/bench-simulator.sh

cpu_ticks() { # cpu_ticks PID: user + system clock ticks
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

rss_kib() {
    awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"
}

rounds_in() { grep -c '"event": "round"' "$1" || true; }

wait_rounds() { # wait_rounds FILE N: until the watch has written N round lines
    while [ "$(rounds_in "$1")" -lt "$2" ]; do sleep 0.05; done
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

if [ "${1:-}" = "--inside" ]; then
    runs=$2 soak=$3
    work=$(mktemp -d)
    trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
    start_simulator --boards 200

    for _ in $(seq "$runs"); do
        start=$(date +%s%N)
        "$bin/boardscout" -all -json >/dev/null 2>&1 || true
        end=$(date +%s%N)
        echo "$(((end - start) / 1000000))" >>"$work/all.ms"
    done
    all_s=$(median <"$work/all.ms" | awk '{ printf "%.3f", $1 / 1000 }')
    "$bin/boardscout" -watch -json -interval 0.1 >"$work/rounds.jsonl" 2>/dev/null &
    watch=$!
    wait_rounds "$work/rounds.jsonl" "$runs"
    kill -INT "$watch"
    wait "$watch" || true
    round_s=$(jq -r 'select(.event == "round") | .seconds' "$work/rounds.jsonl" | median)
    printf 'round time, 200 boards: -all %.3f s, -watch round %.3f s, ratio %.2f\n' \
        "$all_s" "$round_s" "$(awk -v a="$all_s" -v w="$round_s" 'BEGIN { print w / a }')"

    hz=$(getconf CLK_TCK)
    "$bin/boardscout" -watch -json -interval 10 >"$work/idle.jsonl" 2>/dev/null &
    watch=$!
    start=$(date +%s%N)
    ticks0=$(cpu_ticks "$watch")
    wait_rounds "$work/idle.jsonl" 1
    idle0=$(cpu_ticks "$watch") idle_start=$(date +%s%N)
    sleep 5 # well inside the first pause: rounds take about 3 s
    idle1=$(cpu_ticks "$watch") idle_end=$(date +%s%N)
    sleep 55
    ticks1=$(cpu_ticks "$watch") end=$(date +%s%N)
    kill -TERM "$watch"
    wait "$watch" || true
    awk -v t="$((ticks1 - ticks0))" -v hz="$hz" -v ns="$((end - start))" -v it="$((idle1 - idle0))" \
        -v ins="$((idle_end - idle_start))" 'BEGIN {
        printf "CPU over 60 s at -interval 10, 200 boards: %.2f s, %.2f%% of the wall time\n", t / hz, 100 * t / hz / (ns / 1e9)
        printf "CPU between rounds: %.1f ms per idle minute (clock tick %d ms)\n", 1000 * it / hz * 60 / (ins / 1e9), 1000 / hz
    }'

    "$bin/boardscout" -watch -json -interval 0.1 -mac 020000000001 >"$work/mem.jsonl" 2>/dev/null &
    watch=$!
    wait_rounds "$work/mem.jsonl" 100
    rss100=$(rss_kib "$watch")
    wait_rounds "$work/mem.jsonl" 1000
    rss1000=$(rss_kib "$watch")
    kill -INT "$watch"
    wait "$watch" || true
    echo "resident size: $rss100 KiB after 100 rounds, $rss1000 KiB after 1000 rounds"
    kill "$sim"
    wait "$sim" 2>/dev/null || true

    if [ "$soak" = soak ]; then
        : >"$work/schedule"
        planted=0
        for step in $(seq 60 60 3000); do
            board=$((step / 15))
            echo "$step set $board name=planted-$board" >>"$work/schedule"
            planted=$((planted + 1))
        done
        start_simulator --boards 200 --drop-requests 10 --drop-replies 10 --seed 11 \
            --schedule "$work/schedule" --log "$work/soak.log"
        "$bin/boardscout" -watch -interval 0.1 -json >"$work/soak.jsonl" 2>/dev/null &
        watch=$!
        wait_rounds "$work/soak.jsonl" 200
        kill -INT "$watch"
        wait "$watch" || true
        kill "$sim"
        changed=$(jq -r 'select(.event == "changed") | "\(.mac) \(.field) \(.new)"' "$work/soak.jsonl")
        reported=$(grep -c ' name planted-' <<<"$changed" || true)
        false_alarms=$(jq -r 'select(.event == "disappeared" or (.event == "appeared" and .time != "'"$(jq -r 'select(.event == "round") | .time' "$work/soak.jsonl" | head -1)"'"))' "$work/soak.jsonl" | wc -l)
        other=$(grep -vc ' name planted-' <<<"$changed" || true)
        seconds=$(jq -s '[.[] | select(.event == "round") | .seconds] | add' "$work/soak.jsonl")
        incomplete=$(jq -s '[.[] | select(.event == "round" and .complete == false)] | length' "$work/soak.jsonl")
        echo "soak, 200 boards at 10% loss each way, 200 rounds ($seconds s of reading):"
        echo "    planted changes made in that time: $(grep -c '^note schedule:' "$work/soak.log") (of $planted in the schedule, one a minute)"
        echo "    planted changes reported: $reported (each once: $(grep ' name planted-' <<<"$changed" | sort | uniq -d | wc -l) twice)"
        echo "    false changes: $other, false disappearances or late appearances: $false_alarms"
        echo "    rounds not complete (a reply lost after every retry): $incomplete of 200"
    fi
    exit 0
fi

runs=${1:-5}
soak=${2:-}
command -v jq >/dev/null || { echo "bench-watch.sh needs jq"; exit 1; }
cmake --preset release >/dev/null
cmake --build --preset release -j 2 --target boardscout boardsim >/dev/null
scripts/netns-run "$PWD/scripts/bench-watch.sh" --inside "$runs" "$soak"
