#!/usr/bin/env bash
# wine_guard_test.sh WINE_RUN NETNS_RUN WORK_DIR
# The guard in front of every Wine run of boardscout.exe: wine-run --netns-only, or any run with a
# prefix made for private namespaces, starts Wine only inside a private network namespace made by
# netns-run. Each refusal must exit 3 before Wine starts: no prefix made, no wineserver running.
source "$(dirname "$0")/common.sh"
wine_run=$1 netns_run=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
cd "$work"

# expect_refusal LABEL PREFIX COMMAND...
expect_refusal() {
    local label=$1 prefix=$2 code=0
    shift 2
    "$@" >out.txt 2>err.txt || code=$?
    expect_code "$label" 3 "$code"
    grep -q 'Wine was not started' err.txt || fail "$label: no refusal message: $(cat err.txt)"
    [ ! -e "$prefix/system.reg" ] || fail "$label: Wine made the prefix"
    if [ -d "$prefix" ]; then
        local server
        server=/tmp/.wine-$(id -u)/server-$(stat -c '%d %i' "$prefix" | awk '{ printf "%x-%x", $1, $2 }')
        [ ! -S "$server/socket" ] || fail "$label: a wineserver runs for the prefix"
    fi
    echo "checked: $label"
}

unset BOARDSCOUT_NETNS
expect_refusal "netns-only prefix, outside any namespace" fresh \
    "$wine_run" --netns-only --prefix fresh cmd /c echo hello
[ ! -e fresh ] || fail "the refused run made the prefix folder"

mkdir marked && touch marked/kit-netns-only
expect_refusal "marked prefix without --netns-only, outside" marked \
    "$wine_run" --prefix marked cmd /c echo hello

expect_refusal "namespace variable forged to this namespace" fresh \
    env BOARDSCOUT_NETNS="$(readlink /proc/self/ns/net)" "$wine_run" --netns-only --prefix fresh cmd /c echo hello

mkdir shared && touch shared/system.reg
code=0
"$netns_run" "$wine_run" --netns-only --prefix shared cmd /c echo hello >out.txt 2>err.txt || code=$?
if [ "$code" -eq 77 ]; then
    echo "not checked (no private namespace here): a prefix made outside, inside a namespace"
else
    expect_code "prefix made outside, used inside a namespace" 3 "$code"
    grep -q 'was made for runs outside' err.txt || fail "prefix made outside: $(cat err.txt)"
    [ ! -e shared/kit-netns-only ] || fail "prefix made outside: it was marked"
    echo "checked: prefix made outside, used inside a namespace"
fi
finish
