#!/bin/sh
# The program without a display it can reach: it says why in its own words
# (no message of Qt's, no core dump) and ends with status 3.
#   no_display.sh VERTULAN
program=$1
number=$$
while [ -e "/tmp/.X11-unix/X$number" ]; do number=$((number + 1)); done
status=0
check() {
  out=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" "$program" 2>&1)
  rc=$?
  echo "$out"
  if [ "$rc" -ne 3 ] || ! echo "$out" | grep -q "окно показать нельзя: $expected" || echo "$out" | grep -q "qt\.qpa"; then
    echo "FAIL ($*): status $rc" >&2
    status=1
  fi
}
expected="переменная DISPLAY не задана" check -u DISPLAY
expected="X-сервер :$number недоступен" check DISPLAY=":$number"
expected="X-сервер :$number недоступен" check DISPLAY=":$number" QT_QPA_PLATFORM=xcb
exit $status
