#!/usr/bin/env bash
# Cross-builds the kit for Windows (MinGW-w64), runs its tests under Wine and makes the zip
# (build/windows/zorvel-kit-<version>-win64.zip). Arguments go to ctest.
#
# The end-to-end tests compare the Windows programs with the Linux ones and run boardscout.exe
# against the Linux board simulator, so the Linux programs are built too (build/release).
# boardscout.exe runs only inside a private network namespace (scripts/netns-run), in a Wine
# prefix of its own (scripts/wine-run --netns-only).
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
jobs=${KIT_JOBS:-$(nproc)}

scripts/ensure-deps.sh windows
missing=()
for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-objdump wine wineserver wineboot; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(/usr/src/googletest)
if [ ${#missing[@]} -gt 0 ]; then
    echo "Missing for the Windows build: ${missing[*]}"
    echo "  (packages g++-mingw-w64-x86-64, wine, wine64, googletest)"
    exit 1
fi

cmake --preset release >/dev/null
cmake --build build/release -j "$jobs" --target drvlens carvimg wireload boardscout boardsim

cmake --preset windows >/dev/null
# The tests' wineserver outlives each test program by a minute; it ends with this script.
trap 'WINEPREFIX=$PWD/build/windows/wine/tests wineserver -k >/dev/null 2>&1 || true' EXIT
# Listing the test cases at build time runs the test programs under Wine: make the prefix first.
scripts/wine-run --prefix build/windows/wine/tests --init
cmake --build --preset windows -j "$jobs"
# The preset runs a failed test once more: Wine sometimes ends a program before it starts.
ctest --preset windows "$@"

(cd build/windows && cpack >/dev/null)
zip=build/windows/zorvel-kit-$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)-win64.zip
listing=$(cmake -E tar tf "$zip")
for name in drvlens.exe carvimg.exe wireload.exe boardscout.exe README.md; do
    grep -q "/$name\$" <<<"$listing" || { echo "$zip lacks $name"; exit 1; }
done
for page in man/*.1; do
    [ -e "$page" ] || continue
    grep -q "/man/$(basename "$page" .1).txt\$" <<<"$listing" || { echo "$zip lacks $page as text"; exit 1; }
done
echo "Windows build, tests and $zip done in $((SECONDS - started)) s"
