#!/bin/sh
# Stands in for the external loader when trying wireload without a board: prints the arguments it
# was started with, one per line, and writes them, one per line, to the file named by
# STAND_IN_LOADER_RECORD when that is set. Uploads nothing. To try a failing upload, set
# STAND_IN_LOADER_EXIT to the exit status wanted, or STAND_IN_LOADER_SIGNAL to the name of a
# signal that then ends the loader (KILL, TERM, ...).
#
# For production lines, the port is read from the last argument (PORT:BAUD):
#   STAND_IN_LOADER_SLEEP        seconds the upload takes, in a child process of the loader
#   STAND_IN_LOADER_FAIL_PORTS   ports (blank-separated) that fail, with STAND_IN_LOADER_FAIL_STATUS
#                                (default 1)
#   STAND_IN_LOADER_FAIL_ONCE    a folder: those ports fail only their first attempt, noted there
#   STAND_IN_LOADER_JOURNAL      a file that gets "start PORT PID", "child PORT PID", "end PORT"
echo "stand-in loader started with $# arguments:"
for argument in "$@"; do
    echo "  [$argument]"
    last=$argument
done
if [ -n "${STAND_IN_LOADER_RECORD:-}" ]; then
    printf '%s\n' "$@" >"$STAND_IN_LOADER_RECORD"
fi
port=${last%%:*}
journal=${STAND_IN_LOADER_JOURNAL:-/dev/null}
echo "start $port $$" >>"$journal"
if [ -n "${STAND_IN_LOADER_SLEEP:-}" ]; then
    sleep "$STAND_IN_LOADER_SLEEP" &
    echo "child $port $!" >>"$journal"
    wait $!
    echo "uploaded to port $port"
fi
echo "end $port" >>"$journal"
if [ -n "${STAND_IN_LOADER_SIGNAL:-}" ]; then
    kill -s "$STAND_IN_LOADER_SIGNAL" $$
fi
for failing in ${STAND_IN_LOADER_FAIL_PORTS:-}; do
    if [ "$failing" = "$port" ]; then
        if [ -n "${STAND_IN_LOADER_FAIL_ONCE:-}" ]; then
            [ -e "$STAND_IN_LOADER_FAIL_ONCE/port-$port" ] && break
            : >"$STAND_IN_LOADER_FAIL_ONCE/port-$port"
        fi
        echo "port $port: upload failed"
        exit "${STAND_IN_LOADER_FAIL_STATUS:-1}"
    fi
done
exit "${STAND_IN_LOADER_EXIT:-0}"
