#!/usr/bin/env bash
# boardscout_all_schema_test.sh SOURCE_DIR BOARDSCOUT BOARDSIM
#
# Every listing boardscout -all -json prints matches schemas/boardscout-all.schema.json: boards
# whose names hold bytes that are no UTF-8 or control characters, a board that does not answer
# its address query (nulls, not complete), no board found, and many boards. boardscout and the
# board simulator run inside a private network namespace of their own (scripts/netns-run).
set -u
source_dir=$1
boardscout=$2
boardsim=$3

if [ "${4:-}" != --inside ]; then
    exec "$source_dir/scripts/netns-run" "$0" "$source_dir" "$boardscout" "$boardsim" --inside
fi

checker=$source_dir/tests/validate-json
work=$(mktemp -d)
sim=
stop_simulator() {
    [ -z "$sim" ] && return
    kill "$sim" 2>/dev/null
    wait "$sim" 2>/dev/null
    sim=
}
trap 'stop_simulator; rm -rf "$work"' EXIT

start_simulator() {
    "$boardsim" --idle-exit 30 "$@" >"$work/sim.out" 2>&1 &
    sim=$!
    for _ in $(seq 100); do
        grep -q listening "$work/sim.out" && return 0
        sleep 0.05
    done
    echo "FAIL: the board simulator did not start: $(cat "$work/sim.out")"
    exit 1
}

odd_boards=(
    --board '00:90:c2:01:0b:0c,192.168.1.20,255.255.0.0,1,192.168.1.1,192.168.1.2,1,caf\xe9,plant\x1b[2J'
    --board '02:00:00:00:00:01,10.1.0.1,255.255.0.0,0,10.1.0.254,10.1.0.253,255,q"uo\x2cte\x0d\x0a\x5c,'
    --board '02:00:00:00:00:02,0.0.0.0,255.255.255.255,0,0.0.0.0,0.0.0.0,0,\xc3\xa9t\xc3,\xf0\x9f\x98\x80'
)
# label|simulator arguments|boardscout arguments after -all -json
cases=(
    "names of any bytes|${odd_boards[*]@Q}|"
    "an address query unanswered|--fault silent@IP_INFO_GET:1|-retries 1"
    "no board found|--boards 2|-mac 0090c2ffffff"
    "three hundred boards|--boards 300|-rate 2000"
)
for case in "${cases[@]}"; do
    IFS='|' read -r label sim_args scout_args <<<"$case"
    eval "start_simulator $sim_args"
    read -ra extra <<<"$scout_args"
    "$boardscout" -all -json "${extra[@]}" >"$work/listing.json" 2>"$work/err"
    status=$?
    stop_simulator
    echo "$label: boardscout exit status $status, $(grep -c '"mac"' "$work/listing.json") boards"
    cat "$work/listing.json" >>"$work/all.txt"
    if ! "$checker" boardscout-all "$work/listing.json"; then
        echo "FAIL: $label"
        head -c 2000 "$work/listing.json"
        exit 1
    fi
done
grep -q 'name_hex' "$work/all.txt" && grep -q '"ip": null' "$work/all.txt" ||
    { echo "FAIL: the listings lack a name_hex or a null address, which the cases should make"; exit 1; }
echo "every listing matches the schema"
