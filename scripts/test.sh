#!/usr/bin/env bash
# The one test command: installs what is missing, builds every preset, runs every test.
#   linux      native tests with ASan + UBSan, and the window test inside Xvfb
#   windows64  the Windows code under 64-bit Wine
#   windows    the shipped 32-bit build; its tests run under Wine where this host can
#              execute 32-bit programs, else only its import check runs
#   fuzz       every fuzz target for a few seconds
#   linux-release  built only: the demo and the benchmarks
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/lib.sh
source scripts/xvfb.sh

jobs=$(nproc)
fuzz_seconds=${TARQ_FUZZ_SECONDS:-5}
export CCACHE_DIR="$(tarq_cache_dir)/ccache"
mkdir -p "$CCACHE_DIR"
export TARQ_REQUIRE_DISPLAY=1
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

timings=()
total_passed=0
total_failed=0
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

# Runs ctest, adds its counts to the totals; a failure fails the run at the end.
run_ctest() { # build-dir, ctest arguments...
  local build=$1
  shift
  local out
  out=$(mktemp)
  local rc=0
  (cd "$build" && ctest --output-on-failure -j"$jobs" "$@") 2>&1 | tee "$out" || rc=$?
  local line
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$out" | tail -1 || true)
  if [ -n "$line" ]; then
    local failed all
    failed=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
    all=$(echo "$line" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
    total_passed=$((total_passed + all - failed))
    total_failed=$((total_failed + failed))
  elif [ $rc -ne 0 ]; then
    total_failed=$((total_failed + 1))
  fi
  rm -f "$out"
  return $rc
}

configure_and_build() { # preset
  cmake --preset "$1" >/dev/null
  cmake --build "build/$1" -j"$jobs"
}

can_run_32bit() { /usr/lib/wine/wine --version >/dev/null 2>&1; }

state="$root/build/test-run"
mkdir -p "$state"
cleanup() {
  for b in windows64 windows; do
    [ -d "build/$b/wine" ] && bash scripts/wine-session.sh stop "build/$b" || true
  done
  stop_xvfb "$state"
}
trap cleanup EXIT

status=0
step "setup (Linux)" bash scripts/setup-linux.sh
step "setup (Windows)" bash scripts/setup-windows.sh

step "build linux" configure_and_build linux
step "build windows64" configure_and_build windows64
step "build windows (32-bit)" configure_and_build windows
step "build fuzz" configure_and_build fuzz
# The optimised build is the demo's and the benchmarks'; building it keeps them compiling.
step "build linux-release" configure_and_build linux-release

start_xvfb "$state"
log "X server on $DISPLAY"

step "test linux" run_ctest build/linux || status=1

# Rarely (about one program start in a thousand here) a Wine process ends at once with no
# output at all, whatever it runs; a test that fails is therefore run a second time, and
# its first failure stays in the log above the summary.
wine_tests() { # build-dir
  bash scripts/wine-session.sh start "$1"
  local rc=0
  run_ctest "$1" --repeat until-pass:2 || rc=$?
  bash scripts/wine-session.sh stop "$1"
  return $rc
}
step "test windows64 (Wine)" wine_tests build/windows64 || status=1
if can_run_32bit; then
  step "test windows (32-bit Wine)" wine_tests build/windows || status=1
else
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

fuzz_all() {
  local corpus="$root/build/fuzz/corpus"
  local target
  for target in build/fuzz/bin/*_fuzz; do
    [ -x "$target" ] || continue
    local name
    name=$(basename "$target")
    mkdir -p "$corpus/$name"
    if [ -d "fuzz/corpus/$name" ]; then cp -n fuzz/corpus/"$name"/* "$corpus/$name"/ 2>/dev/null || true; fi
    log "fuzz $name for ${fuzz_seconds} s"
    if "$target" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus/$name" >"$corpus/$name.log" 2>&1; then
      total_passed=$((total_passed + 1))
    else
      tail -40 "$corpus/$name.log"
      total_failed=$((total_failed + 1))
      status=1
    fi
  done
}
step "fuzz" fuzz_all

echo
echo "Times:"
printf '  %s\n' "${timings[@]}"
echo
echo "tests: $total_passed passed, $total_failed failed"
exit $status
