#!/usr/bin/env bash
# The user-space work of one request, as instructions counted by callgrind: `norvik-inet serve`
# beside nginx (one process, master_process off) and POCO's HTTPServer (bench/poco_server.cpp,
# when the release build has it), each under valgrind --tool=callgrind, BENCH_REQUESTS
# (default 200) sequential GETs of a 2 KiB file with a close per request, after 20 warm-up
# requests; the counters are zeroed between the two, so start-up is left out. Every thread of
# the server is counted; system calls count only their user-space side. Unlike wall-clock
# figures on a shared machine, the counts repeat within a few per cent from run to run.
# NORVIKINET_BASELINE_TOOL names a second norvik-inet (an older build, say) measured as
# "before". Uses the release build.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."
. bench/server_common.sh
TOOL=${NORVIKINET_TOOL:-build/release/tools/norvik-inet/norvik-inet}
POCO=${NORVIKINET_POCO_SERVER:-build/release/bench/poco_server}
REQUESTS=${BENCH_REQUESTS:-200}
[ -x "$TOOL" ] || { echo "server_instructions.sh: build the release preset first ($TOOL)" >&2; exit 1; }
command -v valgrind > /dev/null || { echo "server_instructions.sh: valgrind is missing (./dev deps)" >&2; exit 1; }
command -v callgrind_control > /dev/null || { echo "server_instructions.sh: callgrind_control is missing" >&2; exit 1; }
NGINX=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$NGINX" ] || { echo "server_instructions.sh: nginx is missing (./dev deps)" >&2; exit 1; }

server_bench_folder serverinstr

# N requests in a row, each on its own connection, each answer read to the end and checked.
requests() {
    /usr/bin/python3 - "$1" "$2" << 'PY'
import socket, sys
port, n = int(sys.argv[1]), int(sys.argv[2])
request = b"GET /file.html HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port
for _ in range(n):
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    s.sendall(request)
    answer = b""
    while True:
        data = s.recv(65536)
        if not data:
            break
        answer += data
    s.close()
    if b" 200 " not in answer.split(b"\r\n", 1)[0]:
        sys.exit("server_instructions.sh: unexpected answer: %r" % answer[:80])
PY
}

# Runs one server under callgrind; prints its instructions per request.
measure() {
    local name=$1 port
    port=$(free_port)
    local out="$DIR/$name.callgrind"
    # Children traced: a baseline given as a wrapper script that execs the tool is measured too.
    local vg=(valgrind --tool=callgrind --trace-children=yes --callgrind-out-file="$out")
    case $name in
        norvik | before)
            local tool=$TOOL
            [ "$name" = before ] && tool=$NORVIKINET_BASELINE_TOOL
            XDG_STATE_HOME="$DIR/state" "${vg[@]}" "$tool" serve --port "$port" --root "$DIR/www" \
                > "$DIR/$name.out" 2>&1 &
            ;;
        nginx-1)
            nginx_conf "$DIR/nginx" "$port" 1 "master_process off;"
            "${vg[@]}" "$NGINX" -p "$DIR/nginx" -c "$DIR/nginx/nginx.conf" > "$DIR/$name.out" 2>&1 &
            ;;
        poco)
            "${vg[@]}" "$POCO" "$port" "$DIR/www/file.html" > "$DIR/$name.out" 2>&1 &
            ;;
    esac
    local pid=$!
    PIDS+=("$pid")
    wait_for "http://127.0.0.1:$port/file.html" 600 0.1  # valgrind starts slowly
    requests "$port" 20
    callgrind_control -z "$pid" > /dev/null 2>&1
    requests "$port" "$REQUESTS"
    callgrind_control -d "$pid" > /dev/null 2>&1
    kill "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
    # The dump taken after the zeroing holds the measured requests alone.
    awk -v n="$REQUESTS" '/^summary:/ { printf "%.0f\n", $2 / n }' "$out".1
}

SERVERS=(norvik nginx-1)
[ -n "${NORVIKINET_BASELINE_TOOL:-}" ] && SERVERS=(before "${SERVERS[@]}")
[ -x "$POCO" ] && SERVERS+=(poco)

echo "callgrind, $REQUESTS GETs of a 2 KiB file, one connection each; user-space instructions per request"
declare -A COUNT
for name in "${SERVERS[@]}"; do
    COUNT[$name]=$(measure "$name")
    printf '%-11s %10s\n' "$name" "${COUNT[$name]}"
done
awk -v o="${COUNT[norvik]}" -v n="${COUNT[nginx-1]}" \
    'BEGIN { printf "instructions per request, norvik / nginx-1: %.2fx (goal: at most 1)\n", (n > 0 ? o / n : 0) }'
if [ -n "${COUNT[poco]:-}" ]; then
    awk -v o="${COUNT[norvik]}" -v p="${COUNT[poco]}" \
        'BEGIN { printf "instructions per request, norvik / poco: %.2fx\n", (p > 0 ? o / p : 0) }'
fi
if [ -n "${COUNT[before]:-}" ]; then
    awk -v o="${COUNT[norvik]}" -v b="${COUNT[before]}" \
        'BEGIN { printf "instructions per request, norvik / before: %.2fx\n", (b > 0 ? o / b : 0) }'
fi
