#!/bin/sh
# Stands in for the external loader when trying wireload without a board: prints the arguments it
# was started with, one per line, and writes them, one per line, to the file named by
# STAND_IN_LOADER_RECORD when that is set. Uploads nothing. To try a failing upload, set
# STAND_IN_LOADER_EXIT to the exit status wanted, or STAND_IN_LOADER_SIGNAL to the name of a
# signal that then ends the loader (KILL, TERM, ...).
echo "stand-in loader started with $# arguments:"
for argument in "$@"; do
    echo "  [$argument]"
done
if [ -n "${STAND_IN_LOADER_RECORD:-}" ]; then
    printf '%s\n' "$@" >"$STAND_IN_LOADER_RECORD"
fi
if [ -n "${STAND_IN_LOADER_SIGNAL:-}" ]; then
    kill -s "$STAND_IN_LOADER_SIGNAL" $$
fi
exit "${STAND_IN_LOADER_EXIT:-0}"
