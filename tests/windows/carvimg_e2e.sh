#!/usr/bin/env bash
# carvimg_e2e.sh WIN_BIN SOURCE_DIR WORK_DIR
# carvimg.exe under Wine: the driver image comes out byte for byte (a binary copy: CR, LF, 0x1A
# and NUL untouched), messages end in CR LF, exit statuses as on Linux.
source "$(dirname "$0")/common.sh"
win_bin=$1 source_dir=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
cd "$work"

# Every byte value, in a pattern that repeats only after 251 bytes; reaches past page 0xFF.
perl -e 'binmode STDOUT; print chr(($_ * 7 + ($_ >> 8)) % 251 + ($_ % 5 == 0 ? 5 : 0)) for 0 .. 0x10D000 + 0x100' \
    >memory.img
printf '\r\n\032\000' >>memory.img

# Standard error expected of the next carve (then reset): empty, or the warning about a page past
# the end of the input.
want_err=
carve() { # carve LABEL EXPECTED_CODE EXPECTED_MESSAGE ARGS...
    local label=$1 want_code=$2 want_message=$3 code=0
    shift 3
    wine_exe "$win_bin/carvimg.exe" "$@" >win.out 2>win.err || code=$?
    expect_code "$label" "$want_code" "$code"
    printf '%s' "$want_message" | to_crlf >expected.out
    expect_same "$label: message" expected.out win.out
    printf '%s' "$want_err" | to_crlf >expected.err
    expect_same "$label: standard error" expected.err win.err
    want_err=
}

for page_start in 0:0xE000 10:0x1E000 7e:0x8C000 -1:0x10D000 1FF:0x10D000 F2:0x100000; do
    page=${page_start%%:*}
    start=$((${page_start#*:}))
    rm -f driver.bin
    carve "page $page" 0 "" memory.img "$page" driver.bin
    tail -c +$((start + 1)) memory.img >expected.bin
    cmp -s expected.bin driver.bin || fail "page $page: driver image differs from the memory image's tail"
    echo "checked: page $page"
done
leftovers=$(ls | grep -v -x -e memory.img -e driver.bin -e expected.bin -e expected.out -e expected.err -e win.out -e win.err || true)
[ -z "$leftovers" ] || fail "files left beside the output: $leftovers"

# An existing output, longer than the copy, is replaced whole.
head -c $((0x5000)) /dev/zero | tr '\0' '\252' >driver.bin
carve "existing output replaced" 0 "" memory.img 0 driver.bin
tail -c +$((0xE000 + 1)) memory.img | cmp -s - driver.bin || fail "existing output replaced: driver image differs"

carve "bundled board memory" 0 "" "$source_dir/samples/memory/board-memory.img" 10 carved.bin
tail -c +$((0x1E000 + 1)) "$source_dir/samples/memory/board-memory.img" | cmp -s - carved.bin ||
    fail "bundled board memory: driver image differs"

usage=$'Usage: carvimg filename.bin xpc newfilename.bin\n'
carve "no arguments" 1 "$usage"
carve "two arguments" 1 "$usage" memory.img 10
carve "page without digits" 1 "$usage" memory.img zz new.bin
[ ! -e new.bin ] || fail "a usage error created the output"

printf 'kept\000\032' >kept.bin
cp kept.bin kept.orig
carve "missing input" 2 $'File open failed\n' no-such.img 10 kept.bin
cmp -s kept.orig kept.bin || fail "missing input: the existing output was changed"
carve "output folder missing" 2 $'File open failed\n' memory.img 0 no-such-folder/driver.bin

cp memory.img memory.orig
carve "output is the input" 2 $'File open failed\n' memory.img 0 memory.img
cmp -s memory.orig memory.img || fail "output is the input: the memory image was changed"
want_err=$'carvimg: warning: the driver image of page 0 would start at 0xE000, at or past the end of the input (0 bytes); no page\'s driver image starts inside it; the output is empty\n'
carve "NUL device in and out" 0 "" NUL 0 NUL

# A page past the end of the input: an empty output, status 0, and the warning.
want_err=$'carvimg: warning: the driver image of page 20 would start at 0x2E000, at or past the end of the input (131072 bytes); the highest page whose driver image starts inside it is 11; the output is empty\n'
head -c $((0x20000)) memory.img >small.img
carve "page past the end" 0 "" small.img 20 driver.bin
[ -f driver.bin ] && [ ! -s driver.bin ] || fail "page past the end: the output is not an empty file"
# -find: the list on standard output, its messages on standard error, statuses as on Linux.
carve "-find on the bundled board memory" 0 $'10: driver count 1, table version 1\n' \
    -find "$source_dir/samples/memory/board-memory.img"
# Erased memory with a table of two drivers at page 00 and one of one driver at page 2a.
perl -e 'binmode STDOUT; my $m = "\xff" x (1 << 20);
    sub table { my ($page, $count) = @_; my $t = pack("v3", 1, $count, $page);
        $t .= pack("v10", 1, 0x0312, $page, 0xE0A6, (0) x 6) for 1 .. $count; $t }
    substr($m, 0xE000, 46) = table(0, 2); substr($m, 0x2A * 4096 + 0xE000, 26) = table(0x2A, 1);
    print $m' >two-tables.img
carve "-find two tables" 0 $'00: driver count 2, table version 1\n2a: driver count 1, table version 1\n' \
    -find two-tables.img
want_err=$'carvimg: erased.img: no page holds a driver information table\n'
head -c $((1 << 20)) /dev/zero | tr '\0' '\377' >erased.img
carve "-find none" 4 "" -find erased.img
want_err=$'carvimg: no-such.img: cannot be opened: No such file or directory\n'
carve "-find missing file" 2 "" -find no-such.img
carve "-find without a file" 1 "$usage" -find

# A folder cannot be opened as a file on Windows (on Linux it opens and its read fails: status 3).
mkdir -p folder
carve "folder as input" 2 $'File open failed\n' folder 0 driver2.bin
finish
