#!/usr/bin/env bash
# The one test command: installs what is missing, builds every preset, runs every test.
#   linux      native tests with ASan + UBSan, and the window test inside Xvfb
#   windows64  the Windows code under 64-bit Wine
#   windows    the shipped 32-bit build; its tests are built and run under Wine where this
#              host can execute 32-bit programs, else only Game.exe, the tests that pin
#              32-bit layouts (compiled, not linked) and the import check
#   fuzz       every fuzz target for a few seconds
# The optimised Linux build (linux-release) is not built here: no test runs from it. The demo
# (`make demo`) and the benchmark table (scripts/bench-table.sh) build it when they run.
# TARQ_JOBS sets the parallel jobs (default: the cores this process may use). The last line
# gives the build cost per 1,000 lines of C++, the projection of a run for a tree half as
# large again, and how many compiles came from the cache.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/lib.sh
source scripts/xvfb.sh

jobs=${TARQ_JOBS:-$(nproc)}
export TARQ_JOBS=$jobs
fuzz_seconds=${TARQ_FUZZ_SECONDS:-5}
fuzz_jobs=$jobs
export CCACHE_DIR="$(tarq_cache_dir)/ccache"
mkdir -p "$CCACHE_DIR"
export TARQ_REQUIRE_DISPLAY=1
# Setup installs every tool a test runs (Python with Pillow and NumPy, ImageMagick, the fonts,
# xdotool): a test that misses one fails, naming it, rather than skipping.
export TARQ_REQUIRE_TOOLS=1
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

timings=()
total_passed=0
total_failed=0
total_skipped=0
step() { # name, command...
  local name=$1 start=$SECONDS
  shift
  log "== $name"
  local rc=0
  "$@" || rc=$?
  local took=$((SECONDS - start))
  timings+=("$(printf '%-34s %4d s%s' "$name" "$took" "$([ $rc -eq 0 ] || echo '  FAILED')")")
  log "== $name: ${took} s"
  return $rc
}

# Runs ctest, adds its counts to the totals; a failure fails the run at the end. ctest runs
# shares of tests (tests/run_gtest.sh): each share writes how many single tests passed, failed
# and were skipped, and those are what the totals count; each skipped test is listed with
# its reason.
run_ctest() { # build-dir, ctest arguments...
  local build=$1
  shift
  rm -rf "$build/test-counts"
  local rc=0
  (cd "$build" && ctest --output-on-failure -j"$jobs" "$@") || rc=$?
  local passed failed skipped
  read -r passed failed skipped < <(find "$build/test-counts" -type f ! -name '*.log' -exec cat {} + 2>/dev/null |
    awk '{ p += $1; f += $2; s += $3 } END { print p + 0, f + 0, s + 0 }')
  # ctest failed without a share saying so (an entry it could not start, say).
  [ $rc -eq 0 ] || [ "$failed" -gt 0 ] || failed=1
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  total_skipped=$((total_skipped + skipped))
  find "$build/test-counts" -type f -name '*.skips.log' -exec cat {} + 2>/dev/null | sort | sed 's/^/  /' || true
  log "$build: $passed tests passed, $failed failed, $skipped skipped"
  report_reruns "$build"
  return $rc
}

# A share that failed and passed when run again (ctest's --repeat) is shown, not hidden: each
# test that failed in its first run, with where that run's output is kept, goes to the list the
# summary prints.
report_reruns() { # build-dir
  local build=$1 first share failed_again shown=0
  while IFS= read -r first; do
    share=${first%.first-failed.log}
    # A share that failed again counts among the failures already.
    read -r _ failed_again _ <"$share" 2>/dev/null || failed_again=1
    [ "$failed_again" = 0 ] || continue
    sed "s|\$| (first failure: ${share#"$root/"}.first-failure.log)|" "$first" >>"$state/reruns.list"
    shown=1
  done < <(find "$build/test-counts" -type f -name '*.first-failed.log' 2>/dev/null | sort)
  [ $shown -eq 0 ] || log "$build: shares that failed, then passed when run again: see the summary"
}

