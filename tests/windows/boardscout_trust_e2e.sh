#!/usr/bin/env bash
# boardscout_trust_e2e.sh WIN_BIN HOST_BIN NETNS_PREFIX WORK_DIR SOURCE_DIR
# Run through scripts/netns-run. The fleet check, the two-device conflict, the guard in front of
# -set and -apply, the CSV quote rule and the interrupted -apply, with boardscout.exe under Wine
# against the Linux board simulator: the same output as the Linux program, byte for byte (text with
# CR LF line ends), the same exit statuses and the same set requests.
source "$(dirname "$0")/common.sh"
win_bin=$1 host_bin=$2 netns_prefix=$3 work=$4 source_dir=$5
source "$(dirname "$0")/simulator.sh"
enter_work_folder "$work"

# nothing_sent LABEL: the Windows run sent no set request.
nothing_sent() {
    [ "$(received win.log '[A-Z_]+_SET_PKT' | wc -l)" -eq 0 ] || fail "$1: a set request was sent"
}

# Every kind of finding once, board text that a spreadsheet would run, and a second device that
# answers for board 7's MAC address from another address. MAC,IP,NETMASK,DHCP,GATEWAY,DNS,SECURITY,NAME,DOMAIN
boards=(--board '0a:00:00:00:00:01,10.9.0.10,255.255.255.0,0,10.9.0.1,10.9.0.2,0,=HYPERLINK("http://x"),plant'
        --board '0a:00:00:00:00:02,10.9.0.10,255.255.255.0,0,10.9.0.1,10.9.0.2,0,=HYPERLINK("http://x"),plant'
        --board '0a:00:00:00:00:03,10.9.0.0,255.255.255.0,0,10.9.0.1,10.9.0.2,0,@SUM(1),plant'
        --board '0a:00:00:00:00:04,10.9.0.255,255.255.255.0,0,10.9.0.1,10.9.0.2,0,+1,plant'
        --board '0a:00:00:00:00:05,0.0.0.0,255.255.255.0,0,10.9.0.1,10.9.0.2,0,-1,plant'
        --board '0a:00:00:00:00:06,10.9.0.6,255.0.255.0,0,10.9.0.1,10.9.0.2,0,\x09tab,plant'
        --board '0a:00:00:00:00:07,10.9.0.7,255.255.255.0,0,192.168.1.1,10.9.0.2,0,g,plant'
        --board '0a:00:00:00:00:08,10.9.0.8,255.255.255.0,0,10.9.0.8,10.9.0.2,0,h,plant'
        --board '0a:00:00:00:00:09,10.9.0.1,255.255.255.0,0,10.9.0.254,10.9.0.2,0,i,plant'
        --board '0a:00:00:00:00:0a,224.0.0.5,255.255.255.0,0,10.9.0.1,10.9.0.2,0,j,plant'
        --board '0a:00:00:00:00:07,10.9.0.7,255.255.255.0,0,192.168.1.1,10.9.0.2,0,g,plant'
        --fault other-source:11)
compare "-check" text "" -check
expect_code "-check" 5 "$code_win"
compare "-check -csv" bytes "" -check -csv
expect_code "-check -csv" 5 "$code_win"
/usr/bin/python3 - win.out <<'PY' || fail "-check -csv: Python's csv module reads something else"
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline="", encoding="utf-8"), strict=True))
assert rows[0] == ["level", "kind", "value", "macs"], rows[0]
assert ["warning", "duplicate_name", "'=HYPERLINK(\"http://x\")", "0a0000000001 0a0000000002"] in rows, rows
PY
compare "-check -json" bytes "" -check -json
expect_code "-check -json" 5 "$code_win"
"$source_dir/tests/validate-json" boardscout-check win.out || fail "-check -json: not a check document"
kinds=$(jq -r '[.findings[].kind] | sort | join(" ")' win.out)
[ "$kinds" = "duplicate_ip duplicate_mac duplicate_name gateway_is_own_ip gateway_outside_subnet ip_is_broadcast_address ip_is_network_address ip_is_others_gateway ip_not_unicast ip_unusable netmask_not_contiguous" ] ||
    fail "-check -json: kinds found: $kinds"

# The conflict: marked in every form, a change to that MAC address refused unless forced.
compare "-all, a conflict" text "" -all
grep -q -F $'\r\n0a0000000007 (conflict)  10.9.0.7 ' win.out || fail "-all, a conflict: not marked"
compare "-all -json, a conflict" bytes "" -all -json
[ "$(jq -r '.boards[] | select(.mac == "0a0000000007") | .conflict' win.out)" = true ] ||
    fail "-all -json, a conflict: $(cat win.out)"
compare "-set to a conflict" text "" -mac 0a0000000007 -set name=g2
expect_code "-set to a conflict" 4 "$code_win"
nothing_sent "-set to a conflict"
compare "-set -force to a conflict" text "" -mac 0a0000000007 -set name=g2 -force
expect_code "-set -force to a conflict" 0 "$code_win"
same_sets "-set -force to a conflict" 1

# The guard: a change that would add an error is refused before any set request, shown by
# -dry-run, sent with -force. Board 3 has DHCP on and stores board 1's address; 4 and 5 already
# share one.
boards=(--board '0a:00:00:00:00:01,10.0.0.8,255.255.255.0,0,10.0.0.1,10.0.0.2,0,a,d'
        --board '0a:00:00:00:00:02,10.0.0.9,255.255.255.0,0,10.0.0.1,10.0.0.2,0,b,d'
        --board '0a:00:00:00:00:03,10.0.0.8,255.255.255.0,1,10.0.0.1,10.0.0.2,0,c,d'
        --board '0a:00:00:00:00:04,10.0.0.20,255.255.255.0,0,10.0.0.1,10.0.0.2,0,e,d'
        --board '0a:00:00:00:00:05,10.0.0.20,255.255.255.0,0,10.0.0.1,10.0.0.2,0,f,d')
