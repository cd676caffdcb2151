#!/usr/bin/env bash
# The embedded server (norvik-inet serve, release build) against nginx (1 worker and auto,
# keepalive_timeout 0) in one run: wrk -t6 -c48 -d10s on a 2 KiB static file with a close per
# request. Prints requests per second, p99 latency and the server's CPU time per request (from
# /proc of the server's processes), and the ratios to nginx.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."
TOOL=${NORVIK_TOOL:-build/release/tools/norvik-inet/norvik-inet}
DURATION=${BENCH_DURATION:-10s}
[ -x "$TOOL" ] || { echo "build the release tree first (./dev bench)" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk is missing (./dev deps)" >&2; exit 1; }

WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK/root" "$WORK/state"
head -c 2048 /dev/zero | tr '\0' 'n' > "$WORK/root/file.html"
# nginx's workers run as another user: the file must be theirs to read.
chmod 755 "$WORK" "$WORK/root"
chmod 644 "$WORK/root/file.html"

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() {
  for _ in $(seq 1 100); do
    if /usr/bin/python3 -c "import socket,sys; socket.create_connection(('127.0.0.1',$1),1)" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}
# The CPU ticks of a process and its children's threads (utime + stime of each process).
cpu_ticks() {
  local total=0
  for p in "$@"; do
    [ -r "/proc/$p/stat" ] || continue
    local t
    t=$(awk '{print $14 + $15}' "/proc/$p/stat")
    total=$((total + t))
  done
  echo "$total"
}

# run NAME PORT PID...: one wrk run; prints a result line.
run() {
  local name=$1 port=$2; shift 2
  local before after out rps p99 reqs
  before=$(cpu_ticks "$@")
  out=$(wrk -t6 -c48 -d"$DURATION" --latency -H 'Connection: close' "http://127.0.0.1:$port/file.html")
  after=$(cpu_ticks "$@")
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  reqs=$(awk '/requests in/ {print $1}' <<<"$out")
  local errors
  errors=$(grep -E 'Socket errors|Non-2xx' <<<"$out" | tr -s ' ' | paste -sd ';' - || true)
  local cpu_us
  cpu_us=$(awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v n="$reqs" \
    'BEGIN { if (n > 0) printf "%.1f", t / hz / n * 1e6; else print "n/a" }')
  printf '%-34s %10s req/s  p99 %9s  CPU %7s us/req  %s\n' "$name" "$rps" "$p99" "$cpu_us" "${errors:-}"
  echo "$name|$rps|$cpu_us|$p99" >> "$WORK/results"
}

# The embedded server, with its backlog and with the backlog of 5 the design started from.
for backlog in 128 5; do
  PORT=$(free_port)
  XDG_STATE_HOME="$WORK/state" "$TOOL" serve --port "$PORT" --root "$WORK/root" \
    --backlog "$backlog" > /dev/null 2>&1 &
  SERVE_PID=$!
  PIDS+=("$SERVE_PID")
  wait_port "$PORT"
  run "norvik-inet serve (backlog $backlog)" "$PORT" "$SERVE_PID"
  kill -INT "$SERVE_PID"; wait "$SERVE_PID" || true
done

# nginx, one worker and one per core.
if command -v nginx >/dev/null || [ -x /usr/sbin/nginx ]; then
  NGINX=$(command -v nginx || echo /usr/sbin/nginx)
  for workers in 1 auto; do
    PORT=$(free_port)
    mkdir -p "$WORK/nginx-$workers/logs"
    cat > "$WORK/nginx-$workers/nginx.conf" <<CONF
worker_processes $workers;
pid $WORK/nginx-$workers/nginx.pid;
error_log $WORK/nginx-$workers/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_timeout 0;
  client_body_temp_path $WORK/nginx-$workers;
  proxy_temp_path $WORK/nginx-$workers;
  fastcgi_temp_path $WORK/nginx-$workers;
  uwsgi_temp_path $WORK/nginx-$workers;
  scgi_temp_path $WORK/nginx-$workers;
  server { listen 127.0.0.1:$PORT; root $WORK/root; }
}
CONF
    "$NGINX" -p "$WORK/nginx-$workers" -c "$WORK/nginx-$workers/nginx.conf" -g 'daemon off;' &
    NPID=$!
    PIDS+=("$NPID")
    wait_port "$PORT"
    run "nginx ($workers worker)" "$PORT" "$NPID" $(pgrep -P "$NPID" | tr '\n' ' ')
    kill -QUIT "$NPID"; wait "$NPID" 2>/dev/null || true
  done
fi

echo
awk -F'|' 'NR == 1 { name = $1; rps = $2; cpu = $3; next }
           $1 ~ /^nginx/ { printf "%s / %s: requests per second x%.2f, CPU per request x%.2f\n", name, $1, rps / $2, cpu / $3 }' \
  "$WORK/results"
