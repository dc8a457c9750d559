#!/usr/bin/env bash
# drvlens_e2e.sh WIN_BIN HOST_BIN SOURCE_DIR WORK_DIR
# drvlens.exe under Wine on the samples, a carved memory image and failing inputs, as the text
# report, as the JSON report (--json), with --strict, compared in pairs (--diff) and as the
# picture (--svg): standard output must be the Linux program's, byte for byte, with every line
# ending in CR LF (text-mode standard output); exit status the same; nothing on standard error
# but a picture's refusal. jq must read each JSON document as drvlens.exe wrote it. A folder, which
# Windows does not open as a file, is the one documented difference.
source "$(dirname "$0")/common.sh"
win_bin=$1 host_bin=$2 source_dir=$3 work=$4
need_host_programs "$host_bin" drvlens carvimg
rm -rf "$work" && mkdir -p "$work"

# Fixtures: a carved image, one too short for the table, one with nine drivers.
"$host_bin/carvimg" "$source_dir/samples/memory/board-memory.img" 10 "$work/carved.bin" >/dev/null
head -c 100 "$source_dir/samples/example.bin" >"$work/short.bin"
{ printf '\001\000\011\000\020\000'; head -c 160 /dev/zero; } >"$work/nine.bin"

cd "$source_dir"
run_case() {
    local label=$1
    shift
    local code_win=0 code_linux=0
    wine_exe "$win_bin/drvlens.exe" "$@" >"$work/win.out" 2>"$work/win.err" || code_win=$?
    "$host_bin/drvlens" "$@" >"$work/linux.out" 2>/dev/null || code_linux=$?
    to_crlf <"$work/linux.out" >"$work/expected.out"
    expect_same "$label" "$work/expected.out" "$work/win.out"
    expect_code "$label" "$code_linux" "$code_win"
    [ ! -s "$work/win.err" ] || fail "$label: wrote to standard error: $(head -c 200 "$work/win.err")"
    echo "checked: $label (exit $code_win)"
}

for sample in samples/*.bin; do
    run_case "$sample" "$sample"
done
run_case "carved board memory" "$work/carved.bin"
run_case "no argument"
run_case "missing file" "$work/no-such.bin"
run_case "short file" "$work/short.bin"
run_case "nine drivers" "$work/nine.bin"

json_case() {
    run_case "--json $1" --json "${@:2}"
    jq -e . "$work/win.out" >/dev/null || fail "--json $1: jq cannot read the document"
}
for sample in samples/*.bin; do
    json_case "$sample" "$sample"
done
json_case "carved board memory" "$work/carved.bin"
json_case "full memory image" samples/memory/board-memory.img
json_case "no argument"
json_case "missing file" "$work/no-such.bin"
json_case "short file" "$work/short.bin"
json_case "nine drivers" "$work/nine.bin"

# --strict: the same report, exit status 6 on bad code.
for sample in samples/*.bin; do
    run_case "--strict $sample" --strict "$sample"
    json_case "--strict $sample" --strict "$sample"
done
run_case "--strict nine drivers" --strict "$work/nine.bin"

# --diff: identical, differing and refused pairs, as text and as JSON.
cp samples/example.bin "$work/changed.bin"
printf '\006' | dd of="$work/changed.bin" bs=1 seek=177 conv=notrunc 2>/dev/null
for pair in "samples/example.bin samples/example.bin" "samples/example.bin $work/changed.bin" \
    "samples/example.bin samples/wrong-returns.bin" "samples/two-pages.bin samples/example.bin" \
    "samples/example.bin $work/carved.bin" "samples/example.bin $work/nine.bin" \
    "$work/short.bin samples/example.bin" "samples/example.bin $work/no-such.bin"; do
    read -r old new <<<"$pair"
    run_case "--diff $old $new" --diff "$old" "$new"
    json_case "--diff $old $new" --diff "$old" "$new"
done
run_case "--diff with one file" --diff samples/example.bin

# --svg: the picture is text, compared the same way; --strict goes with it.
for sample in samples/*.bin; do
    run_case "--svg $sample" --svg "$sample"
done
run_case "--svg carved board memory" --svg "$work/carved.bin"
run_case "--strict --svg example" --strict --svg samples/example.bin
# A refused image: no picture, the reason on standard error as on Linux.
code_win=0 code_linux=0
wine_exe "$win_bin/drvlens.exe" --svg samples/memory/board-memory.img >"$work/win.out" 2>"$work/win.err" || code_win=$?
"$host_bin/drvlens" --svg samples/memory/board-memory.img 2>"$work/linux.err" >/dev/null || code_linux=$?
to_crlf <"$work/linux.err" >"$work/expected.err"
expect_same "--svg full memory image: standard error" "$work/expected.err" "$work/win.err"
[ ! -s "$work/win.out" ] || fail "--svg full memory image: wrote to standard output"
expect_code "--svg full memory image" "$code_linux" "$code_win"
echo "checked: --svg full memory image (exit $code_win)"

# A folder cannot be opened as a file on Windows (on Linux it opens and its read fails: status 3).
mkdir -p "$work/folder"
code_win=0
wine_exe "$win_bin/drvlens.exe" "$work/folder" >"$work/win.out" 2>"$work/win.err" || code_win=$?
printf 'File open failed\n' | to_crlf >"$work/expected.out"
expect_same "folder" "$work/expected.out" "$work/win.out"
expect_code "folder" 2 "$code_win"
echo "checked: folder (exit $code_win)"
finish
