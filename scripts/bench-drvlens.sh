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
# prints it; cat only copies it. Prints the time per run of each and the ratio drvlens / xxd
# (target: 1.5 or below). RUNS sets the number of runs per program and 64 KiB image (default
# 300); the 1 MiB image gets a tenth of them.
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

# Microseconds that `count` runs of the command take, output to a file.
time_runs() {
    local count=$1 start end i
    shift
    start=$(date +%s%N)
    for ((i = 0; i < count; i++)); do
        "$@" >"$work/out"
    done
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}

printf '%-14s %6s %14s %14s %14s %8s\n' image runs "drvlens (us)" "xxd (us)" "cat (us)" ratio
for kind in calls gaps ladder ladder-1m; do
    image="$work/$kind.bin"
    generate "$kind" "$image"
    "$drvlens" "$image" >"$work/out" || { echo "drvlens failed on $kind.bin"; exit 1; }
    count=$runs
    if [[ $kind == ladder-1m ]]; then
        count=$(((runs + 9) / 10))
    fi
    # Alternate the programs in rounds so that all see the same machine load.
    ours=0
    theirs=0
    copy=0
    for round in 1 2 3; do
        ours=$((ours + $(time_runs "$count" "$drvlens" "$image")))
        theirs=$((theirs + $(time_runs "$count" xxd "$image")))
        copy=$((copy + $(time_runs "$count" cat "$image")))
    done
    awk -v name="$kind.bin" -v runs=$((3 * count)) -v ours="$ours" -v theirs="$theirs" \
        -v copy="$copy" 'BEGIN { printf "%-14s %6d %14.1f %14.1f %14.1f %8.2f\n", name, runs,
        ours / runs, theirs / runs, copy / runs, ours / theirs }'
done
