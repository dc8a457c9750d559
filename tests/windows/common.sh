# Shared by the Windows end-to-end tests (sourced): runs under Wine, comparisons, the verdict.
set -uo pipefail

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Text as the Windows programs write it: every LF preceded by CR.
to_crlf() {
    perl -pe 's/\n/\r\n/'
}

# Runs a Windows program in the tests' Wine prefix (WINE_RUN and WINE_PREFIX from the caller).
wine_exe() {
    "$WINE_RUN" --prefix "$WINE_PREFIX" "$@"
}

# expect_same LABEL EXPECTED_FILE ACTUAL_FILE
expect_same() {
    if ! cmp -s "$2" "$3"; then
        fail "$1: output differs"
        diff <(od -c "$2") <(od -c "$3") | head -20
    fi
}

# expect_code LABEL EXPECTED ACTUAL
expect_code() {
    [ "$2" = "$3" ] || fail "$1: exit status $3, expected $2"
}

# windows_process ROOT NAME: the process of the Windows program NAME among the descendants of the
# process ROOT (wine-run, wine, the preloader); the signals a console turns into Ctrl-C go there.
windows_process() {
    local pids=("$1") found=() pid child
    while [ ${#pids[@]} -gt 0 ]; do
        pid=${pids[0]}
        pids=("${pids[@]:1}")
        for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do
            pids+=("$child")
            tr '\0' ' ' </proc/"$child"/cmdline 2>/dev/null | grep -q -F "$2" && found+=("$child")
        done
    done
    [ ${#found[@]} -gt 0 ] && echo "${found[-1]}"
}

finish() {
    if [ "$failures" -gt 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "all checks passed"
    exit 0
}

# need_host_programs DIR NAME...: the Linux build that the comparisons use.
need_host_programs() {
    local dir=$1 name
    shift
    for name in "$@"; do
        if [ ! -x "$dir/$name" ]; then
            echo "FAIL: no Linux $name in $dir (scripts/test-windows.sh builds it:"
            echo "  cmake --preset release && cmake --build build/release --target $name)"
            exit 1
        fi
    done
}
