#!/usr/bin/env bash
# Times drvlens against xxd, side by side, on two generated 64 KiB driver images:
#   calls.bin - eight drivers, each a chain of some 1,170 functions that all call the next one
#               twice (2^1170 call paths), listed function by function;
#   gaps.bin  - eight drivers, each with one function at either end of its 8 KB window, so the
#               report is almost all gap dump.
# xxd reads and prints the same file in hex: the floor for a program that reads the image and
# prints it. Prints the time per run of each and the ratio drvlens / xxd (target: 1.5 or below).
# RUNS sets the number of runs per program and image (default 300).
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

# Both images: table page 0x10, driver k compiled for page 0x10 + 2k, so its window is the k-th
# 8 KB of the file. Driver 0's window begins with the table; its code starts behind the table.
generate() {
    perl -e '
        use strict;
        my ($kind, $path) = @ARGV;
        my $image = "\0" x 65536;
        my $put = sub { my ($offset, $bytes) = @_; substr($image, $offset, length $bytes) = $bytes; };
        $put->(0, pack("v3", 1, 8, 0x10));
        for my $k (0 .. 7) {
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

# Microseconds that `runs` runs of the command take, output to a file.
time_runs() {
    local start end i
    start=$(date +%s%N)
    for ((i = 0; i < runs; i++)); do
        "$@" >"$work/out"
    done
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}

printf '%-10s %8s %14s %14s %8s\n' image runs "drvlens (us)" "xxd (us)" ratio
for kind in calls gaps; do
    image="$work/$kind.bin"
    generate "$kind" "$image"
    "$drvlens" "$image" >"$work/out" || { echo "drvlens failed on $kind.bin"; exit 1; }
    # Alternate the two programs in rounds so that both see the same machine load.
    ours=0
    theirs=0
    for round in 1 2 3; do
        ours=$((ours + $(time_runs "$drvlens" "$image")))
        theirs=$((theirs + $(time_runs xxd "$image")))
    done
    awk -v name="$kind.bin" -v runs=$((3 * runs)) -v ours="$ours" -v theirs="$theirs" \
        'BEGIN { printf "%-10s %8d %14.1f %14.1f %8.2f\n", name, runs, ours / runs, theirs / runs, ours / theirs }'
done
