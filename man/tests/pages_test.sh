#!/usr/bin/env bash
# pages_test.sh SOURCE_DIR VERSION DRVLENS
#
# Checks the four manual pages: each renders without a single warning (mandoc's lint and groff's
# warnings through man, the way lintian renders them), names the kit's version, and has the
# sections a reader looks for; the worked example in drvlens(1) is what drvlens really prints.
set -u
source_dir=$1
version=$2
drvlens=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

have_mandoc=0
have_man=0
command -v mandoc >/dev/null 2>&1 && have_mandoc=1
command -v man >/dev/null 2>&1 && command -v groff >/dev/null 2>&1 && have_man=1
if [ $have_mandoc -eq 0 ] && [ $have_man -eq 0 ]; then
    echo "neither mandoc nor man with groff is installed (scripts/ensure-deps.sh installs them)"
    exit 77
fi

for program in drvlens carvimg wireload boardscout; do
    page=$source_dir/man/$program.1
    if [ ! -f "$page" ]; then
        fail "$page is missing"
        continue
    fi

    if [ $have_mandoc -eq 1 ]; then
        lint=$(mandoc -T lint -W warning "$page" 2>&1)
        [ -z "$lint" ] || fail "mandoc -T lint on $program.1:"$'\n'"$lint"
    fi
    if [ $have_man -eq 1 ]; then
        warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "groff warnings on $program.1:"$'\n'"$warnings"
    fi

    grep -Eq "^\.TH ${program^^} 1 [^ ]+ \"zorvel-kit $version\"" "$page" ||
        fail "$program.1: the .TH line does not name zorvel-kit $version"
    sections=(NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES CAVEATS)
    [ "$program" = boardscout ] && sections+=(NETWORK)
    for section in "${sections[@]}"; do
        grep -Eq "^\.SH \"?$section\"?\$" "$page" || fail "$program.1 has no $section section"
    done
    grep -q "^$program \\\\- " "$page" || fail "$program.1: the NAME line does not begin with '$program \\-'"
done

# The worked example: the lines after "$ drvlens samples/example.bin" up to .EE, with the roff
# escapes for a minus and a trailing space undone, are drvlens's output byte for byte.
documented=$(awk '/^\$ drvlens samples\/example.bin$/ { on = 1; next } on && /^\.EE/ { exit } on' \
    "$source_dir/man/drvlens.1" | sed -e 's/\\-/-/g' -e 's/\\ $/ /')
if [ -z "$documented" ]; then
    fail "drvlens.1 has no worked example on samples/example.bin"
else
    actual=$(cd "$source_dir" && "$drvlens" samples/example.bin)
    if [ "$documented" != "$actual" ]; then
        fail "drvlens.1's worked example differs from drvlens's output:"
        diff <(echo "$actual") <(echo "$documented")
    fi
fi

[ $failures -eq 0 ] && echo "all four manual pages pass"
exit $((failures == 0 ? 0 : 1))
