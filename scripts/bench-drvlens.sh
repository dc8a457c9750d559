#!/usr/bin/env bash
# Times drvlens against xxd and cat, side by side, on four generated driver images:
#   calls.bin     - 64 KiB, eight drivers, each a chain of some 1,170 functions that all call the
#                   next one twice (2^1170 call paths), listed function by function;
#   gaps.bin      - 64 KiB, eight drivers, each with one function at either end of its 8 KB
#                   window, so the report is almost all gap dump;
#   ladder.bin    - 64 KiB, eight call ladders: every driver's code runs from its window through
#                   zeros to 2,000 CALLs at the end of the file, aimed at 0xE0A6, 0xE0A9, ... back
#                   in the code that is still being scanned, and a RET that ends the file; each
#                   callee runs through the rest of the file again before it meets the next rung;
#   ladder-1m.bin - the same ladder as one driver in 1 MiB.
# xxd reads and prints the same file in hex: the floor for a program that reads the image and
# prints it; cat only copies it. Prints the median wall time of one run of each, the text report
# and the JSON report (drvlens --json), the ratio text / xxd (target: 1.5 or below) and the ratio
# JSON / text (target: 1.5 or below). RUNS sets the number of runs per program and 64 KiB image
# (default 300); the 1 MiB image gets a tenth of them.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v xxd >/dev/null 2>&1; then
    echo "xxd is needed for the comparison: apt-get install xxd"
    exit 1
fi
scripts/ensure-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j 2 --target drvlens >/dev/null
drvlens=build/release/bin/drvlens
runs=${RUNS:-300}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# All images: table page 0x10, driver k compiled for page 0x10 + 2k, so its window is the k-th
# 8 KB of the file. Driver 0's window begins with the table; its code starts behind the table.
generate() {
    perl -e '
        use strict;
        my ($kind, $path) = @ARGV;
        my $size = $kind eq "ladder-1m" ? 1 << 20 : 65536;
        my $drivers = $kind eq "ladder-1m" ? 1 : 8;
        my $image = "\0" x $size;
        my $put = sub { my ($offset, $bytes) = @_; substr($image, $offset, length $bytes) = $bytes; };
        $put->(0, pack("v3", 1, $drivers, 0x10));
        if ($kind =~ /^ladder/) {
            for my $k (0 .. $drivers - 1) {
                my $entry = $k == 0 ? 0xE0A6 : 0xE000;
                $put->(6 + 20 * $k, pack("v10", 1, 0x0312, 0x10 + 2 * $k, $entry, (0) x 6));
            }
            my $rungs = 2000;
            my $first = $size - 1 - 3 * $rungs;
            $put->($first + 3 * $_, pack("Cv", 0xCD, 0xE0A6 + 3 * $_)) for 0 .. $rungs - 1;
            $put->($size - 1, pack("C", 0xC9));
        }
        for my $k (0 .. ($kind =~ /^ladder/ ? -1 : 7)) {
            my $base = 8192 * $k;
            my $first = $k == 0 ? 166 : 0;
            my @entries = (0xE000 + $first, (0) x 6);
            if ($kind eq "calls") {
                my $count = int((8192 - $first - 1) / 7);
                for my $i (0 .. $count - 1) {
                    my $next = 0xE000 + $first + 7 * ($i + 1);
                    $put->($base + $first + 7 * $i, pack("CvCvC", 0xCD, $next, 0xCD, $next, 0xC9));
                }
                $put->($base + $first + 7 * $count, pack("C", 0xC9));
            } else {
                $entries[6] = 0xFFFE;
                $put->($base + $first, pack("CC", 0xED, 0x45));
                $put->($base + $_, pack("C", ($_ * 7) & 0xFF)) for $first + 2 .. 8189;
                $put->($base + 8190, pack("CC", 0xED, 0x45));
            }
            $put->(6 + 20 * $k, pack("v10", 1, 0x0312, 0x10 + 2 * $k, @entries));
        }
        open(my $out, ">:raw", $path) or die "cannot write $path";
        print $out $image;
        close $out;
    ' "$1" "$2"
}

# Appends to FILE the wall time of each of `count` runs of the command, in microseconds, one a
# line; the command's output goes to a file. Timed from perl, so no shell start-up is counted.
time_runs() {
    local file=$1 count=$2
    shift 2
    perl -MTime::HiRes=time -e '
        my ($count, $out, @command) = @ARGV;
        for (1 .. $count) {
            my $start = time;
            my $pid = fork() // die "fork: $!";
            if ($pid == 0) {
                open(STDOUT, ">", $out) or die "cannot write $out";
                exec { $command[0] } @command or die "cannot run $command[0]";
            }
            waitpid($pid, 0);
            printf "%.1f\n", (time - $start) * 1e6;
        }' "$count" "$work/out" "$@" >>"$file"
}

median() {
    sort -n "$1" | awk '{ time[NR] = $1 } END {
        print NR % 2 ? time[(NR + 1) / 2] : (time[NR / 2] + time[NR / 2 + 1]) / 2 }'
}

printf '%-14s %6s %12s %12s %12s %12s %9s %9s\n' image runs "text (us)" "json (us)" "xxd (us)" \
    "cat (us)" text/xxd json/text
for kind in calls gaps ladder ladder-1m; do
    image="$work/$kind.bin"
    generate "$kind" "$image"
    "$drvlens" "$image" >"$work/out" || { echo "drvlens failed on $kind.bin"; exit 1; }
    "$drvlens" --json "$image" >"$work/out" || { echo "drvlens --json failed on $kind.bin"; exit 1; }
    count=$runs
    if [[ $kind == ladder-1m ]]; then
        count=$(((runs + 9) / 10))
    fi
    # Alternate the programs in rounds so that all see the same machine load.
    rm -f "$work"/*.times
    for round in 1 2 3; do
        time_runs "$work/text.times" "$count" "$drvlens" "$image"
        time_runs "$work/json.times" "$count" "$drvlens" --json "$image"
        time_runs "$work/xxd.times" "$count" xxd "$image"
        time_runs "$work/cat.times" "$count" cat "$image"
    done
    awk -v name="$kind.bin" -v runs=$((3 * count)) -v text="$(median "$work/text.times")" \
        -v json="$(median "$work/json.times")" -v xxd="$(median "$work/xxd.times")" \
        -v copy="$(median "$work/cat.times")" 'BEGIN {
        printf "%-14s %6d %12.1f %12.1f %12.1f %12.1f %9.2f %9.2f\n", name, runs, text, json, xxd,
        copy, text / xxd, json / text }'
done
