#!/usr/bin/env bash
# run_gtest.sh <seconds> <counts-file> <program> [arguments...]
# Runs a share of a test program's tests in one process (GTEST_TOTAL_SHARDS and
# GTEST_SHARD_INDEX choose the share) and writes "<passed> <failed>" to <counts-file>, so the
# test command counts single tests although ctest sees one entry per share. A skipped test
# counts as passed, as ctest counted it. The full output goes to <counts-file>.log; what is
# printed is only what a failure needs: each failed test's lines, the lines of a test that
# never finished (a crash, a sanitizer's report, the time limit) and whatever the program
# wrote outside its tests.
# With --plain in place of <seconds>, the command is not a test program: it counts as one test.
set -uo pipefail
if [ "$1" = --plain ]; then
  counts=$2
  shift 2
  mkdir -p "$(dirname "$counts")"
  if "$@"; then echo "1 0" >"$counts"; else echo "0 1" >"$counts"; exit 1; fi
  exit 0
fi
seconds=$1 counts=$2
shift 2
mkdir -p "$(dirname "$counts")"
log="$counts.log"
# Until the program has finished, the share counts as one failure: ctest's own time limit
# may end this script before it writes the real figures.
echo "0 1" >"$counts"
# Wine's runner has a time limit of its own, for one test program: give it the share's.
export TARQ_WINE_TIMEOUT=$seconds
rc=0
timeout --kill-after=10 "$seconds" "$@" >"$log" 2>&1 || rc=$?
[ $rc -ne 124 ] || echo "the share ran past its ${seconds} s" >>"$log"

awk -v rc="$rc" -v counts="$counts" -v logfile="$log" '
  { sub(/\r$/, "") }
  /^\[==========\] Running [0-9]+ tests?/ { planned = $3; next }
  /^\[ RUN      \] / { open = 1; block = $0 "\n"; current = substr($0, 14); next }
  open && /^\[ +(OK|SKIPPED) +\] .*\([0-9]+ ms\)$/ { passed++; open = 0; next }
  open && /^\[  FAILED  \] .*\([0-9]+ ms\)$/ { failed++; open = 0; printf "%s%s\n", block, $0; next }
  open { block = block $0 "\n"; next }
  # Outside a test: gtest'"'"'s own lines say nothing a failure needs, but its closing list of
  # failed tests does, and so does anything else (a leak report at exit, a start-up error).
  /^\[  FAILED  \] / || !/^(\[|Running main\(\)|Note: |$| [0-9]+ FAILED TESTS?$| *YOU HAVE [0-9]+ DISABLED)/ { print }
  END {
    if (open) {
      printf "%s", block
      print "-- the process ended during " current " (status " rc ")"
    }
    # Tests of the share that never reported count as failed; so does a process that
    # failed after all its tests passed (a leak found at exit, say).
    missing = planned - passed - failed
    if (missing > 0) failed += missing
    if (rc != 0 && failed == 0) failed = 1
    print passed + 0, failed + 0 > counts
    if (failed > 0) print "-- " planned + 0 " tests in this share, " passed + 0 " passed, " failed " failed; full output: " logfile
  }' "$log"
[ $rc -eq 0 ]
