#!/usr/bin/env bash
# Formats every C++ file of the project with clang-format 14.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -co --exclude-standard -- '*.cpp' '*.h' | xargs -r clang-format-14 -i
