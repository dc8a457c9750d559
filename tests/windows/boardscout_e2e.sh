#!/usr/bin/env bash
# boardscout_e2e.sh WIN_BIN HOST_BIN NETNS_PREFIX WORK_DIR
# Run through scripts/netns-run. boardscout.exe under Wine against the Linux board simulator, and
# the Linux boardscout against a fresh simulator with the same input: the list modes must print
# the same (with CR LF line ends), and an interactive session that changes every item must send
# the same datagrams, byte for byte, as the simulator's log shows. The Wine prefix is one made for
# private namespaces only (wine-run --netns-only): its wineserver, which owns the sockets, starts
# here, inside this namespace, or Wine is not started at all.
source "$(dirname "$0")/common.sh"
win_bin=$1 host_bin=$2 netns_prefix=$3 work=$4
source "$(dirname "$0")/simulator.sh"
enter_work_folder "$work"

# both LABEL KEYBOARD ARGS...: runs each program against a fresh simulator with the options in
# `boards`; leaves win.out, linux.out, win.log, linux.log and the exit statuses in code_win and
# code_linux.
both() {
    local label=$1 keyboard=$2
    shift 2
    code_linux=0 code_win=0
    sim_start linux.log "${boards[@]}" || return
    printf '%s' "$keyboard" | timeout 120 "$host_bin/boardscout" "$@" >linux.out 2>/dev/null || code_linux=$?
    sim_stop
    sim_start win.log "${boards[@]}" || return
    printf '%s' "$keyboard" | wine_boardscout 180 "$@" >win.out 2>win.err || code_win=$?
    sim_stop
    to_crlf <linux.out >expected.out
    expect_same "$label" expected.out win.out
    expect_code "$label" "$code_linux" "$code_win"
    grep -v -e '^wine: ' win.err | grep -q . && fail "$label: wrote to standard error: $(head -c 300 win.err)"
    echo "checked: $label (exit $code_win)"
}

# Discovery ends on the receive time-out: WSAETIMEDOUT (10060) on Windows, and Wine 8 reports the
# same code. Were it any other code, the interactive run below would show "Receive Error:" lines
# where Linux shows "Finished Scanning.", and the comparison would fail.
both "IP listing" "" -ip
grep -q 'IP Address: 192.168.1.20' win.out || fail "IP listing: board 2 missing"
[ "$(received win.log DISCOVMAC_PKT | wc -l)" -ge 1 ] || fail "IP listing: no discovery request arrived"

both "MAC lookup" "" -mac 00:90:c2:01:0b:0c
[ "$(cat win.out)" = $'192.168.1.20\r' ] || fail "MAC lookup: printed $(od -c win.out | head -3)"

both "MAC lookup without a match" "" -mac 02:00:00:00:00:01

# A MAC address that does not make six bytes is refused with status 3 before anything is sent.
both "short MAC address" "" -mac 00-90-c2
expect_code "short MAC address" 3 "$code_win"
[ "$(received win.log '[A-Z_]+' | wc -l)" -eq 0 ] || fail "short MAC address: a datagram was sent"

# -if: a name or address that is none of this computer's interfaces, or an interface that cannot
# broadcast (loopback, the only one here), is refused with the same line and status 3 as on Linux,
# before a socket is made: the simulator hears nothing.
for value in nosuch0 10.99.99.99 127.0.0.1; do
    both "-if $value" "" -ip -if "$value"
    expect_code "-if $value" 3 "$code_win"
    [ "$(received win.log '[A-Z_]+' | wc -l)" -eq 0 ] || fail "-if $value: a datagram was sent"
done
code=0
timeout 120 "$WINE_RUN" --netns-only --prefix "$netns_prefix" "$win_bin/boardscout.exe" -if list \
    >win.out 2>win.err || code=$?
expect_code "-if list" 0 "$code"
echo "checked: -if list (exit $code)"

# Where Windows Sockets differ from POSIX ones: a reply longer than the 96-byte packet is an error
# (WSAEMSGSIZE), not a datagram cut to 96 bytes, so board 2's long reply is not taken.
# Wine has no message text for that error ("unknown socket error"); Windows has one.
code=0
sim_start long.log --fault long:2
printf 'q\n' | timeout 120 "$WINE_RUN" --netns-only --prefix "$netns_prefix" "$win_bin/boardscout.exe" \
    >win.out 2>win.err || code=$?
