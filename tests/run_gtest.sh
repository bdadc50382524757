#!/usr/bin/env bash
# run_gtest.sh <seconds> <counts-file> <program> [arguments...]
# Runs a share of a test program's tests in one process (GTEST_TOTAL_SHARDS and
# GTEST_SHARD_INDEX choose the share) and writes "<passed> <failed> <skipped>" to <counts-file>,
# so the test command counts single tests although ctest sees one entry per share. A skipped
# test never ran: it is counted apart, never as passed. The full output goes to
# <counts-file>.log; what is printed is only what a failure needs (each failed test's lines,
# the lines of a test that never finished: a crash, a sanitizer's report, the time limit;
# whatever the program wrote outside its tests). Each skipped test and its reason go to
# <counts-file>.skips.log, and the names of the failed tests to <counts-file>.failed.log.
# A run that finds <counts-file> already there is a rerun of a share that failed (the test
# command empties the folder before ctest starts): the first failure's output is kept as
# <counts-file>.first-failure.log and its failed tests as <counts-file>.first-failed.log, so that
# a share that passes when run again is shown, not hidden.
# With --plain in place of <seconds>, the command is not a test program: it counts as one test.
set -uo pipefail
keep_first_failure() { # counts-file log-file
  [ -e "$1" ] && [ ! -e "$1.first-failed.log" ] || return 0
  [ ! -e "$2" ] || mv -f "$2" "$1.first-failure.log"
  if [ -s "$1.failed.log" ]; then
    mv -f "$1.failed.log" "$1.first-failed.log"
  else
    echo "$(basename "$(dirname "$1")")/$(basename "$1") (no test named)" >"$1.first-failed.log"
  fi
}
if [ "$1" = --plain ]; then
  counts=$2
  shift 2
  mkdir -p "$(dirname "$counts")"
  keep_first_failure "$counts" "$counts.log"
  rm -f "$counts.failed.log"
  if "$@" >"$counts.log" 2>&1; then
    cat "$counts.log"
    echo "1 0 0" >"$counts"
    exit 0
  fi
  cat "$counts.log"
  echo "0 1 0" >"$counts"
  echo "$(basename "$(dirname "$counts")")/$(basename "$counts")" >"$counts.failed.log"
  exit 1
fi
seconds=$1 counts=$2
shift 2
mkdir -p "$(dirname "$counts")"
log="$counts.log"
keep_first_failure "$counts" "$log"
rm -f "$counts.failed.log"
# Until the program has finished, the share counts as one failure: ctest's own time limit
# may end this script before it writes the real figures.
echo "0 1 0" >"$counts"
# Wine's runner has a time limit of its own, for one test program: give it the share's.
export TARQ_WINE_TIMEOUT=$seconds
rc=0
timeout --kill-after=10 "$seconds" "$@" >"$log" 2>&1 || rc=$?
[ $rc -ne 124 ] || echo "the share ran past its ${seconds} s" >>"$log"

rm -f "$counts.skips.log"
awk -v rc="$rc" -v counts="$counts" -v logfile="$log" -v skips="$counts.skips.log" -v failedlist="$counts.failed.log" '
  { sub(/\r$/, "") }
  /^\[==========\] Running [0-9]+ tests?/ { planned = $3; next }
  /^\[ RUN      \] / { open = 1; in_reason = 0; reason = ""; block = $0 "\n"; current = substr($0, 14); next }
  open && /^\[ +OK +\] .*\([0-9]+ ms\)$/ { passed++; open = 0; next }
  # gtest writes a skip'"'"'s reason between "<file>:<line>: Skipped" and the closing line.
  open && /: Skipped$/ { reason = ""; in_reason = 1; next }
  open && /^\[  SKIPPED \] .*\([0-9]+ ms\)$/ {
    skipped++; open = 0; in_reason = 0
    print "skipped " current (reason == "" ? "" : ": " reason) > skips
    next
  }
  open && in_reason { if ($0 == "") in_reason = 0; else reason = reason (reason == "" ? "" : " ") $0 }
  open && /^\[  FAILED  \] .*\([0-9]+ ms\)$/ {
    failed++; open = 0; printf "%s%s\n", block, $0
    print current > failedlist
    next
  }
  open { block = block $0 "\n"; next }
  # Outside a test: gtest'"'"'s own lines say nothing a failure needs, but its closing list of
  # failed tests does, and so does anything else (a leak report at exit, a start-up error).
  /^\[  FAILED  \] / || !/^(\[|Running main\(\)|Note: |$| [0-9]+ FAILED TESTS?$| *YOU HAVE [0-9]+ DISABLED)/ { print }
  END {
    if (open) {
      printf "%s", block
      print "-- the process ended during " current " (status " rc ")"
      print current " (the process ended during it, status " rc ")" > failedlist
    }
    # Tests of the share that never reported count as failed; so does a process that
    # failed after all its tests passed (a leak found at exit, say).
    missing = planned - passed - failed - skipped
    if (missing > open) print "(" missing - open " more tests of the share never ran)" > failedlist
    if (missing > 0) failed += missing
    if (rc != 0 && failed == 0) {
      failed = 1
      print "(the share'"'"'s process: status " rc " outside its tests)" > failedlist
    }
    print passed + 0, failed + 0, skipped + 0 > counts
    if (failed > 0) print "-- " planned + 0 " tests in this share, " passed + 0 " passed, " failed " failed, " skipped + 0 " skipped; full output: " logfile
  }' "$log"
[ $rc -eq 0 ]
