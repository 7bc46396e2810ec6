# Shell helpers to run nginx over TLS on 127.0.0.1 for the demo and the benchmarks. Source this file.
# nginx workers run as an unprivileged user: the served folder must be world-readable.

free_port() {
  python3 - <<'PY'
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
PY
}

# start_nginx BASE_DIR PORT CERT_DIR  (serves BASE_DIR/www; sets NGINX_PID)
# NGINX_LIMIT_RATE, when set (e.g. 1m), caps each response's bytes per second, as a slow link would.
start_nginx() {
  local base=$1 port=$2 certs=$3
  local limit=""
  [ -z "${NGINX_LIMIT_RATE:-}" ] || limit="limit_rate $NGINX_LIMIT_RATE;"
  mkdir -p "$base/www" "$base/tmp"
  chmod 755 "$base" "$base/www"
  cp "$certs/server.pem" "$certs/server.key" "$base/"
  cat >"$base/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $base/nginx.pid;
error_log $base/error.log;
events { worker_connections 64; }
http {
  access_log $base/access.log;
  client_body_temp_path $base/tmp/body;
  proxy_temp_path $base/tmp/proxy;
  fastcgi_temp_path $base/tmp/fastcgi;
  uwsgi_temp_path $base/tmp/uwsgi;
  scgi_temp_path $base/tmp/scgi;
  types { application/json json; application/zip zip; application/java-archive jar; }
  default_type application/octet-stream;
  sendfile on;
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $base/server.pem;
    ssl_certificate_key $base/server.key;
    root $base/www;
    $limit
  }
}
CONF
  local nginx_bin
  nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
  "$nginx_bin" -c "$base/nginx.conf" -p "$base" -e "$base/error.log" </dev/null &
  NGINX_PID=$!
  for _ in $(seq 1 200); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
    kill -0 "$NGINX_PID" 2>/dev/null || { cat "$base/error.log" >&2; return 1; }
    sleep 0.05
  done
  echo "nginx did not start listening on $port" >&2
  return 1
}

stop_nginx() {
  if [ -n "${NGINX_PID:-}" ]; then
    kill "$NGINX_PID" 2>/dev/null || true
    wait "$NGINX_PID" 2>/dev/null || true
    NGINX_PID=
  fi
}
