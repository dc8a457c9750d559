#!/usr/bin/env bash
# wireload_e2e.sh WIN_BIN HOST_BIN WORK_DIR SLEEPER_EXE SOURCE_DIR
# wireload.exe under Wine: the usage line, the end of input, the missing console and the dry run
# as on Linux (CR LF line ends); the answering options with no console at all; then dialogues
# typed on Wine's console, driven from a pseudo-terminal (util-linux script): numbers as lines,
# the two answers as single key presses, and the loader started through cmd /c with exactly the
# loader command line. Then production lines: several ports at once, each loader a batch file that
# runs SLEEPER_EXE, in a job object of its own; CR LF logs; Ctrl-C on the console stops them all.
source "$(dirname "$0")/common.sh"
win_bin=$1 host_bin=$2 work=$3 sleeper=$4 source_dir=$5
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
# expect_record LABEL EXPECTED: the loader ran and got EXPECTED as its arguments.
expect_record() {
    if [ ! -e record.txt ]; then
        fail "$1: the loader did not run"
    elif [ "$(tr -d '\r' <record.txt)" != "$2" ]; then
        fail "$1: the loader got [$(tr -d '\r' <record.txt)]"
    fi
}

same_as_linux "usage" "" loader.bat
same_as_linux "end of input at the first number" "" loader.bat drivers.bin
same_as_linux "end of input at the second number" $'0\n1\n' loader.bat drivers.bin
same_as_linux "no console for the key reads" $'1\n115200\n' loader.bat drivers.bin
[ ! -e record.txt ] || fail "the loader ran without the key answers"
set -f # the malformed options are split on blanks, never matched against file names
for malformed in "-s 115200" "-s 0:9600" "-s 1:x" "-usb" "-vp*" "-q"; do
    # shellcheck disable=SC2086 # an option and its value, split on purpose
    same_as_linux "usage: $malformed" $'1\n115200\n' $malformed loader.bat drivers.bin
done
set +f
same_as_linux "usage: a loader beginning with - without --" "" -usb- -loader.bat drivers.bin
same_as_linux "dry run, all four answered" "" -s 007:+9600 -usb+ -n -vp- loader.bat drivers.bin
same_as_linux "dry run, numbers from a pipe" $'0\n3\n57600\n' -n -usb- -vp+ loader.bat drivers.bin
same_as_linux "converter question left, no console" "" -s 1:115200 -vp+ loader.bat drivers.bin
[ ! -e record.txt ] || fail "the loader ran on a dry run or without the key answers"

# no_console LABEL STDIN_FILE EXPECTED_RECORD ARGS...: wireload.exe with no console at all, the
# loader run; its output is Linux's dry run with the loader's line in place of the command line.
no_console() {
    local label=$1 input=$2 expected_record=$3 code=0
    shift 3
    rm -f record.txt
    setsid -w "$WINE_RUN" --prefix "$WINE_PREFIX" "$win_bin/wireload.exe" "$@" <"$input" \
        >win.out 2>win.err || code=$?
    expect_code "$label" 0 "$code"
    setsid -w "$host_bin/wireload" -n "$@" <"$input" 2>/dev/null | sed '$d' >linux.out
    { to_crlf <linux.out; printf 'loader ran\r\n'; } >expected.out
    expect_same "$label" expected.out win.out
    expect_record "$label" "$expected_record"
    echo "checked: $label (exit $code)"
}
printf '3\n57600\n' >numbers.txt
no_console "all four answered, no console input" /dev/null "drivers.bin -v -usb- -vp+ -s 1:115200" \
    -s 1:115200 -usb- -vp+ loader.bat drivers.bin
no_console "key answers given, numbers from a file" numbers.txt \
    "drivers.bin -v -usb+ -vp- -s 3:57600" -vp- -usb+ loader.bat drivers.bin
cp loader.bat ./-loader.bat
no_console "-- before a loader beginning with -" /dev/null "drivers.bin -v -usb- -vp- -s 2:9600" \
    -s 2:9600 -usb- -vp- -- -loader.bat drivers.bin

# The dry run's line is what cmd gets: the loader sees the rest of it as its arguments.
rm -f record.txt
dry=$(setsid -w "$WINE_RUN" --prefix "$WINE_PREFIX" "$win_bin/wireload.exe" -n -s 1:115200 -usb- -vp+ \
    loader.bat "my drivers.bin" </dev/null 2>/dev/null | tail -n 1 | tr -d '\r')
[ "$dry" = 'loader.bat "my drivers.bin" -v -usb- -vp+ -s 1:115200' ] || fail "dry run printed [$dry]"
[ ! -e record.txt ] || fail "the loader ran on a dry run"
setsid -w "$WINE_RUN" --prefix "$WINE_PREFIX" "$win_bin/wireload.exe" -s 1:115200 -usb- -vp+ \
    loader.bat "my drivers.bin" </dev/null >/dev/null 2>&1
expect_record "real run after the dry run" "${dry#loader.bat }"
echo "checked: dry run line and real run"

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

