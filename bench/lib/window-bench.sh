# Shared set-up of the window benchmarks. Source after setting $root and $build.
# Gives: start_display (Xvfb on a free display, stopped on exit) and updater_command (an installed copy of the
# updater whose only address is unreachable, with its own data folder).

start_display() {
  if command -v Xvfb >/dev/null; then
    local n
    for n in $(seq 90 120); do [ -e "/tmp/.X11-unix/X$n" ] || break; done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$n"
    unset QT_QPA_PLATFORM
    for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
  else
    export QT_QPA_PLATFORM=offscreen
  fi
  bench_dir=$(mktemp -d /tmp/velaron-window-bench-XXXXXX)
  trap 'kill ${XVFB_PID:-} ${SILENT_PID:-} 2>/dev/null || true; rm -rf "$bench_dir"' EXIT

  mkdir -p "$bench_dir/program/bin"
  # The build with the test hooks: its first-frame probe is what bench/startup reads.
  cp "$build/bin/Velaron_e_Imza_Guncelleyici_test_hooks" "$bench_dir/program/bin/"
  cp -r "$build/bin/assets" "$bench_dir/program/bin/assets"
  ln -s "$build/lib" "$bench_dir/program/lib"
  # A server that takes the connection and never answers: the run waits (10 s per address) while the screen
  # animates, which is the window at rest. SILENT=0 instead points at a closed port: the run fails at once
  # and the error dialog stays up over the animation.
  local port
  if [ "${SILENT:-1}" = 1 ]; then
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    python3 -c 'import socket,sys,time; s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(16); time.sleep(600)' "$port" &
    SILENT_PID=$!
    # The first case must not start before the server listens: a refused connection fails the run at once.
    for _ in $(seq 1 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
  else
    port=9
  fi
  printf '{"manifestUrls": ["https://127.0.0.1:%s/version.json", "https://127.0.0.1:%s/yedek/version.json"]}\n' \
    "$port" "$port" >"$bench_dir/program/bin/ayarlar.json"
  export XDG_DATA_HOME=$bench_dir/data HOME=$bench_dir
  updater_command=("$bench_dir/program/bin/Velaron_e_Imza_Guncelleyici_test_hooks")
}
