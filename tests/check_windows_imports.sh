#!/usr/bin/env bash
# Fails when a Windows program imports a DLL that is not part of Windows itself.
set -euo pipefail
objdump=$1; shift
allowed='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comdlg32|comctl32|winmm|ws2_32|wininet|imm32|version|shlwapi|dwmapi|setupapi|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+|bcrypt|crypt32|d3d9|d3d11|dxgi|dsound|xinput1_3|xinput1_4|dinput8|ddraw|mfplat|mf|mfreadwrite|windowscodecs|uxtheme|usp10)\.dll$'
status=0
for exe in "$@"; do
  dlls=$("$objdump" -p "$exe" | awk '/DLL Name:/{print tolower($3)}')
  if [ -z "$dlls" ]; then
    echo "$exe: no imports found" >&2
    status=1
  fi
  for dll in $dlls; do
    if ! [[ $dll =~ $allowed ]]; then
      echo "$exe imports $dll, which is not a system DLL" >&2
      status=1
    fi
  done
  echo "$(basename "$exe"): $(echo $dlls)"
done
exit $status
