#!/usr/bin/env bash
# Installs what the Linux build, the demo and the native tests need. Safe to run again.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

packages=(
  # toolchains and build
  g++ cmake ninja-build make pkg-config ccache git
  clang-14 libclang-rt-14-dev clang-format-14
  # test and benchmark frameworks
  googletest libgtest-dev libbenchmark-dev
  # outside libraries of the native build
  libsdl2-dev zlib1g-dev libpng-dev libogg-dev libvorbis-dev libopusfile-dev
  libfreetype-dev libfontconfig-dev
  # GUI tests: virtual X server and the probe's Xlib
  xvfb xauth x11-utils libx11-dev
  # oracles
  python3 python3-pil imagemagick sox vorbis-tools opus-tools
)
apt_install "${packages[@]}"
