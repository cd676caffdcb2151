# Shared by the server benchmark scripts (sourced, not run): the scratch folder with the 2 KiB
# file the servers serve, the processes to stop on exit, free ports, and nginx's configuration.

# server_bench_folder NAME: DIR holds www/file.html (and state/ for norvik-inet's log); every
# process appended to PIDS is stopped and DIR removed on exit, whatever happens.
server_bench_folder() {
    DIR=$(mktemp -d "${TMPDIR:-/tmp}/norvik-$1-XXXXXX")
    PIDS=()
    trap server_bench_cleanup EXIT
    mkdir -p "$DIR/www" "$DIR/state"
    head -c 2048 /dev/urandom | base64 -w 64 | head -c 2048 > "$DIR/www/file.html"
    # nginx's workers may run as another user: the file must be theirs to read.
    chmod 755 "$DIR" "$DIR/www"
    chmod 644 "$DIR/www/file.html"
}

server_bench_cleanup() {
    for p in "${PIDS[@]}"; do kill "$p" 2> /dev/null || true; done
    for p in "${PIDS[@]}"; do wait "$p" 2> /dev/null || true; done
    rm -rf "$DIR"
}

free_port() {
    /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# nginx_conf FOLDER PORT WORKERS [EXTRA]: writes FOLDER/nginx.conf serving DIR/www on PORT with
# WORKERS worker processes and no keep-alive; EXTRA goes to the main context.
nginx_conf() {
    local folder=$1 port=$2 workers=$3 extra=${4:-}
    mkdir -p "$folder"
    cat > "$folder/nginx.conf" << CONF
worker_processes $workers;
$extra
daemon off;
pid $folder/nginx.pid;
error_log $folder/error.log;
events { worker_connections 1024; }
http {
    access_log $folder/access.log;
    keepalive_timeout 0;
    client_body_temp_path $folder;
    proxy_temp_path $folder;
    fastcgi_temp_path $folder;
    uwsgi_temp_path $folder;
    scgi_temp_path $folder;
    server {
        listen 127.0.0.1:$port backlog=128;
        root $DIR/www;
    }
}
CONF
}

# wait_for URL [TRIES] [PAUSE]: waits, TRIES times at most (default 200) PAUSE seconds apart
# (default 0.05), until the URL answers; fails naming the script.
wait_for() {
    local url=$1 tries=${2:-200} pause=${3:-0.05}
    for _ in $(seq 1 "$tries"); do
        if curl -s -o /dev/null --max-time 2 "$url"; then return 0; fi
        sleep "$pause"
    done
    echo "$(basename "$0"): no answer from $url" >&2
    return 1
}
