#!/usr/bin/env bash
# Starts a program that shows the main window under a virtual X display, waits
# for a window titled "Вертулан v.", and saves a screenshot of the screen.
# usage: smoke_xvfb.sh SCREENSHOT.png PROGRAM [ARGUMENTS...]
# The display never resets (-noreset): the search below connects and leaves
# every tenth of a second, and a program connecting while a server resets after
# its last client left is turned away.
set -euo pipefail
shot=$1
shift
if [ -z "${SMOKE_INNER:-}" ]; then
  exec env SMOKE_INNER=1 xvfb-run -a -s "-screen 0 1600x900x24 -noreset" "$0" "$shot" "$@"
fi
"$@" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  if xdotool search --name "Вертулан v." >/dev/null 2>&1; then
    sleep 1
    import -window root "$shot"
    echo "window found; screenshot in $shot"
    exit 0
  fi
  if ! kill -0 $pid 2>/dev/null; then
    echo "the program ended before its window appeared" >&2
    exit 1
  fi
  sleep 0.1
done
echo "no window titled 'Вертулан v.' within 10 seconds" >&2
exit 1
