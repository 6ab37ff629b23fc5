#!/bin/sh
# Makes the Wine prefix of the tests (WINEPREFIX) once, before any test starts
# a Windows program in it, and waits until Wine has written it out. With
# "null" its programs run without a display (Wine's graphics driver that
# draws nothing), as the window's tests do on the offscreen platform.
#   wine_prefix.sh WINE64 WINESERVER [null]
set -e
wine64=$1 wineserver=$2 graphics=${3:-}
mkdir -p "$HOME"
"$wine64" wineboot --init >/dev/null 2>&1
if [ "$graphics" = null ]; then
  "$wine64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
fi
"$wineserver" -w
test -d "$WINEPREFIX/drive_c/windows/system32"
