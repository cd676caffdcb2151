#!/usr/bin/env bash
# The embedded server under load beside its peers, in one run: wrk -t6 -c48 -d10s with a close
# per request, fetching a 2 KiB static file from `norvik-inet serve`, nginx (1 worker, and
# worker_processes auto; keepalive_timeout 0) and POCO's HTTPServer (bench/poco_server.cpp,
# when the release build has it), and the floor of the server's own thread model
# (bench/floor_server.cpp): "floor" is the hand-off and the connection's calls alone, "floor-calls"
# adds every other system call a request of the library's server makes, with no other work.
# Rounds alternate the servers; the medians are printed:
# requests per second, p99 latency, the server's CPU time per request (utime+stime of its
# processes), wrk's socket errors and the listen queue overflows the kernel counted meanwhile.
# Uses the release build. BENCH_ROUNDS (default 3) and BENCH_SECONDS (default 10) change the run;
# BENCH_SERVERS (names of the table below) measures only some of the servers.
# The servers and wrk run on separate cores (taskset): BENCH_SERVER_CPUS (default the first 4
# this script may use) and BENCH_LOAD_CPUS (default the 6 after them), so that the load
# generator does not take the server's CPU time.
# NORVIKINET_BASELINE_TOOL names a second norvik-inet (an older build, say) measured in the same
# rounds as "before", for a before/after comparison under the same load.
# bench/server_wrk.sh is the single-run view with the backlog of 5 beside 128.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."
. bench/server_common.sh
TOOL=${NORVIKINET_TOOL:-build/release/tools/norvik-inet/norvik-inet}
POCO=${NORVIKINET_POCO_SERVER:-build/release/bench/poco_server}
FLOOR=build/release/bench/floor_server
ROUNDS=${BENCH_ROUNDS:-3}
SECONDS_EACH=${BENCH_SECONDS:-10}
[ -x "$TOOL" ] || { echo "server.sh: build the release preset first ($TOOL)" >&2; exit 1; }
command -v wrk > /dev/null || { echo "server.sh: wrk is missing (./dev deps)" >&2; exit 1; }
NGINX=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$NGINX" ] || { echo "server.sh: nginx is missing (./dev deps)" >&2; exit 1; }

server_bench_folder serverbench
HZ=$(getconf CLK_TCK)

# The cores this script may use, one per line.
allowed_cpus() {
    taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | awk -F- '{ e = NF > 1 ? $2 : $1; for (c = $1; c <= e; c++) print c }'
}
PIN_SERVER=()
PIN_LOAD=()
if command -v taskset > /dev/null; then
    mapfile -t CPUS < <(allowed_cpus)
    if [ ${#CPUS[@]} -ge 4 ]; then
        n=$(( ${#CPUS[@]} >= 10 ? 4 : ${#CPUS[@]} / 2 ))
        SERVER_CPUS=${BENCH_SERVER_CPUS:-$(IFS=,; echo "${CPUS[*]:0:n}")}
        LOAD_CPUS=${BENCH_LOAD_CPUS:-$(IFS=,; echo "${CPUS[*]:n:6}")}
        PIN_SERVER=(taskset -c "$SERVER_CPUS")
        PIN_LOAD=(taskset -c "$LOAD_CPUS")
    fi
fi

# CPU ticks (utime+stime) of a process and its children processes.
cpu_ticks() {
    local total=0 p
    for p in "$1" $(pgrep -P "$1" || true); do
        [ -r "/proc/$p/stat" ] || continue
        # The command may hold spaces: the fields after its closing parenthesis.
        local rest
        rest=$(sed 's/^.*) //' "/proc/$p/stat")
        set -- $rest
        total=$((total + ${12} + ${13}))
    done
    echo "$total"
}

listen_overflows() {
    awk '/^TcpExt:/ { if (!h) { for (i = 1; i <= NF; i++) n[i] = $i; h = 1 } else {
        for (i = 1; i <= NF; i++) if (n[i] == "ListenOverflows") print $i } }' /proc/net/netstat
}

start_norvik() {
    local port=$1 tool=${2:-$TOOL}
    XDG_STATE_HOME="$DIR/state" "${PIN_SERVER[@]}" "$tool" serve --port "$port" --root "$DIR/www" > "$DIR/norvik.out" 2>&1 &
    STARTED=$!
}

start_nginx() {
    local port=$1 workers=$2 name=$3
    nginx_conf "$DIR/$name" "$port" "$workers"
    "${PIN_SERVER[@]}" "$NGINX" -p "$DIR/$name" -c "$DIR/$name/nginx.conf" 2> "$DIR/$name/stderr" &
    STARTED=$!
}

start_floor() {
    local port=$1 log=${2:-}
    "${PIN_SERVER[@]}" "$FLOOR" "$port" "$DIR/www/file.html" ${log:+"$log"} > "$DIR/floor.out" 2>&1 &
    STARTED=$!
}

start_poco() {
    local port=$1
    "${PIN_SERVER[@]}" "$POCO" "$port" "$DIR/www/file.html" > "$DIR/poco.out" 2>&1 &
    STARTED=$!
}

SERVERS=(norvik nginx-1 nginx-auto)
BASELINE=${NORVIKINET_BASELINE_TOOL:-}
[ -n "$BASELINE" ] && SERVERS=(before "${SERVERS[@]}")
[ -x "$POCO" ] && SERVERS+=(poco)
[ -x "$FLOOR" ] && SERVERS+=(floor floor-calls)
# BENCH_SERVERS="before norvik" measures only those (a quicker look; the ratios need their peers).
[ -n "${BENCH_SERVERS:-}" ] && read -ra SERVERS <<< "$BENCH_SERVERS"

# One measured run: appends "rps p99_ms cpu_us_per_request errors overflows" to $DIR/<name>.runs
measure() {
    local name=$1 port pid
    port=$(free_port)
    case $name in
        norvik) start_norvik "$port" ;;
        before) start_norvik "$port" "$BASELINE" ;;
        nginx-1) start_nginx "$port" 1 nginx1 ;;
        nginx-auto) start_nginx "$port" auto nginxauto ;;
        poco) start_poco "$port" ;;
        floor) start_floor "$port" ;;
        floor-calls) start_floor "$port" "$DIR/state/floor.log" ;;
    esac
    pid=$STARTED
    PIDS+=("$pid")
    local url="http://127.0.0.1:$port/file.html"
    wait_for "$url"
    local before over_before
    before=$(cpu_ticks "$pid")
    over_before=$(listen_overflows)
    "${PIN_LOAD[@]}" wrk -t6 -c48 -d"${SECONDS_EACH}s" --latency -H 'Connection: close' "$url" > "$DIR/wrk.out"
    local after over_after
    after=$(cpu_ticks "$pid")
    over_after=$(listen_overflows)
    kill "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
    awk -v ticks=$((after - before)) -v hz="$HZ" -v over=$((over_after - over_before)) '
        / requests in / { requests = $1 }
        /Requests\/sec:/ { rps = $2 }
        /^ +99%/ { v = $2; if (v ~ /us$/) p99 = v / 1000; else if (v ~ /ms$/) p99 = v + 0;
                   else if (v ~ /s$/) p99 = v * 1000 }
        /Socket errors:/ { errors = $4 + $6 + $8 + $10 }
        /Non-2xx/ { errors += $5 }
        END { printf "%s %s %.1f %d %d\n", rps, p99, (requests > 0 ? ticks * 1e6 / hz / requests : 0),
              errors, over }' "$DIR/wrk.out" >> "$DIR/$name.runs"
}

