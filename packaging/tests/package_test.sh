#!/usr/bin/env bash
# package_test.sh BUILD_DIR SOURCE_DIR VERSION
#
# Builds the packages of a finished build with cpack into a temporary folder and checks them
# without installing anything on this machine: the .deb's control fields, its files (unpacked with
# dpkg-deb -x), the programs' --version from the unpacked tree, the manual pages, lintian without
# errors, and the .tar.gz's files. boardscout runs only inside scripts/netns-run's private
# network namespace, as every run of it does.
set -u
build_dir=$1
source_dir=$2
version=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for tool in cpack dpkg-deb dpkg-shlibdeps lintian; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool is missing (scripts/ensure-deps.sh installs it)"
        exit 77
    fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if ! cpack --config "$build_dir/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    echo "FAIL: cpack"
    exit 1
fi

debs=("$scratch"/out/zorvel-kit_"$version"-*_*.deb)
tars=("$scratch"/out/zorvel-kit-"$version"-*.tar.gz)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ] || [ ${#tars[@]} -ne 1 ] || [ ! -f "${tars[0]}" ]; then
    ls -l "$scratch/out"
    echo "FAIL: cpack should give one zorvel-kit_${version}-*.deb and one zorvel-kit-${version}-*.tar.gz"
    exit 1
fi
deb=${debs[0]}
tar=${tars[0]}
echo "packages: $(basename "$deb") $(basename "$tar")"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zorvel-kit ] || fail "Package is '$(field Package)'"
[[ "$(field Version)" == "$version"-* ]] || fail "Version '$(field Version)' is not $version-N"
[[ "$(field Maintainer)" == *"<"*"@"*">" ]] || fail "Maintainer '$(field Maintainer)' has no address"
[ -n "$(field Description)" ] || fail "no Description"
# dpkg-shlibdeps worked out the libraries the programs link against.
[[ "$(field Depends)" == *libc6* ]] || fail "Depends '$(field Depends)' does not name libc6"

# Files.
root=$scratch/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
programs=(drvlens carvimg wireload boardscout)
expected=(usr/share/doc/zorvel-kit/copyright usr/share/doc/zorvel-kit/changelog.Debian.gz
          usr/share/doc/zorvel-kit/README.md usr/share/doc/zorvel-kit/samples/example.bin
          usr/share/doc/zorvel-kit/samples/memory/board-memory.img)
for schema in "$source_dir"/schemas/*.schema.json; do
    expected+=("usr/share/zorvel-kit/schemas/$(basename "$schema")")
done
for program in "${programs[@]}"; do
    expected+=("usr/bin/$program" "usr/share/man/man1/$program.1.gz"
               "usr/share/bash-completion/completions/$program")
done
for file in "${expected[@]}"; do
    [ -f "$root/$file" ] || fail "$file is not in the package"
done
for program in "${programs[@]}"; do
    [ -x "$root/usr/bin/$program" ] || fail "usr/bin/$program is not executable"
done
# Only the four programs: the simulator and the namespace wrapper stay in the source tree.
strays=$(cd "$root" && find . -type f \( -path './usr/bin/*' -o -name 'boardsim*' -o -name 'netns-run' \) |
    grep -Ev '^\./usr/bin/(drvlens|carvimg|wireload|boardscout)$')
[ -z "$strays" ] || fail "files that should not be installed: $strays"

# The pages are the sources, compressed with gzip -n (no name, no time stamp), and render.
for program in "${programs[@]}"; do
    page=$root/usr/share/man/man1/$program.1.gz
    [ -f "$page" ] || continue
    cmp -s <(gzip -dc "$page") "$source_dir/man/$program.1" || fail "$program.1.gz is not man/$program.1"
    [ "$(od -An -tx1 -j3 -N5 "$page" | tr -d ' \n')" = 0000000000 ] || fail "$program.1.gz keeps a name or time stamp"
    if command -v man >/dev/null 2>&1; then
        # man finds the page by name where the package puts it, and it renders.
        found=$(MANPATH=$root/usr/share/man man -w "$program" 2>&1)
        [ "$found" = "$page" ] || fail "man -w $program finds '$found', not the package's page"
        rendered=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1)
        grep -q "^NAME" <<<"$rendered" || fail "man -l $program.1.gz shows no NAME section"
    fi
done

# The unpacked programs run from PATH and answer --version.
for program in drvlens carvimg wireload; do
    said=$(PATH="$root/usr/bin:$PATH" "$program" --version </dev/null 2>&1)
    status=$?
    [ $status -eq 0 ] && [ "$said" = "$program $version" ] ||
        fail "$program --version printed '$said' with exit status $status"
done
said=$("$source_dir/scripts/netns-run" "$root/usr/bin/boardscout" --version </dev/null 2>&1)
status=$?
if [ $status -eq 77 ]; then
    echo "boardscout --version not run: no private network namespace can be made here"
elif [ $status -ne 0 ] || [ "$said" != "boardscout $version" ]; then
    fail "boardscout --version printed '$said' with exit status $status"
fi

# lintian: no errors; its warnings are shown in the test's output.
lintian_said=$(lintian --fail-on error "$deb" 2>&1)
status=$?
echo "lintian says:"
grep -v "running with root privileges" <<<"$lintian_said" | sed 's/^/  /'
[ $status -eq 0 ] || fail "lintian found errors (exit status $status)"

# The .tar.gz holds the same programs and pages.
listing=$(tar -tzf "$tar") || fail "tar -tzf $(basename "$tar")"
for program in "${programs[@]}"; do
    grep -Eq "/bin/$program\$" <<<"$listing" || fail "$(basename "$tar") has no bin/$program"
    grep -Eq "/share/man/man1/$program\.1\.gz\$" <<<"$listing" || fail "$(basename "$tar") has no $program.1.gz"
done

[ $failures -eq 0 ] && echo "the packages pass"
exit $((failures == 0 ? 0 : 1))
