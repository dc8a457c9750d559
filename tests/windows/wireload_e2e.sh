#!/usr/bin/env bash
# wireload_e2e.sh WIN_BIN HOST_BIN WORK_DIR
# wireload.exe under Wine: the usage line, the end of input and the missing console as on Linux
# (CR LF line ends); then a whole dialogue typed on Wine's console, driven from a pseudo-terminal
# (util-linux script): numbers as lines, the two answers as single key presses, and the loader
# started through cmd /c with exactly the loader command line.
source "$(dirname "$0")/common.sh"
win_bin=$1 host_bin=$2 work=$3
need_host_programs "$host_bin" wireload
rm -rf "$work" && mkdir -p "$work"
cd "$work"

# same_as_linux LABEL STDIN_TEXT ARGS...: no terminal on either side (standard input is a pipe).
same_as_linux() {
    local label=$1 input=$2 code_win=0 code_linux=0
    shift 2
    printf '%s' "$input" | setsid -w "$host_bin/wireload" "$@" >linux.out 2>/dev/null || code_linux=$?
    printf '%s' "$input" | setsid -w "$WINE_RUN" --prefix "$WINE_PREFIX" "$win_bin/wireload.exe" "$@" \
        >win.out 2>win.err || code_win=$?
    to_crlf <linux.out >expected.out
    expect_same "$label" expected.out win.out
    expect_code "$label" "$code_linux" "$code_win"
    echo "checked: $label (exit $code_win)"
}

# The loader: a batch file that records the arguments cmd hands it.
printf '@echo %%*> "%%~dp0record.txt"\r\n@echo loader ran\r\n' >loader.bat

same_as_linux "usage" "" loader.bat
same_as_linux "end of input at the first number" "" loader.bat drivers.bin
same_as_linux "end of input at the second number" $'0\n1\n' loader.bat drivers.bin
same_as_linux "no console for the key reads" $'1\n115200\n' loader.bat drivers.bin
[ ! -e record.txt ] || fail "the loader ran without the key answers"

# A session on Wine's console. Wine draws the screen with cursor moves instead of blanks, so the
# prompts are matched with their blanks removed.
screen_text() {
    sed 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/[ \r]//g' console.log
}
wait_for() { # wait_for TEXT COUNT: until TEXT is on the screen COUNT times
    for _ in $(seq 300); do
        [ "$(screen_text | grep -o -F -- "$1" | wc -l)" -ge "$2" ] && return 0
        sleep 0.1
    done
    fail "console session: no \"$1\" (${2}x) on the screen"
    return 1
}

# console_session STEP...: wireload.exe on Wine's console; each step is "TEXT COUNT" to wait until
# TEXT is on the screen COUNT times, or "send:KEYS". Leaves the exit status in session_code.
console_session() {
    local step
    rm -f record.txt console.log
    coproc console {
        exec script -qfec "'$WINE_RUN' --prefix '$WINE_PREFIX' '$win_bin/wireload.exe' loader.bat drivers.bin" \
            console.log >/dev/null 2>console.err
    }
    # Bash forgets the coprocess's names once it has ended.
    local console_in=${console[1]} console_pid=$console_PID
    for step in "$@"; do
        case $step in
            send:*) printf '%s' "${step#send:}" >&"$console_in" ;;
            *) wait_for "${step% *}" "${step##* }" || break ;;
        esac
    done
    exec {console_in}>&-
    session_code=0
    wait "$console_pid" || session_code=$?
}

console_session 'Comportnumber(e.g.1): 1' $'send:0\r' 'Comportnumber(e.g.1): 2' $'send:1\r' \
    'baudrate(e.g.115200): 1' $'send:115200\r' 'beingused?(Y/N): 1' 'send:x' \
    'beingused?(Y/N): 2' 'send:n' 'coldbootstage?(Y/N): 1' 'send:y' 'loaderran 1'
expect_code "console session" 0 "$session_code"
for echoed in 'beingused?(Y/N):X' 'beingused?(Y/N):N' 'coldbootstage?(Y/N):Y'; do
    screen_text | grep -q -F -- "$echoed" || fail "console session: key not echoed: $echoed"
done
if [ -e record.txt ]; then
    [ "$(tr -d '\r' <record.txt)" = "drivers.bin -v -usb- -vp+ -s 1:115200" ] ||
        fail "console session: the loader got [$(tr -d '\r' <record.txt)]"
else
    fail "console session: the loader did not run"
fi
echo "checked: console session"
finish
