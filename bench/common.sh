# Shared by the whole-process benchmark scripts (sourced, not run): pinning to one core,
# alternated runs and the table of medians. Each comparison runs the library's command and
# the peer's command in turn, BENCH_RUNS times (default 7), and prints both median rates, the
# ratio (above 1: the library is faster) and the spread of each side, as a measure of noise.

BENCH_RUNS=${BENCH_RUNS:-7}

# Runs the whole script on one core (BENCH_CPU, default the last one this process may use),
# so both sides of a comparison meet the same cache and scheduler.
bench_pin() {
    [ -n "${NORVIK_BENCH_PINNED:-}" ] && return 0
    command -v taskset > /dev/null || return 0
    local cpu=${BENCH_CPU:-}
    if [ -z "$cpu" ]; then
        cpu=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | tail -1)
        cpu=${cpu##*-}
    fi
    export NORVIK_BENCH_PINNED=$cpu
    exec taskset -c "$cpu" "$0" "$@"
}

# A private folder for inputs and outputs, removed on exit whatever happens.
bench_folder() {
    BENCH_DIR=$(mktemp -d "${TMPDIR:-/tmp}/norvik-bench-XXXXXX")
    trap 'rm -rf "$BENCH_DIR"' EXIT
    trap 'exit 130' INT TERM
}

# Microseconds of one run of the command string $3 with standard input $1 and output $2,
# left in BENCH_US; fails when the command fails.
# Before each run into a regular file, untimed, the disk's pending writes are flushed, so that no
# run pays for writing back the previous run's output; with BENCH_FRESH_OUTPUT set the output
# file is removed first, so that each run writes a new file instead of replacing one.
bench_once() {
    local start end
    if [ "$2" != /dev/null ]; then
        [ -n "${BENCH_FRESH_OUTPUT:-}" ] && rm -f "$2"
        sync
    fi
    start=${EPOCHREALTIME/[.,]/}
    eval "$3" < "$1" > "$2" || return 1
    end=${EPOCHREALTIME/[.,]/}
    BENCH_US=$((end - start))
}

bench_median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
bench_spread() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "%.0f", 100 * (v[NR] - v[1]) / v[int((NR + 1) / 2)] }'; }

bench_header() {
    printf '%-34s %11s %11s %7s %9s  (%s runs, medians, on CPU %s)\n' path "lib MiB/s" "peer MiB/s" \
        ratio "spread" "$BENCH_RUNS" "${NORVIK_BENCH_PINNED:-any}"
}

# bench_compare LABEL BYTES INPUT OUTPUT LIBRARY-COMMAND PEER-COMMAND [PEER-NAME]
# BYTES: the amount the rates are counted in (the unencoded data).
bench_compare() {
    local label=$1 bytes=$2 input=$3 output=$4 ours=$5 theirs=$6 peer=${7:-}
    local -a lib=() ref=()
    local i
    for ((i = 0; i < BENCH_RUNS; i++)); do
        # Alternate which side goes first, so drift in the machine's load hits both alike.
        if ((i % 2 == 0)); then
            bench_once "$input" "$output" "$ours" || { echo "$label: the library's command failed" >&2; return 1; }
            lib+=("$BENCH_US")
            bench_once "$input" "$output" "$theirs" || { echo "$label: the peer failed" >&2; return 1; }
            ref+=("$BENCH_US")
        else
            bench_once "$input" "$output" "$theirs" || { echo "$label: the peer failed" >&2; return 1; }
            ref+=("$BENCH_US")
            bench_once "$input" "$output" "$ours" || { echo "$label: the library's command failed" >&2; return 1; }
            lib+=("$BENCH_US")
        fi
    done
    local l r
    l=$(bench_median "${lib[@]}")
    r=$(bench_median "${ref[@]}")
    awk -v b="$bytes" -v l="$l" -v r="$r" -v n="$label" -v p="$peer" \
        -v sl="$(bench_spread "${lib[@]}")" -v sr="$(bench_spread "${ref[@]}")" 'BEGIN {
        mib = b / 1048576
        printf "%-34s %11.0f %11.0f %6.2fx %4s/%-4s %s\n", n, mib / (l / 1e6), mib / (r / 1e6), r / l, sl "%", sr "%", p }'
}
