#!/usr/bin/env bash
# Builds the fuzz targets (preset `fuzz`) and gives each a short run from its seed corpus, then runs
# every input kept in fuzz/regressions/<target>/ once. Any crash, leak, sanitizer report, or input
# that takes longer than 2 s fails the script.
#
#   scripts/fuzz-smoke.sh [TARGET...]     all targets when none is named
#   FUZZ_RUNS=20000 FUZZ_SECONDS=30       the bounds of each run (whichever comes first)
#
# New inputs found during the run go to a temporary folder, never into the repository.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${FUZZ_RUNS:-20000}
seconds=${FUZZ_SECONDS:-30}

# target -> its own libFuzzer options
declare -A options=(
    [drvlens_report]="-max_len=70000 -dict=fuzz/dict/drvlens.dict"
    [drvlens_json]="-max_len=70000 -dict=fuzz/dict/drvlens.dict"
    [drvlens_scanner_diff]="-max_len=70000 -dict=fuzz/dict/drvlens.dict"
    [drvlens_diff]="-max_len=70000 -dict=fuzz/dict/drvlens.dict"
    [carvimg_extract]="-max_len=4096 -dict=fuzz/dict/carvimg.dict"
    [boardscout_datagram]="-max_len=200 -dict=fuzz/dict/boardscout_datagram.dict"
    [boardscout_keys]="-max_len=4096 -dict=fuzz/dict/boardscout_keys.dict"
    [boardscout_csv]="-max_len=4096 -dict=fuzz/dict/boardscout_csv.dict"
    [boardscout_fleet_output]="-max_len=300"
    [boardscout_metrics]="-max_len=2400"
    [wireload_lines]="-max_len=4096 -dict=fuzz/dict/wireload.dict"
    [wireload_options]="-max_len=512 -dict=fuzz/dict/wireload_options.dict"
)
all=(drvlens_report drvlens_json drvlens_scanner_diff drvlens_diff carvimg_extract boardscout_datagram
     boardscout_keys boardscout_csv boardscout_fleet_output boardscout_metrics wireload_lines
     wireload_options)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
for target in "${targets[@]}"; do
    if [ -z "${options[$target]+set}" ]; then
        echo "fuzz-smoke: unknown target $target (known: ${all[*]})"
        exit 1
    fi
done

scripts/ensure-deps.sh fuzz
if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz-smoke: clang++ is missing (install clang and libclang-rt-dev)"
    exit 1
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=()

# Runs one libFuzzer command; on failure shows the end of its log.
run() {
    local name=$1
    shift
    local log="$work/${name// /-}.log"
    local start=$SECONDS
    if "$@" >"$log" 2>&1 && ! grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$log"; then
        echo "  $name: ok ($((SECONDS - start)) s) $(grep -E '^(#[0-9]+|Done)' "$log" | tail -1)"
    else
        echo "  $name: FAILED"
        tail -40 "$log" | sed 's/^/    /'
        failed+=("$name")
    fi
}

for target in "${targets[@]}"; do
    binary=build/fuzz/fuzz/$target
    echo "$target"
    mkdir -p "$work/$target"
    # shellcheck disable=SC2086 # the options are separate words
    run "$target" "$binary" ${options[$target]} -timeout=2 -runs="$runs" \
        -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/$target-" \
        "$work/$target" "fuzz/corpus/$target"
    regressions=(fuzz/regressions/"$target"/*)
    if [ -e "${regressions[0]}" ]; then
        # shellcheck disable=SC2086
        run "$target regressions:${#regressions[@]}" "$binary" ${options[$target]} -timeout=2 \
            -artifact_prefix="$work/$target-" "${regressions[@]}"
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz-smoke: failed: ${failed[*]}"
    exit 1
fi
echo "fuzz-smoke: all targets passed"