printf 'mac,ip\r\n0a0000000001,10.0.0.30\r\n0a0000000002,10.0.0.30\r\n' >swap.csv
guarded=("-mac 0a0000000001 -set ip=10.0.0.9"
         "-mac 0a0000000001 -set ip=10.0.0.0"
         "-mac 0a0000000001 -set netmask=255.255.255.248"
         "-mac 0a0000000003 -set dhcp=off"
         "-mac 0a0000000002 -set ip=10.0.0.20"
         "-apply swap.csv")
for words in "${guarded[@]}"; do
    read -r -a change <<<"$words"
    compare "guard: $words" text "" "${change[@]}"
    expect_code "guard: $words" 5 "$code_win"
    nothing_sent "guard: $words"
    grep -q -F 'boardscout: nothing was sent; -force sends it anyway' win.out win.err ||
        fail "guard: $words: $(cat win.out win.err)"
done
compare "guard: -dry-run" text "" -mac 0a0000000001 -set ip=10.0.0.9 -dry-run
expect_code "guard: -dry-run" 5 "$code_win"
grep -q -F 'boardscout: the change would add error duplicate_ip 10.0.0.9 0a0000000001 0a0000000002' win.out win.err ||
    fail "guard: -dry-run: $(cat win.out win.err)"
compare "guard: -force" text "" -mac 0a0000000001 -set ip=10.0.0.9 -force
expect_code "guard: -force" 0 "$code_win"
same_sets "guard: -force" 1

# The CSV quote rule: each cell that a spreadsheet would run gets one ' in front, and -apply of
# the listing takes it off again: nothing to change, nothing sent.
boards=(--board '0a:00:00:00:00:01,10.1.0.1,255.255.0.0,0,10.1.0.254,10.1.0.253,0,=HYPERLINK("http://x"),@SUM(1)'
        --board '0a:00:00:00:00:02,10.1.0.2,255.255.0.0,0,10.1.0.254,10.1.0.253,0,+cmd|x,-2'
        --board "0a:00:00:00:00:03,10.1.0.3,255.255.0.0,0,10.1.0.254,10.1.0.253,0,'quoted,\\x09tab\\x0dcr")
compare "-all -csv, hostile names" bytes "" -all -csv
grep -q -F "0a0000000001,10.1.0.1,255.255.0.0,off,10.1.0.254,10.1.0.253,\"'=HYPERLINK(\"\"http://x\"\")\",'@SUM(1)," win.out ||
    fail "-all -csv, hostile names: $(cat win.out)"
cp win.out hostile.csv
compare "-apply of that listing" text "" -apply hostile.csv
expect_code "-apply of that listing" 0 "$code_win"
nothing_sent "-apply of that listing"
grep -q -F $'boards: 0 changed, 3 unchanged, 0 failed, 0 not found\r' win.out ||
    fail "-apply of that listing: $(cat win.out)"

# Ctrl-C during an -apply to 200 boards: status 130, and every board that the simulator received
# a set request for is named, verified or as sent and not verified; the rest as not sent.
printf 'mac,name\n' >rename.csv
for n in $(seq 200); do
    printf '0200000000%02x,unit-%d\n' "$n" "$n" >>rename.csv
done
boards=(--boards 200)
sim_start apply.log "${boards[@]}" || finish
WINEDEBUG=-all,fixme+console "$WINE_RUN" --netns-only --prefix "$netns_prefix" \
    "$win_bin/boardscout.exe" -apply rename.csv -rate 100 >apply.out 2>apply.err &
runner=$!
for _ in $(seq 600); do
    [ "$(received apply.log '[A-Z_]+_SET_PKT' | wc -l)" -ge 20 ] && break
    sleep 0.1
done
target=$(windows_process "$runner" boardscout.exe)
if [ -n "$target" ]; then
    kill -INT "$target"
else
    fail "interrupted -apply: no boardscout.exe process found"
    kill -TERM "$runner"
fi
code=0
timeout 60 tail --pid="$runner" -f /dev/null || fail "interrupted -apply: did not end after Ctrl-C"
wait "$runner" || code=$?
sim_stop
expect_code "interrupted -apply" 130 "$code"
grep -q 'Terminating process' apply.err && fail "interrupted -apply: Wine's default console handler ended it"
tr -d '\r' <apply.out >apply.txt
received apply.log '[A-Z_]+_SET_PKT' | sed 's/.* hex=//' | cut -c41-52 | sort -u >touched.txt
touched=$(wc -l <touched.txt)
[ "$touched" -ge 20 ] && [ "$touched" -lt 200 ] || fail "interrupted -apply: $touched boards got a set request"
while read -r mac; do
    grep -q -E "^$mac name .*( ok| SENT, NOT VERIFIED \(interrupted\))$" apply.txt ||
        fail "interrupted -apply: $mac got a set request and is not named: $(grep "^$mac " apply.txt)"
done <touched.txt
grep -q -F ' NOT SENT (interrupted)' apply.txt || fail "interrupted -apply: no board named as not sent"
grep -q -E '^boards: .*, [0-9]+ interrupted$' apply.txt || fail "interrupted -apply: $(tail -2 apply.txt)"
echo "checked: interrupted -apply (exit $code, $touched boards sent to)"
finish
