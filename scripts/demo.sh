#!/usr/bin/env bash
# Builds the optimised player and the demo game's builder, builds the demo game from demo/
# into build/demo/game/Data and runs the player on it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/lib.sh
# The player shows a window: without a display say so now, before minutes of set-up.
# SDL_VIDEODRIVER (offscreen, say) asks for a run without one.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${SDL_VIDEODRIVER:-}" ]; then
  echo "make demo needs a display to show the player's window: run it in a desktop session" >&2
  echo "(neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  exit 1
fi
bash scripts/setup-linux.sh --player
export CCACHE_DIR="$(tarq_cache_dir)/ccache"
mkdir -p "$CCACHE_DIR"
# A build of the player alone: the benchmarks of the release preset need packages the
# player does not.
log "configuring and building the player (a few minutes the first time)"
cmake --preset linux-release -B build/demo -DTARQ_BENCH=OFF >/dev/null
cmake --build build/demo -j"${TARQ_JOBS:-$(nproc)}" --target Game demo_builder
log "building the demo game into build/demo/game"
rm -rf build/demo/game
build/demo/bin/demo_builder demo build/demo/game/Data
# "-f" names the data folder relative to the player's own folder.
exec build/demo/bin/Game -f ../game/Data "$@"
