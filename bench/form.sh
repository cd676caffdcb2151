#!/usr/bin/env bash
# Whole processes: `norvik-inet form --file f=BIG` (a multipart/form-data body holding one
# 256 MiB file) against `cat BIG`, both into a file (replacing the last run's output, and into a
# new file; the disk's pending writes flushed before each run) and both into /dev/null. Medians of
# alternated runs on one core (see bench/common.sh); rates in MiB/s of the file. Uses the
# release build (NORVIKINET_TOOL names another tool).
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."
. bench/common.sh
bench_pin "$@"
TOOL=$(readlink -f "${NORVIKINET_TOOL:-build/release/tools/norvik-inet/norvik-inet}")
[ -x "$TOOL" ] || { echo "form.sh: build the release preset first ($TOOL)" >&2; exit 1; }
bench_folder
DIR=$BENCH_DIR
SIZE=$((256 << 20))
head -c "$SIZE" /dev/urandom > "$DIR/big"

bench_header
# The header goes to standard error; the body alone is compared with cat's output.
bench_compare "form file part > file it replaces" "$SIZE" /dev/null "$DIR/out" \
    "'$TOOL' form --file 'f=$DIR/big' 2> /dev/null" "cat '$DIR/big'" cat
BENCH_FRESH_OUTPUT=1 bench_compare "form file part > new file" "$SIZE" /dev/null "$DIR/out" \
    "'$TOOL' form --file 'f=$DIR/big' 2> /dev/null" "cat '$DIR/big'" cat
bench_compare "form file part > /dev/null" "$SIZE" /dev/null /dev/null \
    "'$TOOL' form --file 'f=$DIR/big' 2> /dev/null" "cat '$DIR/big'" cat
