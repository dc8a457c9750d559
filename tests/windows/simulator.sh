# Shared by the Windows end-to-end tests of boardscout (sourced after common.sh): the Linux board
# simulator, and one run of each program against a fresh one. Callers set win_bin, host_bin and
# netns_prefix, then call enter_work_folder.

# enter_work_folder WORK: the Linux programs are there, WORK is made empty and entered, and this
# runs inside a private network namespace (else status 77: skipped).
enter_work_folder() {
    need_host_programs "$host_bin" boardscout boardsim
    rm -rf "$1" && mkdir -p "$1"
    cd "$1" || exit 1
    [ -n "${BOARDSCOUT_NETNS:-}" ] && [ "$BOARDSCOUT_NETNS" = "$(readlink /proc/self/ns/net)" ] || {
        echo "not inside a private network namespace: run through scripts/netns-run"
        exit 77
    }
}

sim_pid=
sim_start() { # sim_start LOG [SIMULATOR OPTION...]
    local log=$1
    shift
    : >sim.out
    "$host_bin/boardsim" --log "$log" --idle-exit 120 "$@" >sim.out 2>sim.err &
    sim_pid=$!
    for _ in $(seq 100); do
        [ -s sim.out ] && return 0
        sleep 0.05
    done
    fail "the board simulator did not start: $(cat sim.err)"
    return 1
}
sim_stop() {
    [ -z "$sim_pid" ] || { kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; }
    sim_pid=
}
trap sim_stop EXIT

# wine_boardscout SECONDS ARGS...: boardscout.exe under Wine, in the prefix made for private
# namespaces, stopped after SECONDS.
wine_boardscout() {
    local seconds=$1
    shift
    timeout "$seconds" "$WINE_RUN" --netns-only --prefix "$netns_prefix" "$win_bin/boardscout.exe" "$@"
}

# Datagrams the simulator received of the given type pattern: type and bytes, one per line.
received() { # received LOG TYPE_PATTERN
    grep -E "^recv from=127\.0\.0\.1:[0-9]+ len=96 type=$2 " "$1" | sed 's/.* type=//'
}

# same_sets LABEL EXPECTED_COUNT: both programs sent the same set requests, byte for byte, and as many.
same_sets() {
    received linux.log '[A-Z_]+_SET_PKT' >linux.sets
    received win.log '[A-Z_]+_SET_PKT' >win.sets
    expect_same "$1: set requests sent" linux.sets win.sets
    [ "$(wc -l <win.sets)" -eq "$2" ] || fail "$1: $(wc -l <win.sets) set requests, expected $2"
}

# Simulator options of the runs below (boards, faults); none: the three default boards.
boards=()

# compare LABEL FORM INPUT ARGS...: the Linux and the Windows program, each against a fresh
# simulator with the options in `boards` and INPUT on standard input, must write the same: standard
# output as it is (FORM bytes: CSV, JSON) or with CR LF line ends (FORM text), standard error with
# CR LF. Leaves linux.out, win.out, linux.log, win.log and the statuses in code_linux and code_win.
compare() {
    local label=$1 form=$2 input=$3
    shift 3
    code_linux=0 code_win=0
    sim_start linux.log "${boards[@]}" || return
    printf '%s' "$input" | timeout 120 "$host_bin/boardscout" "$@" >linux.out 2>linux.err ||
        code_linux=$?
    sim_stop
    sim_start win.log "${boards[@]}" || return
    printf '%s' "$input" | wine_boardscout 180 "$@" >win.out 2>win.err.all || code_win=$?
    sim_stop
    grep -v -e '^wine: ' win.err.all >win.err || true
    if [ "$form" = text ]; then
        to_crlf <linux.out >expected.out
    else
        cp linux.out expected.out
    fi
    expect_same "$label" expected.out win.out
    to_crlf <linux.err >expected.err
    expect_same "$label: standard error" expected.err win.err
    expect_code "$label" "$code_linux" "$code_win"
    echo "checked: $label (exit $code_win)"
}
