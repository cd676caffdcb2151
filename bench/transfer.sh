#!/usr/bin/env bash
# Whole processes on the same 64 MiB inputs (random bytes, and CR LF text): norvik-inet
# encode/decode base64 against coreutils base64, output to /dev/null, best of 5 runs each.
# Prints each ratio (above 1: norvik-inet is faster). Uses the release build.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."
TOOL=${NORVIKINET_TOOL:-build/release/tools/norvik-inet/norvik-inet}
[ -x "$TOOL" ] || { echo "transfer.sh: build the release preset first ($TOOL)" >&2; exit 1; }
DIR=$(mktemp -d "${TMPDIR:-/tmp}/norvik-transfer-XXXXXX")
trap 'rm -rf "$DIR"' EXIT

head -c $((64 << 20)) /dev/urandom > "$DIR/random"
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

# Best wall time of 5 runs, in seconds, of a command reading $1.
best() {
    local input=$1
    shift
    local best=
    for _ in 1 2 3 4 5; do
        local start end
        start=$(date +%s%N)
        "$@" < "$input" > /dev/null
        end=$(date +%s%N)
        local t=$((end - start))
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    echo "$best"
}

printf '%-22s %-7s %12s %12s %7s\n' operation input norvik-inet base64 ratio
for input in random text; do
    base64 "$DIR/$input" > "$DIR/$input.b64"
    ours=$(best "$DIR/$input" "$TOOL" encode base64)
    theirs=$(best "$DIR/$input" base64)
    awk -v o="$ours" -v t="$theirs" -v i="$input" 'BEGIN {
        printf "%-22s %-7s %10.0fms %10.0fms %6.2fx\n", "encode base64", i, o / 1e6, t / 1e6, t / o }'
    ours=$(best "$DIR/$input.b64" "$TOOL" decode base64)
    theirs=$(best "$DIR/$input.b64" base64 -d)
    awk -v o="$ours" -v t="$theirs" -v i="$input" 'BEGIN {
        printf "%-22s %-7s %10.0fms %10.0fms %6.2fx\n", "decode base64", i, o / 1e6, t / 1e6, t / o }'
done
