#!/usr/bin/env bash
# wine-test.sh <windows-build-dir> [ctest arguments...]
# Runs the Windows tests under Wine inside one session, then ends the session.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
shift
# Set before the start, so a session that fails half-way is still ended.
trap 'bash "$here/wine-session.sh" stop "$build"' EXIT
bash "$here/wine-session.sh" start "$build"
cd "$build"
TARQ_REQUIRE_DISPLAY=1 TARQ_REQUIRE_TOOLS=1 ctest --output-on-failure "$@"
