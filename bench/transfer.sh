#!/usr/bin/env bash
# Whole processes on the same 64 MiB inputs (random bytes, and CR LF text), output to
# /dev/null: norvik-inet encode/decode base64 against coreutils base64, and encode/decode uu
# against sharutils' uuencode/uudecode. These are the figures that count for the transfer
# encodings. Medians of alternated runs on one core (see bench/common.sh); rates in MiB/s of
# the unencoded data. Uses the release build (NORVIKINET_TOOL names another tool).
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."
. bench/common.sh
bench_pin "$@"
TOOL=$(readlink -f "${NORVIKINET_TOOL:-build/release/tools/norvik-inet/norvik-inet}")
[ -x "$TOOL" ] || { echo "transfer.sh: build the release preset first ($TOOL)" >&2; exit 1; }
for peer in base64 uuencode uudecode; do
    command -v "$peer" > /dev/null || { echo "transfer.sh: $peer is missing (./dev deps)" >&2; exit 1; }
done
bench_folder
DIR=$BENCH_DIR
SIZE=$((64 << 20))

head -c "$SIZE" /dev/urandom > "$DIR/random"
/usr/bin/python3 - "$DIR/text" <<'PY'
import random, sys
random.seed(2)
words = ["".join(random.choice("abcdefghijklmnopqrstuvwxyz\xe9") for _ in range(random.randint(1, 10)))
         for _ in range(5000)]
out, size = [], 0
while size < 64 << 20:
    line = " ".join(random.choice(words) for _ in range(random.randint(3, 14))) + "\r\n"
    out.append(line)
    size += len(line)
open(sys.argv[1], "wb").write("".join(out).encode("latin-1")[: 64 << 20])
PY

bench_header
for input in random text; do
    base64 "$DIR/$input" > "$DIR/$input.b64"
    # Both decoders read uuencode's text (LF line ends), which both take.
    uuencode data < "$DIR/$input" > "$DIR/$input.uu"
    bench_compare "encode base64 $input" "$SIZE" "$DIR/$input" /dev/null \
        "'$TOOL' encode base64" "base64" base64
    bench_compare "decode base64 $input" "$SIZE" "$DIR/$input.b64" /dev/null \
        "'$TOOL' decode base64" "base64 -d" "base64 -d"
    bench_compare "encode uu $input" "$SIZE" "$DIR/$input" /dev/null \
        "'$TOOL' encode uu" "uuencode data" uuencode
    bench_compare "decode uu $input" "$SIZE" "$DIR/$input.uu" /dev/null \
        "'$TOOL' decode uu" "uudecode -o /dev/stdout" uudecode
done