# console_session STEP...: wireload.exe on Wine's console, with the options in session_options
# before its two arguments; each step is "TEXT COUNT" to wait until TEXT is on the screen COUNT
# times, or "send:KEYS". Leaves the exit status in session_code.
session_options=
console_session() {
    local step
    rm -f record.txt console.log
    coproc console {
        exec script -qfec "'$WINE_RUN' --prefix '$WINE_PREFIX' '$win_bin/wireload.exe' $session_options loader.bat drivers.bin" \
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
expect_record "console session" "drivers.bin -v -usb- -vp+ -s 1:115200"
echo "checked: console session"

# Options answer some questions; the converter key is still pressed on the console.
session_options="-vp- -s 4:38400"
console_session 'beingused?(Y/N): 1' 'send:y' 'loaderran 1'
expect_code "console session with options" 0 "$session_code"
for shown in 'Comportnumber(e.g.1):4' 'baudrate(e.g.115200):38400' 'beingused?(Y/N):Y' \
    'coldbootstage?(Y/N):N'; do
    screen_text | grep -q -F -- "$shown" || fail "console session with options: no $shown"
done
expect_record "console session with options" "drivers.bin -v -usb+ -vp- -s 4:38400"
echo "checked: console session with options"

# Production lines. Port 3's loader fails with status 5; each prints two lines around its sleep.
cp "$sleeper" "$source_dir/samples/example.bin" .
line_loader() { # line_loader FILE MILLISECONDS
    printf '@echo port %%6 start\r\n@"%%~dp0%s" %s\r\n@if "%%6"=="3:9600" exit /b 5\r\n@echo port %%6 done\r\n' \
        "$(basename "$sleeper")" "$2" >"$1"
}
line_loader line.bat 500
rm -rf logs && mkdir logs
code=0
setsid -w "$WINE_RUN" --prefix "$WINE_PREFIX" "$win_bin/wireload.exe" -s 1:9600 -s 2:9600 -s 3:9600 \
    -s 4:9600 -usb- -vp+ -log logs line.bat example.bin </dev/null >line.out 2>line.err || code=$?
expect_code "production line" 3 "$code"
sed 's/, [0-9]*\.[0-9] s\r$/, N s\r/' line.out >line.shown
printf '%s\n' "port 1: ok (status 0), 1 attempt, N s" "port 2: ok (status 0), 1 attempt, N s" \
    "port 3: failed (status 5), 1 attempt, N s" "port 4: ok (status 0), 1 attempt, N s" \
    "4 ports: 3 ok, 1 failed" | to_crlf >line.expected
expect_same "production line results" line.expected line.shown
for port in 1 2 4; do
    printf 'port %s:9600 start\r\nport %s:9600 done\r\n' $port $port >log.expected
    expect_same "production line log of port $port (CR LF lines)" log.expected logs/port-$port.log
done
printf 'port 3:9600 start\r\n' >log.expected
expect_same "production line log of port 3" log.expected logs/port-3.log
echo "checked: production line of four ports (exit $code)"

# Without -log each line is marked with its port; -json puts the results alone on the output.
code=0
setsid -w "$WINE_RUN" --prefix "$WINE_PREFIX" "$win_bin/wireload.exe" -s 1:9600 -s 3:9600 -usb- -vp+ \
    -json line.bat example.bin </dev/null >line.out 2>line.err || code=$?
expect_code "production line, JSON" 3 "$code"
tr -d '\r' <line.err | grep -qx '\[port 3\] port 3:9600 start' || fail "production line, JSON: no marked line"
tr -d '\r' <line.out >line.jsonl
"$source_dir/tests/validate-json" --lines wireload-port-result line.jsonl || fail "production line, JSON: invalid"
[ "$(grep -c '"ok": true' line.jsonl)" = 1 ] || fail "production line, JSON: not one port ok"
echo "checked: production line, JSON results"

# Ctrl-C on Wine's console: every loader's job ends, the results say interrupted, status 130.
line_loader long.bat 30000
rm -f console.log
coproc line_console {
    exec script -qfec "'$WINE_RUN' --prefix '$WINE_PREFIX' '$win_bin/wireload.exe' -s 1:9600 -s 2:9600 -s 4:9600 -usb- -vp+ -log logs long.bat example.bin" \
        console.log >/dev/null 2>console.err
}
line_in=${line_console[1]} line_pid=$line_console_PID
sleepers() { pgrep -fc -- "$(basename "$sleeper") 30000" || true; }
for _ in $(seq 300); do
    [ "$(sleepers)" -ge 3 ] && break
    sleep 0.1
done
[ "$(sleepers)" -ge 3 ] || fail "Ctrl-C: the loaders did not start"
printf '\003' >&"$line_in"
exec {line_in}>&-
code=0
wait "$line_pid" || code=$?
expect_code "Ctrl-C on a production line" 130 "$code"
[ "$(sleepers)" = 0 ] || fail "Ctrl-C: $(sleepers) loader process(es) left running"
[ "$(screen_text | grep -c 'interrupted,1attempt')" = 3 ] || fail "Ctrl-C: not three ports interrupted"
echo "checked: Ctrl-C stops every loader"
finish
