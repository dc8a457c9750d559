#!/usr/bin/env bash
# json_jq_test.sh DRVLENS SOURCE_DIR
#
# drvlens --json read by jq: every sample's document and refusal parses, file names of any bytes
# come out as valid strings, and the README's build step fails exactly on the images whose drivers
# call out of the window or that drvlens refuses.
set -u
drvlens=$1
source_dir=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! command -v jq >/dev/null 2>&1; then
    echo "jq is not installed (scripts/ensure-deps.sh installs it)"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$source_dir"

for image in samples/*.bin samples/memory/board-memory.img no-such-file.bin; do
    "$drvlens" --json "$image" >"$work/out"
    status=$?
    jq -e . "$work/out" >/dev/null || fail "$image: jq cannot read the document"
    if [ $status -eq 0 ]; then
        [ "$(jq -r .file "$work/out")" = "$image" ] || fail "$image: file is $(jq .file "$work/out")"
    else
        [ "$(jq .status "$work/out")" = "$status" ] || fail "$image: status is not $status"
    fi
done

# Quotes, a backslash, control characters, and bytes that are no UTF-8 (each becomes U+FFFD).
name=$(printf 'q"b\\t\tn\nd\001\377\303.bin')
expected=$(printf 'q"b\\t\tn\nd\001\357\277\275\357\277\275.bin')
cp samples/example.bin "$work/$name"
"$drvlens" --json "$work/$name" >"$work/out" || fail "odd name: exit status $?"
[ "$(jq -r .file "$work/out")" = "$work/$expected" ] ||
    fail "odd name: jq reads $(jq .file "$work/out")"

# The README's build step, run as it is written there.
filter=$(sed -n "s/^ *jq -e '\(.*\)' >\/dev\/null\$/\1/p" README.md)
[ -n "$filter" ] || fail "no build step with jq -e in README.md"
for case in "samples/example.bin 1" "samples/wrong-returns.bin 1" "samples/two-pages.bin 0" \
    "samples/memory/board-memory.img 1"; do
    read -r image expected <<<"$case"
    "$drvlens" --json "$image" | jq -e "$filter" >/dev/null
    status=$?
    [ "$status" = "$expected" ] || fail "README build step on $image: exit status $status, expected $expected"
done

[ $failures -eq 0 ] && echo "jq reads every document"
exit $((failures == 0 ? 0 : 1))
