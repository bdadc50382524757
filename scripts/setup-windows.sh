#!/usr/bin/env bash
# Installs what the Windows builds and their tests under Wine need, and the
# source-package entries used to cross-build the outside libraries. Safe to run again.
# 32-bit Wine (and the i386 architecture it comes from) only where the host can execute
# 32-bit programs: elsewhere its hundred-odd packages could never run.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

wine32=()
if host_runs_32bit; then
  # 32-bit Wine makes a Direct3D device over OpenGL: the GL loader and its GLX vendor library
  # beside Mesa's drivers (without them no DXGI factory and no Direct3D 9 object).
  wine32=(wine32:i386 libgl1:i386 libglx-mesa0:i386 libgl1-mesa-dri:i386)
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    log "adding the i386 architecture"
    as_root dpkg --add-architecture i386
    APT_UPDATED=0
  fi
else
  log "this host cannot execute 32-bit programs: 64-bit Wine only, the 32-bit build is compiled and checked"
fi

# Source packages come from the same archive as the binary ones.
src_list=/etc/apt/sources.list.d/tarq-deb-src.sources
if [ ! -f "$src_list" ]; then
  log "adding deb-src entries"
  tmp=$(mktemp)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    grep -q 'deb\.debian\.org\|debian' "$f" || continue
    sed -n '/^Types:/,/^$/p' "$f" | sed 's/^Types:.*/Types: deb-src/' >>"$tmp"
    echo >>"$tmp"
  done
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"${src_list%.sources}.list" || true
  fi
  if [ -s "$tmp" ]; then as_root cp "$tmp" "$src_list"; else as_root touch "$src_list"; fi
  rm -f "$tmp"
  APT_UPDATED=0
fi

packages=(
  # 32-bit (the shipped player) and 64-bit (runs under 64-bit Wine everywhere) compilers
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-tools libz-mingw-w64-dev
  wine wine64 "${wine32[@]}"
  # Wine's Media Foundation and DirectShow decode MP3 and WAVE through these plug-ins.
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  xvfb xauth dpkg-dev make
)
apt_install "${packages[@]}"

# The source index is needed by the cross-build of the outside libraries.
if ! apt-cache showsrc libogg 2>/dev/null | grep -q '^Version:'; then
  apt_update_now
fi