configure_and_build() { # preset, targets...
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  cmake --build "build/$preset" -j"$jobs" "${targets[@]}"
}

can_run_32bit() { /usr/lib/wine/wine --version >/dev/null 2>&1; }

# The outside libraries of both Windows builds are cross-built while the Linux build runs:
# their configure scripts mostly wait on one core. Configuring a Windows preset builds them
# (once per architecture and cache key; a second configure waits for the first).
start_windows_configures() {
  local preset
  for preset in windows64 windows; do
    (
      start=$SECONDS
      rc=0
      cmake --preset "$preset" >"$state/configure-$preset.log" 2>&1 || rc=$?
      echo "$((SECONDS - start)) $rc" >"$state/configure-$preset.done"
    ) &
    echo $! >"$state/configure-$preset.pid"
  done
}
wait_windows_configure() { # preset
  local pid
  pid=$(cat "$state/configure-$1.pid" 2>/dev/null || true)
  if [ -n "$pid" ]; then wait "$pid" 2>/dev/null || true; fi
  rm -f "$state/configure-$1.pid"
  local took rc
  read -r took rc <"$state/configure-$1.done" 2>/dev/null || { took=0; rc=1; }
  log "configure $1 (with its outside libraries, in the background): ${took} s"
  if [ "$rc" != 0 ]; then
    cat "$state/configure-$1.log" >&2
    return 1
  fi
}
build_windows() { # preset, targets...
  wait_windows_configure "$1"
  configure_and_build "$@"
}

lines_of_cxx() {
  local dirs=() d
  for d in src tests fuzz bench tools demo; do [ -d "$d" ] && dirs+=("$d"); done
  find "${dirs[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) -exec cat {} + | wc -l
}
ccache_compiles() { # hits misses, over the whole cache
  ccache --print-stats 2>/dev/null | awk -F'\t' '
    $1 ~ /^(direct|preprocessed)_cache_hit$/ { h += $2 }
    $1 == "cache_miss" { m += $2 }
    END { print h + 0, m + 0 }'
}

state="$root/build/test-run"
mkdir -p "$state"
rm -f "$state/reruns.list"
cleanup() {
  # A configure still running in the background finishes its outside libraries first.
  local f
  for f in "$state"/configure-*.pid; do
    [ -f "$f" ] && wait "$(cat "$f")" 2>/dev/null || true
  done
  for b in windows64 windows; do
    [ -d "build/$b/wine" ] && bash scripts/wine-session.sh stop "build/$b" || true
  done
  stop_xvfb "$state"
}
trap cleanup EXIT

status=0
run_start=$SECONDS
read -r hits_before misses_before < <(ccache_compiles)
step "setup (Linux)" bash scripts/setup-linux.sh
step "setup (Windows)" bash scripts/setup-windows.sh
setup_seconds=$((SECONDS - run_start))

build_start=$SECONDS
start_windows_configures
step "build linux" configure_and_build linux
step "build windows64" build_windows windows64
if can_run_32bit; then
  step "build windows (32-bit)" build_windows windows
else
  # What ships, and the layout pins its tests carry; the test programs could not run here.
  step "build windows (32-bit)" build_windows windows Game tarq_layout_checks
fi
step "build fuzz" configure_and_build fuzz
build_seconds=$((SECONDS - build_start))
read -r hits_after misses_after < <(ccache_compiles)

# What the builds put in the programs' folders. What a test or fuzz target writes belongs in
# its own folder in the scratch folder: anything new here after the run is a fault.
build_outputs() {
  local d
  for d in build/{linux,windows64,windows}/{bin,tests} build/fuzz/bin; do
    [ -d "$d" ] && find "$d" -mindepth 1 -name CMakeFiles -prune -o -print
  done | sort
}
build_outputs >"$state/build-outputs"
nothing_left_behind() {
  local left
  left=$(build_outputs | comm -13 "$state/build-outputs" -)
  if [ -z "$left" ]; then
    total_passed=$((total_passed + 1))
    return 0
  fi
  log "the tests left these beside the programs:"
  sed 's/^/  /' <<<"$left"
  total_failed=$((total_failed + 1))
  return 1
}

