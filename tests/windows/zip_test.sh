#!/usr/bin/env bash
# zip_test.sh BUILD_DIR HOST_BIN WORK_DIR
# The Windows zip as a user gets it: packed by cpack, unpacked, used from its folder. Every
# samples/ path that the manual pages name is in it, and the README's examples for drvlens.exe and
# carvimg.exe (the block under "Running them") run there under Wine with the Linux programs'
# results on a copy of the folder: the same output (line ends and path separators aside), exit
# status 0, nothing on standard error, the same files written.
source "$(dirname "$0")/common.sh"
build_dir=$1 host_bin=$2 work=$3
need_host_programs "$host_bin" drvlens carvimg
rm -rf "$work" && mkdir -p "$work"

if ! cpack --config "$build_dir/CPackConfig.cmake" -B "$work/pack" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    fail "cpack"
    finish
fi
zips=("$work"/pack/*.zip)
folder=$work/$(basename "${zips[0]}" .zip)
if ! (cd "$work" && cmake -E tar xf "${zips[0]}") || [ ! -d "$folder" ]; then
    fail "${zips[0]} does not unpack into one folder"
    finish
fi
cp -r "$folder" "$work/linux"
cd "$folder"

for path in $(grep -ho 'samples/[A-Za-z0-9_./-]*[A-Za-z0-9]' man/*.txt | sort -u); do
    [ -f "$path" ] || fail "the manual pages name $path, which the zip lacks"
done

examples=$(awk '/^### Running them/ { on = 1 } on && /^```bat/ { block = 1; next }
                block && /^```/ { exit } block' README.md | grep -E '^(drvlens|carvimg)\.exe ')
[ -n "$examples" ] || fail "README.md has no drvlens.exe or carvimg.exe example under Running them"
while read -r program arguments; do
    read -ra win_args <<<"$arguments"
    read -ra linux_args <<<"${arguments//\\//}"
    label="$program $arguments"
    code_win=0 code_linux=0
    wine_exe "$folder/$program" "${win_args[@]}" >"$work/win.out" 2>"$work/win.err" || code_win=$?
    (cd "$work/linux" && "$host_bin/${program%.exe}" "${linux_args[@]}") >"$work/linux.out" \
        2>/dev/null || code_linux=$?
    tr '\\' / <"$work/win.out" >"$work/win-slashes.out"
    to_crlf <"$work/linux.out" >"$work/expected.out"
    expect_same "$label" "$work/expected.out" "$work/win-slashes.out"
    expect_code "$label" 0 "$code_win"
    expect_code "$label" "$code_linux" "$code_win"
    [ ! -s "$work/win.err" ] || fail "$label: wrote to standard error: $(head -c 200 "$work/win.err")"
    echo "checked: $label (exit $code_win)"
done <<<"$examples"
diff -r "$work/linux" "$folder" >/dev/null || fail "the examples wrote other files than on Linux"
finish
