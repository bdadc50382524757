#!/usr/bin/env bash
# The emulator CMake runs Windows programs through: the build tree's Wine session
# (scripts/wine-session.sh start <build-dir>), always under a time limit.
set -euo pipefail
exe=$1
shift
state=${TARQ_WINE_STATE:-$(cd "$(dirname "$exe")/.." && pwd)/wine}
if [ ! -f "$state/session.env" ]; then
  echo "no Wine session in $state: run scripts/wine-session.sh start <build-dir> first" >&2
  exit 125
fi
source "$state/session.env"
rc=0
timeout --kill-after=10 "${TARQ_WINE_TIMEOUT:-300}" "$WINE" "$exe" "$@" || rc=$?
# A program that dies before flushing its output leaves only this line to go by.
[ $rc -eq 0 ] || echo "wine-run: $(basename "$exe") exited with status $rc" >&2
exit $rc
