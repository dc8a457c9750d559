#!/usr/bin/env bash
# watch_e2e.sh WIN_BIN HOST_BIN NETNS_PREFIX WORK_DIR SCHEMA
# Run through scripts/netns-run. boardscout.exe -watch under Wine against the Linux board
# simulator: Ctrl-C (SIGINT to the Wine process, which Wine turns into the console's Ctrl-C
# event) ends it with status 0 after whole lines; its JSON Lines hold to the event schema; its
# -prom file passes promtool, hostile names included, and no temporary file is left. -all -prom
# writes the same metrics as the Linux program, but for the scan's time and duration.
source "$(dirname "$0")/common.sh"
win_bin=$1 host_bin=$2 netns_prefix=$3 work=$4 schema=$5
source "$(dirname "$0")/simulator.sh"
enter_work_folder "$work"
command -v promtool >/dev/null || { echo "FAIL: promtool is missing (scripts/ensure-deps.sh)"; exit 1; }

# Boards whose names would break a careless metrics writer.
sim_start sim.log \
    --board '02:00:00:00:0a:01,10.1.0.1,255.255.0.0,0,10.1.0.254,10.1.0.254,0,quote\x22 brace} 1\x0aevil 9,plant' \
    --board '02:00:00:00:0a:02,10.1.0.2,255.255.0.0,0,10.1.0.254,10.1.0.254,0,back\x5cslash \xff\xfe,plant' \
    --board '02:00:00:00:0a:03,10.1.0.3,255.255.0.0,1,10.1.0.254,10.1.0.254,0,caf\xc3\xa9,plant'

rounds() { grep -c '"event": "round"' "$1" 2>/dev/null || true; }

# watch_until_ctrl_c LABEL INTERVAL ROUNDS LIMIT: -watch -json -prom under Wine, Ctrl-C once ROUNDS
# rounds are printed; it must end within LIMIT seconds, status 0, every line and the -prom file whole.
watch_until_ctrl_c() {
    local label=$1 interval=$2 wanted=$3 limit=$4 runner target code=0 started
    rm -f win.out win.err win.prom
    # Wine's console fixmes on: without the program's own console handler, Wine's default one ends
    # the process, with status 0 here, and says so on that channel.
    WINEDEBUG=-all,fixme+console "$WINE_RUN" --netns-only --prefix "$netns_prefix" \
        "$win_bin/boardscout.exe" -watch -json -interval "$interval" -prom win.prom >win.out 2>win.err &
    runner=$!
    for _ in $(seq 600); do
        [ "$(rounds win.out)" -ge "$wanted" ] && break
        sleep 0.2
    done
    [ "$(rounds win.out)" -ge "$wanted" ] || fail "$label: fewer than $wanted rounds: $(head -c 500 win.out) $(head -c 500 win.err)"
    target=$(windows_process "$runner" boardscout.exe)
    started=$SECONDS
    if [ -n "$target" ]; then
        kill -INT "$target"
    else
        fail "$label: no boardscout.exe process found"
        kill -TERM "$runner"
    fi
    timeout 60 tail --pid="$runner" -f /dev/null || fail "$label: did not end after Ctrl-C"
    wait "$runner" || code=$?
    expect_code "$label" 0 "$code"
    [ $((SECONDS - started)) -le "$limit" ] || fail "$label: took $((SECONDS - started)) s to end"
    grep -q 'Terminating process' win.err && fail "$label: Wine's default console handler ended it"
    grep -v -E -e '^wine: ' -e '^[0-9a-f]+:fixme:' win.err | grep -q . &&
        fail "$label: wrote to standard error: $(head -c 300 win.err)"
    [ -z "$(tail -c 1 win.out | tr -d '\n')" ] || fail "$label: the last line is cut"
    /usr/bin/python3 - win.out "$schema" <<'PY' || fail "$label: lines do not hold to the schema"
import json, sys, jsonschema
check = jsonschema.Draft202012Validator(json.load(open(sys.argv[2])))
lines = open(sys.argv[1], "rb").read().decode("utf-8").split("\n")
assert lines[-1] == "", "no line end at the end"
events = [json.loads(line) for line in lines[:-1]]
for event in events:
    problems = [e.message for e in check.iter_errors(event)]
    assert not problems, (event, problems)
assert [e["event"] for e in events[:4]] == ["appeared"] * 3 + ["round"], events[:4]
assert events[-1]["event"] == "round"
PY
    promtool check metrics <win.prom >promtool.out 2>&1 || fail "$label: promtool: $(cat promtool.out)"
    [ -s promtool.out ] && fail "$label: promtool says: $(cat promtool.out)"
    ls ./*.tmp >/dev/null 2>&1 && fail "$label: a temporary file was left"
    # The file is the last reported round's: a round that Ctrl-C cut into is not written.
    grep -q "^zorvel_watch_rounds_total $(rounds win.out)\$" win.prom ||
        fail "$label: $(grep rounds_total win.prom) after $(rounds win.out) rounds"
    echo "checked: $label (exit $code)"
}

# Rounds of these boards take longer than 0.5 s: Ctrl-C arrives during a round, which ends first.
watch_until_ctrl_c "-watch: Ctrl-C in a round" 0.5 3 20
# Between rounds the program sleeps on an event that the console handler sets: it ends at once.
watch_until_ctrl_c "-watch: Ctrl-C between rounds" 120 1 10

# -all -prom: the same metrics as the Linux program's, the scan's time and duration aside.
"$host_bin/boardscout" -all -prom linux.prom >/dev/null 2>&1 || fail "-all -prom: the Linux run failed"
"$WINE_RUN" --netns-only --prefix "$netns_prefix" "$win_bin/boardscout.exe" -all -prom all.prom \
    >all.out 2>all.err || fail "-all -prom: exit status $?"
promtool check metrics <all.prom >promtool.out 2>&1 || fail "-all -prom: promtool: $(cat promtool.out)"
[ -s promtool.out ] && fail "-all -prom: promtool says: $(cat promtool.out)"
grep -v '^zorvel_scan_\(duration\|timestamp\)_seconds ' linux.prom >expected.prom
grep -v '^zorvel_scan_\(duration\|timestamp\)_seconds ' all.prom >actual.prom
expect_same "-all -prom" expected.prom actual.prom
echo "checked: -all -prom"
finish
