#!/bin/sh
# Makes the Wine prefix of the tests (WINEPREFIX) once, before any test starts
# a Windows program in it, and waits until Wine has written it out.
set -e
wine64=$1 wineserver=$2
"$wine64" wineboot --init >/dev/null 2>&1
"$wineserver" -w
test -d "$WINEPREFIX/drive_c/windows/system32"
