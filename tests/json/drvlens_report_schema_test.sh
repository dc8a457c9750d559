#!/usr/bin/env bash
# drvlens_report_schema_test.sh SOURCE_DIR DRVLENS
#
# Every document drvlens --json prints matches schemas/drvlens-report.schema.json: the reports on
# the samples and on the fuzz corpora's images (every warning, drivers without code, up to eight
# drivers), and the refusals (no file name, no such file, a short file, an invalid table, code
# beyond the file, a full memory image with its hint, a name that is no UTF-8).
set -u
source_dir=$1
drvlens=$2
checker=$source_dir/tests/validate-json
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$source_dir"

documents=$work/documents.jsonl
for image in samples/*.bin samples/memory/board-memory.img fuzz/corpus/drvlens_*/* no-such-file.bin; do
    "$drvlens" --json "$image" >>"$documents"
done
"$drvlens" --json >>"$documents"
head -c 100 samples/example.bin >"$work/short.bin"
"$drvlens" --json "$work/short.bin" >>"$documents"
odd_name=$work/$(printf 'q"\\\t\001\377.bin')
cp samples/example.bin "$odd_name"
"$drvlens" --json "$odd_name" >>"$documents"

"$checker" --lines drvlens-report "$documents"
status=$?
[ $status -eq 0 ] && echo "$(wc -l <"$documents") documents match the schema"
exit $status
