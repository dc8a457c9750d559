#!/usr/bin/env bash
# Checks of scripts/netns-run, the guard that keeps every datagram of the tests on a private
# loopback: what a command finds inside, that a nested call stays in the same namespace, and that
# it refuses (exit 77, command not run) when it cannot make a namespace or is fooled about one.
# The refusals are checked with CI's KIT_REQUIRE_NETNS switch off, which would make them exit 1.
set -u
wrapper=$1
failures=0
check() { # check <description> <condition...>
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
interfaces='awk -F: "NR > 2 { gsub(/[ \t]/, \"\", \$1); print \$1 }" /proc/self/net/dev'

inside=$("$wrapper" bash -c "$interfaces; ip route show default; readlink /proc/self/ns/net; \
echo \"\$BOARDSCOUT_NETNS\"; \"$wrapper\" readlink /proc/self/ns/net")
status=$?
if [ $status -eq 77 ]; then
    echo "no private network namespace can be made here"
    exit 77
fi
mapfile -t lines <<<"$inside"
check "the command runs" test $status -eq 0
check "only loopback inside" test "${lines[0]}" = lo
check "default route via loopback from 127.0.0.1" grep -Eq "^default dev lo .*src 127\.0\.0\.1" <<<"${lines[1]}"
check "a fresh namespace" test "${lines[2]}" != "$(readlink /proc/self/ns/net)"
check "the namespace is marked for nested calls" test "${lines[3]}" = "${lines[2]}"
check "a nested call stays in the same namespace" test "${lines[4]}" = "${lines[2]}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A borrowed marker in a namespace with other interfaces than loopback.
if [ "$(bash -c "$interfaces")" != lo ]; then
    BOARDSCOUT_NETNS=$(readlink /proc/self/ns/net) KIT_REQUIRE_NETNS= "$wrapper" touch "$scratch/ran" 2>/dev/null
    status=$?
    check "a borrowed marker is refused with 77" test $status -eq 77
    check "a borrowed marker runs nothing" test ! -e "$scratch/ran"
fi

# No namespace can be made: unshare fails.
printf '#!/bin/sh\nexit 1\n' >"$scratch/unshare"
chmod +x "$scratch/unshare"
message=$(PATH="$scratch:$PATH" KIT_REQUIRE_NETNS= "$wrapper" touch "$scratch/ran" 2>&1)
status=$?
check "failing unshare is refused with 77" test $status -eq 77
check "failing unshare runs nothing" test ! -e "$scratch/ran"
check "failing unshare says why" grep -q "no private network namespace" <<<"$message"

exit $((failures == 0 ? 0 : 1))
