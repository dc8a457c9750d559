#!/usr/bin/env perl
# bench-image.pl KIND PATH [SIZE]: writes one of the drvlens benchmarks' driver images (see
# scripts/bench-drvlens.sh): calls, gaps, ladder (eight drivers) or ladder-one (one driver), 64 KiB
# unless SIZE (in bytes) says otherwise. A ladder's code runs through the whole file; calls and
# gaps keep their drivers in the first 64 KiB, and the rest of a longer file is zeros.
#
# All images: table page 0x10, driver k compiled for page 0x10 + 2k, so its window is the k-th
# 8 KB of the file. Driver 0's window begins with the table; its code starts behind the table.
use strict;
my ($kind, $path, $size) = @ARGV;
$size //= 65536;
my $drivers = $kind eq "ladder-one" ? 1 : 8;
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
