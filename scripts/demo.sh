#!/usr/bin/env bash
# Builds the optimised player and runs it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/lib.sh
bash scripts/setup-linux.sh
export CCACHE_DIR="$(tarq_cache_dir)/ccache"
mkdir -p "$CCACHE_DIR"
cmake --preset linux-release >/dev/null
cmake --build build/linux-release -j"$(nproc)" --target Game
exec build/linux-release/bin/Game "$@"
