#!/usr/bin/env bash
# The real program on virtual X displays of 1280 x 720 and 1366 x 768. On
# 1280 x 720, where the window is wider than the screen, the whole window is on
# the screen, and "Загрузить алгоритм" at the right edge of group 4 opens its
# dialog once the view is scrolled there with the wheel, and a dropped
# algorithm is taken; on 1366 x 768 the window has its design size. A
# screenshot of each screen (after the scroll on 1280 x 720) when a folder is
# given.
# usage: small_screen_xvfb.sh VERTULAN X11_WINDOW_TOOL CONTROL_GEOMETRY [SHOT_FOLDER]
set -euo pipefail
program=$1
tool=$2
geometry=$3
shots=${4:-}
if [ -z "${SMALL_INNER:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed"; exit 77; }
  command -v xdotool >/dev/null || { echo "xdotool is not installed"; exit 77; }
  env SMALL_INNER=1280x720 xvfb-run -a -s "-screen 0 1280x720x24 -noreset" "$0" "$@"
  exec env SMALL_INNER=1366x768 xvfb-run -a -s "-screen 0 1366x768x24 -noreset" "$0" "$@"
fi
screen_w=${SMALL_INNER%x*} screen_h=${SMALL_INNER#*x}

work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL ($SMALL_INNER): $*" >&2; exit 1; }
# The settings file lies beside the program, so the program runs from a copy.
cp "$program" "$work/vertulan"
unset QT_QPA_PLATFORM QT_SCALE_FACTOR
shot() { if [ -n "$shots" ] && command -v import >/dev/null; then import -window root "$shots/$1.png" || true; fi; }

"$work/vertulan" >"$work/out.txt" 2>&1 &
pid=$!
"$tool" wait "Вертулан" 15 >/dev/null || { cat "$work/out.txt" >&2; fail "no window"; }
sleep 0.5
read -r x y w h < <("$tool" place "Вертулан")
echo "$SMALL_INNER: the window stands at $x,$y, $w x $h"
[ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$screen_w" ] && [ $((y + h)) -le "$screen_h" ] ||
  fail "the window at $x,$y $w x $h is not all on the screen"

read -r _ design_w design_h < <("$geometry" | grep '^window ')
if [ "$SMALL_INNER" = 1366x768 ]; then
  [ "$w $h" = "$design_w $design_h" ] || fail "window $w x $h, designed $design_w x $design_h"
  shot small_screen_1366x768
else
  [ "$w" -lt "$design_w" ] || fail "window $w wide on a screen of $screen_w"
  # The height holds the controls and the bar across, so the view is the
  # window's width: scrolled to its right end it shows the design's last
  # pixels, $((design_w - w)) to the right of where they are designed.
  [ "$h" -gt "$design_h" ] || fail "window $h high: the controls need $design_h and a bar"
  id=$(xdotool search --onlyvisible --name "^Вертулан v." | head -n1)
  xdotool mousemove --window "$id" $((w / 2)) $((design_h / 2)) click --repeat 40 --delay 20 7
  sleep 0.5
  shot small_screen_1280x720
  read -r _ bx by bw bh < <("$geometry" Button_Load | grep '^Button_Load ')
  shift_x=$((design_w - w))
  [ $((bx - shift_x + bw)) -le "$w" ] || fail "Button_Load ends at $((bx - shift_x + bw)) of $w"
  xdotool mousemove --window "$id" $((bx - shift_x + bw / 2)) $((by + bh / 2)) click 1
  "$tool" wait "Загрузить алгоритм" 10 >/dev/null || { cat "$work/out.txt" >&2; fail "\"Загрузить алгоритм\" opened no dialog"; }
  echo "$SMALL_INNER: \"Загрузить алгоритм\" opened its dialog"
  "$tool" close "Загрузить алгоритм"
  sleep 0.5
  # A file dropped on the scrolled window is taken, as on a larger screen.
  printf 'Byte;;;\xd4\xe8\xea\xf1\xe8\xf0\xee\xe2\xe0\xed\xed\xee\xe5 \xe7\xed\xe0\xf7\xe5\xed\xe8\xe5;;;5\r\n' >"$work/dropped.vrl"
  "$tool" drop "Вертулан" "$work/dropped.vrl" || fail "the scrolled window did not take a dropped algorithm"
  sleep 0.5
fi

"$tool" close "Вертулан"
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program did not end after its window was closed"
wait "$pid" || fail "the program ended with status $?"
pid=
echo "the $SMALL_INNER screen passed"
