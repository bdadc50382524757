# Sourced: starts_xvfb <state-dir> starts one virtual X server, exports DISPLAY and
# records its process id in <state-dir>/xvfb.pid; stop_xvfb <state-dir> ends it.
start_xvfb() {
  local dir=$1
  mkdir -p "$dir"
  rm -f "$dir/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
  echo $! >"$dir/xvfb.pid"
  local i
  for i in $(seq 1 100); do
    if [ -s "$dir/display" ]; then break; fi
    sleep 0.1
  done
  if [ ! -s "$dir/display" ]; then
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$(head -1 "$dir/display")"
}
stop_xvfb() {
  local dir=$1
  if [ -f "$dir/xvfb.pid" ]; then
    kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
    rm -f "$dir/xvfb.pid"
  fi
}
