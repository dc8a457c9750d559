#!/usr/bin/env bash
# test.sh [CTEST ARGUMENTS...]
# Builds the kit and runs its whole test suite (release build). Arguments go to ctest, for
# example `scripts/test.sh -L network` or `scripts/test.sh -LE packaging`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
ctest --preset release "$@"