for round in $(seq 1 "$ROUNDS"); do
    for name in "${SERVERS[@]}"; do
        measure "$name"
    done
    echo "round $round of $ROUNDS done" >&2
done

median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column_median() { awk -v c="$2" '{ print $c }' "$DIR/$1.runs" | median; }

echo "wrk -t6 -c48 -d${SECONDS_EACH}s, Connection: close, 2 KiB file; medians of $ROUNDS alternated rounds"
echo "(load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs; servers on CPUs ${SERVER_CPUS:-any}, wrk on ${LOAD_CPUS:-any})"
printf '%-11s %10s %9s %12s %8s %10s\n' server req/s p99_ms cpu_us/req errors overflows
for name in "${SERVERS[@]}"; do
    printf '%-11s %10.0f %9.2f %12.1f %8.0f %10.0f\n' "$name" "$(column_median "$name" 1)" \
        "$(column_median "$name" 2)" "$(column_median "$name" 3)" "$(column_median "$name" 4)" \
        "$(column_median "$name" 5)"
done
[ -f "$DIR/norvik.runs" ] && [ -f "$DIR/nginx-1.runs" ] || exit 0
ours_rps=$(column_median norvik 1)
ours_cpu=$(column_median norvik 3)
ngx_cpu=$(column_median nginx-1 3)
awk -v c="$ours_cpu" -v n="$ngx_cpu" 'BEGIN { printf "cpu per request, norvik / nginx-1: %.2fx (goal: at most 1)\n", (n > 0 ? c / n : 0) }'
for floor in floor floor-calls; do
    [ -f "$DIR/$floor.runs" ] || continue
    awk -v f="$(column_median "$floor" 3)" -v n="$ngx_cpu" -v c="$ours_cpu" -v name="$floor" 'BEGIN {
        printf "cpu per request, %s / nginx-1: %.2fx; norvik / %s: %.2fx\n", name, (n > 0 ? f / n : 0),
            name, (f > 0 ? c / f : 0) }'
done
if [ -f "$DIR/poco.runs" ]; then
    poco_rps=$(column_median poco 1)
    awk -v o="$ours_rps" -v p="$poco_rps" 'BEGIN { printf "requests per second, norvik / poco: %.2fx (goal: at least 1)\n", (p > 0 ? o / p : 0) }'
fi
awk -v p="$(column_median norvik 2)" 'BEGIN { printf "p99 latency, norvik: %.2f ms (goal: under 5)\n", p }'
