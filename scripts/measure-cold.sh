#!/usr/bin/env bash
# Measures a cold CI run as a small machine would see it: the committed tree in a fresh
# folder, restricted to two cores, with empty caches (no ccache, no cross-built outside
# libraries). Packages are what this machine has installed.
#   scripts/measure-cold.sh [cpu-list]     default cpu list: 0,1
# TARQ_MEASURE_DIR chooses the scratch folder (default: a new one under /tmp); it is
# removed afterwards unless TARQ_MEASURE_KEEP=1. The run's log ends with the times and
# the budget line of scripts/test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib.sh"
cpus=${1:-0,1}
count=$(($(echo "$cpus" | tr ',' '\n' | wc -l)))

scratch=${TARQ_MEASURE_DIR:-$(mktemp -d /tmp/tarq-cold.XXXXXX)}
mkdir -p "$scratch/tree" "$scratch/cache"
cleanup() { [ "${TARQ_MEASURE_KEEP:-0}" = 1 ] || rm -rf "$scratch"; }
trap cleanup EXIT

git -C "$root" archive HEAD | tar -x -C "$scratch/tree"
log "cold run of $(git -C "$root" rev-parse --short HEAD) on cpus $cpus; log: $scratch/run.log"
# Other work on the machine slows the run: the load is sampled to be reported beside it.
(while sleep 30; do cut -d' ' -f1 /proc/loadavg; done) >"$scratch/load.txt" &
sampler=$!
start=$SECONDS
rc=0
(
  cd "$scratch/tree"
  env -u CCACHE_DIR -u CCACHE_BASEDIR TARQ_CACHE_DIR="$scratch/cache" TARQ_JOBS="$count" \
    taskset -c "$cpus" bash .ci/run
) >"$scratch/run.log" 2>&1 || rc=$?
kill "$sampler" 2>/dev/null || true
sed -n '/^Times:/,$p' "$scratch/run.log"
load=$(awk '{ s += $1; if ($1 > m) m = $1 } END { if (NR) printf "mean %.1f, peak %.1f", s / NR, m }' "$scratch/load.txt")
echo "cold run on $count cores: $((SECONDS - start)) s (exit $rc); machine load $load over $(nproc --all) cores"
[ "${TARQ_MEASURE_KEEP:-0}" = 1 ] && echo "kept: $scratch"
exit $rc
