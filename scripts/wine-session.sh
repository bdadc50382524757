#!/usr/bin/env bash
# wine-session.sh start|stop <build-dir>
# One Wine prefix per build tree (<build-dir>/wine), one persistent wineserver and
# one virtual X server (the caller's $DISPLAY when set) for a whole test run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/xvfb.sh"
action=$1
build=$(cd "$2" && pwd)
state="$build/wine"
prefix="$state/prefix"
arch=$(cat "$build/wine-arch" 2>/dev/null || echo win32)

write_env() {
  local loader=/usr/lib/wine/wine server=/usr/lib/wine/wineserver32
  if [ "$arch" = win64 ]; then
    loader=/usr/lib/wine/wine64 server=/usr/lib/wine/wineserver64
  fi
  [ -x "$server" ] || server=/usr/lib/wine/wineserver
  cat >"$state/session.env" <<ENV
export WINE="$loader"
export WINELOADER="$loader"
export WINESERVER="$server"
export WINEPREFIX="$prefix"
export WINEARCH=$arch
export HOME="$state/home"
export DISPLAY="$DISPLAY"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
ENV
}

case "$action" in
start)
  mkdir -p "$state/home"
  # Without a sound device XAudio2 crashes inside Wine; the null device plays nothing.
  printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' >"$state/home/.asoundrc"
  if [ -z "${DISPLAY:-}" ]; then
    start_xvfb "$state"
  fi
  write_env
  source "$state/session.env"
  # Direct3D runs without Wine's command-stream thread ("csmt"): with it, every draw is handed
  # to a second thread, and the tests' read-backs wait on it; without it, a third less CPU
  # for the same pictures, and the test shares fill the cores instead.
  cat >"$state/settings.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"
"Decorated"="N"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\Software\Wine\Direct3D]
"csmt"=dword:00000000
REG
  if [ ! -f "$prefix/system.reg" ] || ! cmp -s "$state/settings.reg" "$state/settings.applied"; then
    if [ ! -f "$prefix/system.reg" ]; then
      log "creating the Wine prefix"
      timeout 300 "$WINE" wineboot -i >/dev/null 2>&1
    fi
    timeout 120 "$WINE" regedit /S "$state/settings.reg" >/dev/null 2>&1
    timeout 120 "$WINESERVER" -w
    cp "$state/settings.reg" "$state/settings.applied"
  fi
  "$WINESERVER" -k >/dev/null 2>&1 || true
  "$WINESERVER" -f -p >/dev/null 2>&1 &
  echo $! >"$state/wineserver.pid"
  # Bring up Wine's own services before tests start programs side by side: the first
  # programs of a fresh session otherwise race them and can hang.
  timeout 120 "$WINE" cmd.exe /c ver >/dev/null 2>&1 || true
  ;;
stop)
  if [ -f "$state/session.env" ]; then
    source "$state/session.env"
    timeout 30 "$WINESERVER" -k >/dev/null 2>&1 || true
  fi
  if [ -f "$state/wineserver.pid" ]; then
    kill "$(cat "$state/wineserver.pid")" 2>/dev/null || true
    rm -f "$state/wineserver.pid"
  fi
  stop_xvfb "$state"
  ;;
*)
  echo "usage: wine-session.sh start|stop <build-dir>" >&2
  exit 2
  ;;
esac
