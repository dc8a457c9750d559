#!/bin/sh
# Stands in for the external loader when trying wireload without a board: prints the arguments it
# was started with, one per line, and writes them, one per line, to the file named by
# STAND_IN_LOADER_RECORD when that is set. Uploads nothing.
echo "stand-in loader started with $# arguments:"
for argument in "$@"; do
    echo "  [$argument]"
done
if [ -n "${STAND_IN_LOADER_RECORD:-}" ]; then
    printf '%s\n' "$@" >"$STAND_IN_LOADER_RECORD"
fi
