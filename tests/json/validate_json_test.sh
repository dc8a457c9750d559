#!/usr/bin/env bash
# validate_json_test.sh SOURCE_DIR DRVLENS
#
# tests/validate-json, the checker behind every schema test: each schema in schemas/ is a valid
# draft 2020-12 schema, and the checker refuses documents with one fault each (made from a real
# report or listing) while it accepts the originals.
set -u
source_dir=$1
drvlens=$2
checker=$source_dir/tests/validate-json
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$checker" drvlens-report /dev/null 2>"$work/err"
[ $? -eq 77 ] && { cat "$work/err"; exit 77; }
command -v jq >/dev/null 2>&1 || { echo "jq is not installed (scripts/ensure-deps.sh installs it)"; exit 77; }

# Every published schema is itself valid: the checker refuses one that is not with status 2.
for schema in "$source_dir"/schemas/*.schema.json; do
    echo '{}' >"$work/empty.json"
    "$checker" "$schema" "$work/empty.json" 2>"$work/err"
    [ $? -ne 2 ] || fail "$(basename "$schema"): $(cat "$work/err")"
done
echo '{"type": "nonsense"}' >"$work/bad.schema.json"
"$checker" "$work/bad.schema.json" "$work/empty.json" 2>/dev/null
[ $? -eq 2 ] || fail "a schema that is no schema was not refused with status 2"

"$drvlens" --json "$source_dir/samples/example.bin" >"$work/report.json"
report=$(cat "$work/report.json")
listing='{"version": 1, "boards": [
  {"mac": "0090c2010b0c", "ip": "192.168.1.20", "netmask": "255.255.0.0", "dhcp": true, "gateway": "192.168.1.1", "dns": "192.168.1.2", "name": "caf\ufffd", "name_hex": "636166e9", "domain": null, "security": 1, "complete": false, "conflict": false}
]}'

# One document per line, each the original with one edit: the checker must fault exactly the lines
# marked 1. All of a schema's cases go through one run of the checker.
check_cases() { # SCHEMA ORIGINAL, cases "jq filter or raw:text|expected" on standard input
    local schema=$1 original=$2 edit expected number=0 faulty=""
    : >"$work/$schema.jsonl"
    while IFS='|' read -r edit expected; do
        number=$((number + 1))
        case $edit in
            raw:*) printf '%s\n' "${edit#raw:}" ;;
            *) jq -c "$edit" <<<"$original" ;;
        esac >>"$work/$schema.jsonl"
        [ "$expected" = 1 ] && faulty+="$number "
        echo "$number: $edit" >>"$work/$schema.cases"
    done
    "$checker" --lines "$schema" "$work/$schema.jsonl" 2>"$work/err"
    local found
    found=$(sed -n 's/^.*\.jsonl: line \([0-9]*\): .*/\1/p' "$work/err" | sort -nu | tr '\n' ' ')
    if [ "$found" != "$faulty" ]; then
        fail "$schema: faults found on lines '$found', expected on '$faulty'"
        cat "$work/$schema.cases" "$work/err"
    fi
}

check_cases drvlens-report "$report" <<'CASES'
.|0
del(.version)|1
.version = 2|1
.drivers[0].bad_calls[0].to = "0x0100"|1
.drivers[0].bad_calls[0].to = 57344|1
.drivers[0].entry_points = .drivers[0].entry_points[1:]|1
.drivers[0].entry_points[0].name = "pld_open"|1
.drivers[0].gaps[0].bytes = "0G"|1
.drivers[0].extra = 1|1
.table.driver_count = 9|1
{"version": 1, "error": "File open failed", "status": 2}|0
{"version": 1, "error": "File open failed", "status": 0}|1
{"version": 1, "error": "File open failed", "status": 2, "file": "x"}|1
raw:{"version": 1, "version": 1, "error": "x", "status": 2}|1
raw:{"version": 1, "error": "x", "status": NaN}|1
raw:{"version": 1, "error": "x", "status": 2} {}|1
raw:{"version": 1, "error": "x", "status": 2|1
CASES
check_cases boardscout-all "$listing" <<'CASES'
.|0
.boards = []|0
.boards[0].mac = "0090C2010B0C"|1
.boards[0].ip = "192.168.1.256"|1
.boards[0].ip = null|0
.boards[0].name = null|1
.boards[0].name_hex = "63616"|1
.boards[0].security = 256|1
del(.boards[0].complete)|1
CASES

# Bytes that are not UTF-8, a file that cannot be read, and the exit status for several files.
printf '{"version": 1, "error": "\377", "status": 2}' >"$work/latin.json"
"$checker" drvlens-report "$work/latin.json" 2>/dev/null
[ $? -eq 1 ] || fail "a document that is not UTF-8 was accepted"
"$checker" drvlens-report "$work/report.json" "$work/no-such.json" 2>"$work/err"
[ $? -eq 1 ] && grep -q 'no-such.json: cannot be read' "$work/err" || fail "a missing file: $(cat "$work/err")"

# JSON Lines: each line a document, the last one ended; an empty file holds none.
jq -c '{"version": 1, "error": "x", "status": (1, 2)}' -n >"$work/two.jsonl"
while IFS='|' read -r label make expected; do
    eval "$make" >"$work/lines.jsonl"
    "$checker" --lines drvlens-report "$work/lines.jsonl" 2>"$work/err"
    status=$?
    [ "$status" = "$expected" ] || fail "--lines, $label: status $status, expected $expected: $(cat "$work/err")"
done <<'CASES'
two documents|cat "$work/two.jsonl"|0
no document|true|0
last line cut short|head -c -1 "$work/two.jsonl"|1
a blank line|{ echo; cat "$work/two.jsonl"; }|1
two documents on one line|tr -d '\n' <"$work/two.jsonl"; echo|1
CASES
# The fault names its line.
{ cat "$work/two.jsonl"; echo '{"version": 1}'; } >"$work/lines.jsonl"
"$checker" --lines drvlens-report "$work/lines.jsonl" 2>"$work/err"
grep -q 'lines.jsonl: line 3: ' "$work/err" || fail "the fault does not name line 3: $(cat "$work/err")"

[ $failures -eq 0 ] && echo "the checker accepts valid documents and refuses each fault"
exit $((failures == 0 ? 0 : 1))