start_xvfb "$state"
log "X server on $DISPLAY"

# Steps run in the background, in a subshell: their output goes to a file, printed when it is
# waited for, and their time lines and counts are taken in then.
step_background() { # command (which runs its steps)...
  (
    timings=()
    total_passed=0 total_failed=0 total_skipped=0
    rc=0
    "$@" || rc=$?
    printf '%s\n' "${timings[@]}" >"$state/background.timings"
    echo "$total_passed $total_failed $total_skipped" >"$state/background.counts"
    exit $rc
  ) >"$state/background.log" 2>&1 &
  background_pid=$!
}
step_wait() {
  local rc=0 line passed failed skipped
  wait "$background_pid" || rc=$?
  cat "$state/background.log"
  while IFS= read -r line; do timings+=("$line"); done <"$state/background.timings"
  read -r passed failed skipped <"$state/background.counts" || { passed=0; failed=1; skipped=0; }
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  total_skipped=$((total_skipped + skipped))
  return $rc
}

# Rarely (about one program start in a thousand here) a Wine process ends at once with no
# output at all, whatever it runs; a share that fails is therefore run a second time. Its first
# failure stays in the log above the summary and in <share>.first-failure.log beside its counts,
# and the summary names each test that failed before its rerun passed.
wine_tests() { # build-dir [display]
  # The session's own X server when none is given: the Linux tests' display tests own theirs.
  DISPLAY=${2:-} bash scripts/wine-session.sh start "$1"
  local rc=0
  run_ctest "$1" --repeat until-pass:2 || rc=$?
  bash scripts/wine-session.sh stop "$1"
  return $rc
}