sim_stop
expect_code "long reply" 0 "$code"
grep -q -F $'\r\nReceive Error: ' win.out || fail "long reply: no receive error shown"
grep -q -F 'Discovered on Net:2' win.out || fail "long reply: $(grep -a Discovered win.out)"
grep -q -F '0090c2010b0c' win.out && fail "long reply: board 2 was taken"
echo "checked: long reply (exit $code)"

# -all: the same options as on Linux. CSV and JSON go out unchanged (stdout in binary mode), so
# they must match the Linux program's byte for byte and read back with jq; messages go to standard
# error, with CR LF. Boards with names that a careless writer breaks, one silent for its domain.
fleet() { # fleet LABEL ARGS...
    compare "$1" bytes "" "${@:2}"
}
# Three generated boards (02:00:00:00:00:01 to 03) and two more with hostile names.
boards=(--board '0a:00:00:00:00:01,10.1.0.1,255.255.0.0,0,10.1.0.254,10.1.0.253,0,q"uo\x2cte\x0d\x0aline,\x1b[2J\xff\xfe'
         --board '0a:00:00:00:00:02,10.1.0.2,255.255.255.0,1,10.1.0.254,10.1.0.253,9,caf\xc3\xa9\xe2\x82,\xf0\x9f\x98\x80'
         --fault silent@DOMAIN_GET:2 --boards 3)
fleet "-all -json" -all -json -retries 1
expect_code "-all -json" 4 "$code_win"
jq -e '.version == 1 and (.boards | length) == 5' win.out >/dev/null || fail "-all -json: jq does not read it"
fleet "-all -csv" -all -csv -retries 1
python3 -c 'import csv, sys; rows = list(csv.reader(open(sys.argv[1], newline="", encoding="utf-8", errors="surrogateescape"), strict=True)); sys.exit(len(rows) != 6)' win.out ||
    fail "-all -csv: Python's csv module does not read 6 rows"
boards=()
fleet "-all -json -mac" -all -json -mac 00:90:c2:01:0b:0c
[ "$(jq -r '.boards[0].name' win.out)" = press-line-2 ] || fail "-all -json -mac: $(cat win.out)"
fleet "-all -csv -if nosuch0" -all -csv -if nosuch0
expect_code "-all -csv -if nosuch0" 3 "$code_win"
# A start-up failure, the socket refused broadcast permission (forced: no system refuses it on
# request): the same line and status 255 as on Linux, nothing sent. The status a Windows caller
# sees (cmd's ERRORLEVEL) is 255 as well, not -1: Wine hands only its low byte to Linux.
export BOARDSCOUT_TEST_REFUSE_BROADCAST=1
fleet "start-up failure" -all -json
expect_code "start-up failure" 255 "$code_win"
[ "$(received win.log '[A-Z_]+' | wc -l)" -eq 0 ] || fail "start-up failure: a datagram was sent"
printf '@echo off\r\n"Z:%s" -all >NUL 2>NUL\r\necho exit code %%ERRORLEVEL%%\r\n' \
    "$(realpath "$win_bin/boardscout.exe" | tr / '\\')" >status.bat
timeout 120 "$WINE_RUN" --netns-only --prefix "$netns_prefix" cmd /c "Z:$(realpath status.bat | tr / '\\')" \
    >status.out 2>/dev/null
[ "$(tr -d '\r' <status.out)" = "exit code 255" ] || fail "start-up failure: cmd says $(cat status.out)"
echo "checked: start-up failure as cmd sees it"
unset BOARDSCOUT_TEST_REFUSE_BROADCAST
# The text table, with CR LF like the other listings.
both "-all" "" -all -rate 2000
grep -q -F $'0090c2010b0c  192.168.1.20  255.255.0.0      on    192.168.1.1  192.168.1.2  press-line-2  factory.example\r' win.out ||
    fail "-all: $(cat win.out)"

# -set, -dry-run and -apply: the same lines (with CR LF) and exit statuses as the Linux program,
# and the same set requests, byte for byte, as the simulator's log shows.
both "-set every key" "" -mac 00:90:c2:01:0b:0c -set ip=10.0.0.7 -set netmask=255.255.255.0 \
    -set dhcp=off -set gateway=10.0.0.1 -set dns=10.0.0.2 -set 'name=new name, "q"' -set domain=
