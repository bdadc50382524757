#!/usr/bin/env bash
# Installs what the Linux build, the demo and the native tests need. Safe to run again.
# With --player, only what building and running the player needs (make demo).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

player=(
  # compiler and build
  g++ cmake ninja-build pkg-config
  # outside libraries of the player
  libsdl2-dev zlib1g-dev libpng-dev libjpeg62-turbo-dev libtiff-dev libogg-dev libvorbis-dev libtheora-dev libopusfile-dev libmpg123-dev
  libfreetype-dev libfontconfig-dev libx11-dev libminizip-dev libcurl4-openssl-dev
  # models' physics (collision, dynamics and their maths only)
  libbullet-dev
  # the Japanese faces games ask for (data/fonts/aliases.conf) and a Western one
  # (the glyph tests draw both)
  fonts-ipafont-gothic fonts-ipafont-mincho fonts-dejavu-core
)
development=(
  make ccache git
  clang-14 libclang-rt-14-dev clang-format-14
  # the linker of every Linux program but the sanitized test programs
  lld
  # test and benchmark frameworks
  googletest libgtest-dev libbenchmark-dev libpixman-1-dev libswscale-dev liblua5.4-dev
  # GUI tests: virtual X server and the probe's tools
  xvfb xauth x11-utils xdotool
  # the test watchdog prints every thread's stack of a hung test
  gdb
  # oracles
  python3 python3-pil python3-numpy iso-codes zip libjpeg-turbo-progs imagemagick libtiff-tools sox vorbis-tools opus-tools lame mpg123 ffmpeg
)
if [ "${1:-}" = --player ]; then
  apt_install "${player[@]}"
else
  apt_install "${player[@]}" "${development[@]}"
fi