# The fuzz targets run side by side, one per job, each for its few seconds, each in a folder
# of its own: what a target writes where it runs (the layer's log, libFuzzer's findings)
# stays beside its corpus.
fuzz_one() { # target corpus-dir
  local target=$1 corpus=$2 name
  name=$(basename "$target")
  # The folder it runs in is emptied first: what an earlier run left there goes with it.
  rm -rf "$corpus/$name.run"
  mkdir -p "$corpus/$name" "$corpus/$name.run"
  if [ -d "$root/fuzz/corpus/$name" ]; then cp -n "$root/fuzz/corpus/$name"/* "$corpus/$name"/ 2>/dev/null || true; fi
  # libvorbisfile's own leaks under a failed open match their suppression only when the leak's
  # stack is walked whole (the system libraries keep no frame pointers); the slower walk only
  # for the target that meets them.
  local asan=$ASAN_OPTIONS
  [ "$name" != sound_vorbis_fuzz ] || asan="$asan:fast_unwind_on_malloc=0"
  # An input that takes five minutes is a fault whatever the machine's load (every reader is
  # linear in its input); without a limit of its own, libFuzzer would wait twenty on it.
  if (cd "$corpus/$name.run" && ASAN_OPTIONS="$asan" "$target" -max_total_time="$fuzz_seconds" -timeout=300 -print_final_stats=0 \
    -artifact_prefix="$corpus/$name.run/" "$corpus/$name") >"$corpus/$name.log" 2>&1; then
    echo passed >"$corpus/$name.status"
  else
    echo failed >"$corpus/$name.status"
  fi
}
fuzz_all() {
  local corpus="$root/build/fuzz/corpus" count
  mkdir -p "$corpus"
  rm -f "$corpus"/*.status
  # xargs, not background jobs: this shell's own background children include the X server.
  export -f fuzz_one
  export fuzz_seconds root
  count=$(find "$root/build/fuzz/bin" -maxdepth 1 -name '*_fuzz' -type f -perm -u+x | wc -l)
  find "$root/build/fuzz/bin" -maxdepth 1 -name '*_fuzz' -type f -perm -u+x | sort |
    xargs -P "$fuzz_jobs" -I{} bash -c 'fuzz_one "$1" "$2"' _ {} "$corpus"
  log "fuzzed $count targets for ${fuzz_seconds} s each, $fuzz_jobs at a time"
  local status_file name rc=0 passed=0 failed=0
  for status_file in "$corpus"/*.status; do
    [ -f "$status_file" ] || continue
    name=$(basename "$status_file" .status)
    if [ "$(cat "$status_file")" = passed ]; then
      passed=$((passed + 1))
    else
      log "fuzz $name failed:"
      tail -40 "$corpus/$name.log"
      failed=$((failed + 1))
      rc=1
    fi
  done
  # A target that left no status never finished.
  if [ $((passed + failed)) -lt "$count" ]; then
    failed=$((count - passed))
    rc=1
  fi
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  log "fuzz: $passed targets passed, $failed failed, 0 skipped"
  return $rc
}
# The Linux tests and the 64-bit Windows tests run side by side, each on its own X server: a
# step alone leaves a core idle while its display tests run one at a time. Beside the rest of
# the 64-bit ones (which take longer), the Linux side goes on: where the host runs 32-bit
# programs, with the 32-bit Windows tests on its X server (the fuzz targets come after both);
# else with the fuzz targets on half the jobs, which fill the cores the Windows entries that
# run alone leave idle in their last minutes, while the shares still running keep theirs.
linux_then_32bit_tests() {
  local rc=0
  step "test linux" run_ctest build/linux || rc=1
  if can_run_32bit; then
    step "test windows (32-bit Wine)" wine_tests build/windows "$DISPLAY" || rc=1
  else
    fuzz_jobs=$(((jobs + 1) / 2))
    step "fuzz" fuzz_all || rc=1
  fi
  return $rc
}
step_background linux_then_32bit_tests
step "test windows64 (Wine)" wine_tests build/windows64 || status=1
step_wait || status=1
if ! can_run_32bit; then
  log "this host cannot execute 32-bit programs: the 32-bit Windows tests are built, not run"
  # Without Wine the test list of the 32-bit programs cannot be read, so the import
  # check runs on its own.
  imports_only() {
    if bash tests/check_windows_imports.sh i686-w64-mingw32-objdump build/windows/bin/*.exe; then
      total_passed=$((total_passed + 1))
    else
      total_failed=$((total_failed + 1))
      return 1
    fi
  }
  step "test windows (imports only)" imports_only || status=1
fi

if can_run_32bit; then step "fuzz" fuzz_all || status=1; fi
step "nothing left beside the programs" nothing_left_behind || status=1

echo
echo "Times:"
printf '  %s\n' "${timings[@]}"
echo
echo "tests: $total_passed passed, $total_failed failed, $total_skipped skipped"
# Lines in parentheses say what no test's name can (tests that never ran, a process's end).
reruns=0
[ ! -s "$state/reruns.list" ] || reruns=$(grep -vc '^(' "$state/reruns.list" || true)
echo "failed, then passed when their share ran again: $reruns tests"
[ "$reruns" -eq 0 ] || sed 's/^/  /' "$state/reruns.list"

# The time budget: CI must stay well inside its limit as the tree grows. Setup is taken as
# fixed; everything after it is taken to grow with the lines of C++. The projection is for a
# tree half as large again.
lines=$(lines_of_cxx)
run_seconds=$((SECONDS - run_start))
hits=$((hits_after - hits_before))
compiles=$((hits + misses_after - misses_before))
awk -v b="$build_seconds" -v l="$lines" -v s="$setup_seconds" -v r="$run_seconds" \
  -v c="$jobs" -v h="$hits" -v n="$compiles" 'BEGIN {
    k = l > 0 ? l / 1000 : 1
    p = s + (r - s) * 1.5
    printf "budget: %.1f build s per 1,000 lines of C++ (%d lines, %d s of builds, %d s run);", b / k, l, b, r
    printf " projected run at %d lines with %d jobs: %.0f min;", l * 1.5, c, p / 60
    printf " ccache: %d of %d compiles from the cache (%.0f%%)\n", h, n, (n > 0 ? 100 * h / n : 0)
  }'
exit $status
