#!/usr/bin/env bash
# Measures a cold CI run as a small machine would see it: the committed tree in a fresh
# folder, restricted to two cores, with empty caches (no ccache, no cross-built outside
# libraries). Packages are what this machine has installed.
#   scripts/measure-cold.sh [cpu-list]     default cpu list: 0,1
# TARQ_MEASURE_WARM=1 then runs a second time in another fresh folder with the caches the
# first run filled: the warm figure, as CI sees it after a session's run on the same machine. TARQ_MEASURE_DIR chooses the scratch folder (default:
# a new one under /tmp); it is removed afterwards unless TARQ_MEASURE_KEEP=1.
# TARQ_MEASURE_MACHINE_CACHE=1 measures only a warm run, with this machine's own caches:
# what CI sees after a session's run of the same commit.
# Each run prints its times, the budget line of scripts/test.sh, the CPU seconds it used
# and the machine's load, since other work on the machine slows it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib.sh"
cpus=${1:-0,1}
count=$(($(echo "$cpus" | tr ',' '\n' | wc -l)))

scratch=${TARQ_MEASURE_DIR:-$(mktemp -d /tmp/tarq-cold.XXXXXX)}
mkdir -p "$scratch/cache"
cleanup() { [ "${TARQ_MEASURE_KEEP:-0}" = 1 ] || rm -rf "$scratch"; }
trap cleanup EXIT

measure() { # label
  # A folder of its own for every run, as CI clones afresh into another folder.
  local tree="$scratch/tree-$1" out="$scratch/$1.log"
  rm -rf "$tree"
  mkdir -p "$tree"
  git -C "$root" archive HEAD | tar -x -C "$tree"
  log "$1 run of $(git -C "$root" rev-parse --short HEAD) on cpus $cpus; log: $out"
  (while sleep 30; do cut -d' ' -f1 /proc/loadavg; done) >"$scratch/$1.load" &
  local sampler=$! start=$SECONDS rc=0
  (
    cd "$tree"
    run_rc=0
    env -u CCACHE_DIR -u CCACHE_BASEDIR TARQ_CACHE_DIR="$cache" TARQ_JOBS="$count" \
      taskset -c "$cpus" bash .ci/run || run_rc=$?
    # The CPU time of everything the run started: user and system, in that order. Written to
    # a file first: `times` in a pipeline runs in a forked shell, whose children's time is zero.
    times >"$out.times"
    tail -1 "$out.times" | sed 's/^/cpu (user, system): /'
    exit $run_rc
  ) >"$out" 2>&1 || rc=$?
  kill "$sampler" 2>/dev/null || true
  sed -n '/^Times:/,$p' "$out" | grep -v '^CI finished'

  local load
  load=$(awk '{ s += $1; if ($1 > m) m = $1 } END { if (NR) printf "mean %.1f, peak %.1f", s / NR, m }' "$scratch/$1.load")
  echo "$1 run on $count cores: $((SECONDS - start)) s (exit $rc); machine load $load over $(nproc --all) cores"
  return $rc
}

status=0
cache="$scratch/cache"
if [ "${TARQ_MEASURE_MACHINE_CACHE:-0}" = 1 ]; then
  cache=$(tarq_cache_dir)
  measure warm || status=1
else
  measure cold || status=1
  if [ "${TARQ_MEASURE_WARM:-0}" = 1 ]; then measure warm || status=1; fi
fi
[ "${TARQ_MEASURE_KEEP:-0}" != 1 ] || echo "kept: $scratch"
exit $status
