#!/usr/bin/env bash
# netns_require_test.sh NETNS_RUN
#
# The CI switch of scripts/netns-run: when no private network namespace can be made (here a
# stand-in unshare that always fails), the wrapper exits with 77 (CTest's skip) by default and
# with 1 (a failure) when KIT_REQUIRE_NETNS=1; in both cases the command is not run. Nothing here
# needs or makes a namespace, and nothing is sent.
set -u
wrapper=$1
failures=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf '#!/bin/sh\nexit 1\n' >"$scratch/unshare"
chmod +x "$scratch/unshare"

# KIT_REQUIRE_NETNS value (unset for "-"), expected exit status
cases=("- 77" "1 1" "0 77" "yes 77")
for case in "${cases[@]}"; do
    read -r value expected <<<"$case"
    rm -f "$scratch/ran"
    environment=(env -u BOARDSCOUT_NETNS -u BOARDSCOUT_NETNS_OUTER -u KIT_REQUIRE_NETNS)
    [ "$value" = - ] || environment+=("KIT_REQUIRE_NETNS=$value")
    message=$(PATH="$scratch:$PATH" "${environment[@]}" "$wrapper" touch "$scratch/ran" 2>&1)
    status=$?
    if [ $status -ne "$expected" ] || [ -e "$scratch/ran" ] ||
        ! grep -q "no private network namespace" <<<"$message"; then
        echo "FAIL: KIT_REQUIRE_NETNS=$value: exit status $status (expected $expected)," \
            "command run: $([ -e "$scratch/ran" ] && echo yes || echo no), said: $message"
        failures=$((failures + 1))
    else
        echo "ok: KIT_REQUIRE_NETNS=$value gives $expected and runs nothing"
    fi
done
exit $((failures == 0 ? 0 : 1))
