#!/usr/bin/env bash
# ensure-deps.sh [demo] [windows] [fuzz]
#
# Makes sure the tools that build and test the kit are present, and installs what is missing with
# apt-get when it can (root, or sudo without a password); otherwise says what to install and fails.
#
#   (no word)  a C++ compiler, make, CMake 3.25 or newer, GoogleTest, iproute2 and unshare for the
#              private test networks, mandoc, man, lintian and dpkg-dev for the tests of the
#              manual pages and the packages, bash-completion for the test of the completion,
#              jq for the tests of drvlens --json, xmllint and rsvg-convert for drvlens --svg
#              and its picture in the README, Python's jsonschema module (for /usr/bin/python3)
#              for the tests of the JSON documents against their schemas, and for boardscout's
#              metrics promtool (prometheus), the node exporter, curl and systemd-analyze
#              (systemd, where the distribution has it)
#   demo       only what building the programs and running the demo needs (no GoogleTest)
#   windows    also the MinGW-w64 cross compiler, Wine and the GoogleTest sources
#   fuzz       also clang with its fuzzer runtime
set -euo pipefail

readonly cmake_minimum=3.25
readonly gxx_minimum=12

with_tests=1
with_windows=0
with_fuzz=0
for word in "$@"; do
    case $word in
        demo) with_tests=0 ;;
        windows) with_windows=1 ;;
        fuzz) with_fuzz=1 ;;
        *)
            echo "usage: scripts/ensure-deps.sh [demo] [windows] [fuzz]" >&2
            exit 2
            ;;
    esac
done

has() { command -v "$1" >/dev/null 2>&1; }
installed() { # installed PACKAGE: known to dpkg as installed
    has dpkg-query && [ "$(dpkg-query -W -f '${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

missing=()
has cmake || missing+=(cmake)
has g++ || missing+=(g++)
has make || missing+=(make)
has ip || missing+=(iproute2)
has unshare || missing+=(util-linux)
if [ $with_tests -eq 1 ]; then
    [ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
    has mandoc || missing+=(mandoc)
    { has man && has groff; } || missing+=(man-db groff-base)
    has lintian || missing+=(lintian)
    has dpkg-shlibdeps || missing+=(dpkg-dev)
    [ -f /usr/share/bash-completion/bash_completion ] || missing+=(bash-completion)
    has jq || missing+=(jq)
    has xmllint || missing+=(libxml2-utils)
    has rsvg-convert || missing+=(librsvg2-bin)
    # tests/validate-json runs with the system's Python, whatever python3 comes first in PATH.
    { [ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import jsonschema' 2>/dev/null; } ||
        missing+=(python3-jsonschema)
    has promtool || missing+=(prometheus)
    has prometheus-node-exporter || missing+=(prometheus-node-exporter)
    has curl || missing+=(curl)
    # Where the distribution has systemd; the unit's check is skipped without it.
    has systemd-analyze || ! has apt-cache || ! apt-cache show systemd >/dev/null 2>&1 ||
        missing+=(systemd)
fi
if [ $with_windows -eq 1 ]; then
    has x86_64-w64-mingw32-g++-posix || missing+=(g++-mingw-w64-x86-64)
    has wine || missing+=(wine)
    installed wine64 || [ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
    [ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
fi
if [ $with_fuzz -eq 1 ]; then
    fuzzer_runtime() { has clang && [ -f "$(clang -print-file-name=libclang_rt.fuzzer-x86_64.a)" ]; }
    if ! fuzzer_runtime; then
        has clang || missing+=(clang)
        # The fuzzer runtime comes in the package of the clang version the distribution ships.
        clang_major=14
        if has clang; then
            clang_major=$(clang -dumpversion | cut -d. -f1)
        elif has apt-cache; then
            candidate=$(apt-cache depends clang 2>/dev/null | sed -n 's/.*Depends: clang-\([0-9]*\)$/\1/p' | head -n1)
            [ -z "$candidate" ] || clang_major=$candidate
        fi
        missing+=("libclang-rt-$clang_major-dev")
    fi
fi

if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        apt=(apt-get)
    elif has sudo && sudo -n true 2>/dev/null; then
        apt=(sudo apt-get)
    else
        echo "Please install these packages first: ${missing[*]}" >&2
        echo "  sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${apt[@]}" update -qq
    "${apt[@]}" install -y -qq "${missing[@]}" >/dev/null
fi

# The presets (CMakePresets.json, version 6) need CMake 3.25.
version_at_least() { # version_at_least HAVE NEED
    [ "$(printf '%s\n%s\n' "$2" "$1" | sort -V | head -n1)" = "$2" ]
}
cmake_version=$(cmake --version | sed -n 's/^cmake version \([0-9][0-9.]*\).*/\1/p')
if ! version_at_least "${cmake_version:-0}" "$cmake_minimum"; then
    cat >&2 <<EOF
CMake ${cmake_version:-of unknown version} is too old: the kit's presets need CMake $cmake_minimum or newer.
Install a newer CMake and put it first in PATH, then run this again. For example:
  python3 -m pip install --user 'cmake>=$cmake_minimum'   # then: export PATH=\$HOME/.local/bin:\$PATH
or the distribution's backports (Debian 11: sudo apt-get install -t bullseye-backports cmake),
or the CMake project's own APT repository or installer.
EOF
    exit 1
fi

gxx_major=$(g++ -dumpversion | cut -d. -f1)
if [ "${gxx_major:-0}" -lt $gxx_minimum ] 2>/dev/null; then
    echo "Note: g++ $gxx_major is older than g++ $gxx_minimum, the oldest compiler the kit is built with" \
        "(it needs C++20); install g++-$gxx_minimum or newer if the build fails." >&2
fi
exit 0
