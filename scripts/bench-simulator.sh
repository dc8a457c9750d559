# shellcheck shell=bash disable=SC2034,SC2154 # sim is for the caller; bin and work are its own
# The board simulator for the boardscout benchmarks (sourced); `bin` and `work` are the caller's.

# start_simulator OPTIONS...: the board simulator in the background, listening; its pid in sim.
# It ends by itself after ten idle minutes, should the benchmark end without stopping it.
start_simulator() {
    "$bin/boardsim" "$@" --idle-exit 600 >"$work/sim.out" &
    sim=$!
    for _ in $(seq 100); do
        grep -q listening "$work/sim.out" && break
        sleep 0.05
    done
    grep -q listening "$work/sim.out" || { echo "the board simulator did not start" >&2; exit 1; }
}