expect_code "-set every key" 0 "$code_win"
same_sets "-set every key" 7
grep -q -F $'name \'press-line-2\' -> \'new name, "q"\' ok\r' win.out || fail "-set every key: $(cat win.out)"
both "-set -dry-run" "" -mac 0090c2010b0c -set ip=10.0.0.7 -dry-run
expect_code "-set -dry-run" 0 "$code_win"
same_sets "-set -dry-run" 0
both "-set, no such board" "" -mac 02:00:00:00:00:09 -set ip=10.0.0.7
expect_code "-set, no such board" 1 "$code_win"
# Board 2 drops its first address request: the resend shows in the log. Then it never takes one.
boards=(--fault ignore=1@IP_SET:2)
both "-set, a request dropped once" "" -mac 0090c2010b0c -set ip=10.0.0.7
expect_code "-set, a request dropped once" 0 "$code_win"
same_sets "-set, a request dropped once" 2
boards=(--fault ignore@IP_SET:2)
both "-set, never taken" "" -mac 0090c2010b0c -set ip=10.0.0.7 -retries 1
expect_code "-set, never taken" 4 "$code_win"
same_sets "-set, never taken" 2
grep -q -F $'ip 192.168.1.20 -> 10.0.0.7 NOT TAKEN (board reports 192.168.1.20)\r' win.out ||
    fail "-set, never taken: $(cat win.out)"

# -apply - reads standard input as bytes: the listing of a board whose name holds CR LF and one
# whose domain holds Ctrl-Z applies back unchanged, but for the one cell edited. Text mode would
# turn that CR LF into LF, a changed name that is refused, and end the input at the Ctrl-Z.
boards=(--board '0a:00:00:00:00:01,10.1.0.1,255.255.0.0,0,10.1.0.254,10.1.0.253,0,q"uo\x2cte\x0d\x0aline,end\x1aof-file'
        --boards 2)
sim_start listing.log "${boards[@]}"
timeout 120 "$host_bin/boardscout" -all -csv >listing.csv || fail "-all -csv for -apply"
sim_stop
sed 's/^020000000002,10\.0\.0\.2,/020000000002,10.0.0.22,/' listing.csv >edited.csv
cmp -s listing.csv edited.csv && fail "-apply: the listing was not edited"
edited=$(cat edited.csv; echo x)
both "-apply - -dry-run" "${edited%x}" -apply - -dry-run
expect_code "-apply - -dry-run" 0 "$code_win"
same_sets "-apply - -dry-run" 0
[ "$(cat win.out)" = $'020000000002 ip 10.0.0.2 -> 10.0.0.22 would change\r\nboards: 1 would change, 2 unchanged, 0 failed, 0 not found\r' ] ||
    fail "-apply - -dry-run: $(cat win.out)"
both "-apply -" "${edited%x}" -apply -
expect_code "-apply -" 0 "$code_win"
same_sets "-apply -" 1
printf 'mac,name\r\n020000000001,renamed\r\n0a0000000009,absent\r\n' >absent.csv
both "-apply, a board not found" "" -apply absent.csv
expect_code "-apply, a board not found" 4 "$code_win"
same_sets "-apply, a board not found" 1
# A bad record: status 3 and nothing at all sent.
printf 'mac,ip\n020000000001,10.0.0.300\n' >bad.csv
both "-apply, a bad record" "" -apply bad.csv
expect_code "-apply, a bad record" 3 "$code_win"
[ "$(received win.log '[A-Z_]+' | wc -l)" -eq 0 ] || fail "-apply, a bad record: a datagram was sent"
boards=()

# Board 1, then one change of every kind, then the end of input.
keyboard=$'1\n1\n10.1.2.3\n2\n255.255.0.0\n3\n4\n0.0.0.0\n5\n10.0.0.5\n6\nnew-name\n7\nsite.example\n'
both "interactive changes" "$keyboard"
received linux.log '[A-Z_]+_SET_PKT' >linux.sets
received win.log '[A-Z_]+_SET_PKT' >win.sets
expect_same "interactive changes: datagrams sent" linux.sets win.sets
kinds=$(cut -d' ' -f1 win.sets | tr '\n' ' ')
[ "$kinds" = "IP_SET_PKT NETMASK_SET_PKT DHCP_SET_PKT GW_SET_PKT DNS_SET_PKT NAME_SET_PKT DOMAIN_SET_PKT " ] ||
    fail "interactive changes: the simulator received [$kinds]"
finish
