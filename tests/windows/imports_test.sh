#!/usr/bin/env bash
# imports_test.sh OBJDUMP EXE...
# Each program must run on a bare Windows 10/11: it may import only DLLs that come with Windows
# itself (no C++ runtime, libgcc or winpthread DLL beside it).
source "$(dirname "$0")/common.sh"
objdump=$1
shift
allowed=" kernel32.dll msvcrt.dll ws2_32.dll iphlpapi.dll user32.dll advapi32.dll ntdll.dll "
for exe in "$@"; do
    dlls=$("$objdump" -p "$exe" | awk '/DLL Name:/ { print tolower($3) }')
    echo "$(basename "$exe"): $(echo $dlls)"
    [ -n "$dlls" ] || fail "$exe: no imported DLL listed"
    for dll in $dlls; do
        case $allowed in
            *" $dll "*) ;;
            *) fail "$(basename "$exe") imports $dll, which is not a Windows system DLL" ;;
        esac
    done
done
finish
