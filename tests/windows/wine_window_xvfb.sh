#!/usr/bin/env bash
# The real window of the Windows build under Wine on a virtual X display,
# beside the Linux program: the same title and size; "Создать файл" writes the
# bytes the Linux CLI writes for the same algorithm, under a Cyrillic name
# beside the program, also for an algorithm dropped on the window; closing
# the window writes Settings.ini in Windows-1251 with CR LF; Qt's dialogs
# speak Russian from the portable folder. On a 1024 x 768 screen the
# resolution question comes before the window. On a 1920 x 1080 screen at
# 150 % (LogPixels 144), 1280 x 720 of the window's pixels, no question comes,
# the whole window is on the screen, and "Загрузить алгоритм" at its right edge
# opens its dialog once the view is scrolled there with the wheel.
# usage: wine_window_xvfb.sh WINE64 WINESERVER PORTABLE_FOLDER VERTULAN VERTULAN_CLI
#                            X11_WINDOW_TOOL CONTROL_GEOMETRY TRANSLATION_CHECK.exe
set -euo pipefail
if [ -z "${WINE_WINDOW_INNER:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed"; exit 77; }
  env WINE_WINDOW_INNER=large xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$0" "$@"
  env WINE_WINDOW_INNER=scaled xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$0" "$@"
  exec env WINE_WINDOW_INNER=small xvfb-run -a -s "-screen 0 1024x768x24 -noreset" "$0" "$@"
fi
wine64=$1 wineserver=$2 portable=$3 linux_program=$4 cli=$5 tool=$6 geometry=$7 translation_check=$8
work=$(mktemp -d)
# The prefix links the user's folders to HOME: one of the test's own.
export WINEPREFIX="$work/prefix" HOME="$work/home" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
unset QT_QPA_PLATFORM
fail() { echo "FAIL: $*" >&2; exit 1; }

sh "$(dirname "$0")/wine_prefix.sh" "$wine64" "$wineserver"
# The program runs from a copy of the portable folder, which it may write.
cp -r "$portable" "$work/program"
# wait_for_end PID SECONDS: whether the program ended in time.
wait_for_end() {
  for _ in $(seq 1 $(($2 * 10))); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

if [ "$WINE_WINDOW_INNER" = scaled ]; then
  "$wine64" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
  "$wineserver" -w
  (cd "$work/program" && "$wine64" vertulan.exe >"$work/wine.txt" 2>&1) &
  pid=$!
  "$tool" wait "Вертулан v." 60 >/dev/null || { cat "$work/wine.txt"; fail "no window at 150 %"; }
  if "$tool" place "Ошибка!" >/dev/null 2>&1; then fail "a resolution question at 150 %"; fi
  sleep 1
  read -r x y w h < <("$tool" place "Вертулан v.")
  echo "150 %: the window stands at $x,$y, $w x $h"
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1920 ] && [ $((y + h)) -le 1080 ] ||
    fail "the window at $x,$y $w x $h is not all on the screen"
  read -r _ design_w _ < <("$geometry" | grep '^window ')
  # The view is the window's width, in pixels of 1.5 device pixels.
  shift_x=$((design_w - w * 2 / 3))
  [ "$shift_x" -gt 0 ] || fail "window $w wide: the design is $((design_w * 3 / 2)) at 150 %"
  id=$(xdotool search --onlyvisible --name "^Вертулан v." | head -n1)
  xdotool mousemove --window "$id" $((w / 2)) $((h / 2)) click --repeat 40 --delay 20 7
  sleep 1
  if command -v import >/dev/null && [ -n "${WINE_WINDOW_SHOT:-}" ]; then
    import -window root "${WINE_WINDOW_SHOT%.png}_150.png" || true
  fi
  read -r _ bx by bw bh < <("$geometry" Button_Load | grep '^Button_Load ')
  xdotool mousemove --window "$id" $(((bx - shift_x + bw / 2) * 3 / 2)) $(((by + bh / 2) * 3 / 2)) click 1
  "$tool" wait "Загрузить алгоритм" 30 >/dev/null || { cat "$work/wine.txt"; fail "\"Загрузить алгоритм\" opened no dialog at 150 %"; }
  sleep 1
  "$tool" close "Загрузить алгоритм"
  sleep 1
  "$tool" close "Вертулан v."
  wait_for_end $pid 30 || fail "the program did not end after its window was closed"
  echo "150 %: all of the window on the screen, \"Загрузить алгоритм\" reached"
  exit 0
fi

if [ "$WINE_WINDOW_INNER" = small ]; then
  (cd "$work/program" && "$wine64" vertulan.exe >"$work/wine.txt" 2>&1) &
  pid=$!
  "$tool" wait "Ошибка!" 60 >/dev/null || { cat "$work/wine.txt"; fail "no resolution question on 1024 x 768"; }
  if "$tool" close "Вертулан v." 2>/dev/null; then fail "the window came before the resolution question"; fi
  "$tool" close "Ошибка!"  # closing the question answers No
  "$tool" wait "Вертулан v." 30 >/dev/null || fail "no window after the resolution question"
  sleep 0.5
  "$tool" close "Вертулан v."
  wait_for_end $pid 30 || fail "the program did not end after its window was closed"
  echo "1024 x 768: the resolution question, then the window"
  exit 0
fi

cp "$linux_program" "$work/vertulan"
# An algorithm of every kind of block but random ones, a Cyrillic text too.
alg="$work/Тест.vrl"
printf '%s\r\n' \
  'AnsiString;;;Строка символов;;;Кадр;;;1' \
  'Начало ЦИКЛа;;;(без метода);;;3' \
  'Word;;;Фиксированное значение;;;43981' \
  'Signed Int;;;Последовательный перебор;;;-5;;;5;;;2' \
  'Double;;;Фиксированное значение;;;1.5' \
  'Long Double;;;Фиксированное значение;;;-2.75' \
  'Конец ЦИКЛа;;;(без метода);;;0' \
  'Bool;;;Фиксированное значение;;;1' | iconv -f utf-8 -t cp1251 > "$alg"

# Qt's translation, as the program finds it in its folder.
cp "$translation_check" "$work/program/"
(cd "$work/program" && "$wine64" "$(basename "$translation_check")" 'Z:'"${work//\//\\}"'\translation.txt') ||
  { cat "$work/translation.txt" 2>/dev/null; fail "Qt's Russian translation is not found in the portable folder"; }
rm "$work/program/$(basename "$translation_check")"
echo "Qt's dialogs: $(grep '^yes' "$work/translation.txt")"

size_of() { "$tool" place "$1" | cut -d' ' -f3-; }  # "W H" of the window titled "$1..."

# The Linux program: its title and size.
(cd "$work" && ./vertulan >"$work/linux.txt" 2>&1) &
pid=$!
linux_title=$("$tool" wait "Вертулан v." 20) || { cat "$work/linux.txt"; fail "no Linux window"; }
sleep 0.5
linux_size=$(size_of "Вертулан v.")
"$tool" close "Вертулан v."
wait_for_end $pid 10 || fail "the Linux program did not end"

# The Windows program with the algorithm named on its command line, as
# Explorer opens a .vrl file.
(cd "$work/program" && "$wine64" vertulan.exe 'Z:'"${alg//\//\\}" >"$work/wine.txt" 2>&1) &
pid=$!
title=$("$tool" wait "Вертулан v." 60) || { cat "$work/wine.txt"; fail "no window under Wine"; }
[ "$title" = "$linux_title" ] || fail "title '$title', on Linux '$linux_title'"
sleep 1
size=$(size_of "Вертулан v.")
[ "$size" = "$linux_size" ] || fail "window size $size, on Linux $linux_size"
echo "window '$title', $size as on Linux"
if command -v import >/dev/null && [ -n "${WINE_WINDOW_SHOT:-}" ]; then
  import -window root "$WINE_WINDOW_SHOT" || true
fi

# "Создать файл", pressed where it lies in the window: ALGORITHM's file
# NAME.bin beside the program holds what the Linux CLI writes for ALGORITHM,
# and the notice is answered with Enter.
read -r _ x y w h < <("$geometry" Button_Create | grep '^Button_Create ')
id=$(xdotool search --onlyvisible --name "^Вертулан v." | head -n1)
create_and_compare() {
  local algorithm=$1 name=$2 notice=
  xdotool mousemove --window "$id" $((x + w / 2)) $((y + h / 2)) click 1
  for _ in $(seq 1 300); do
    notice=$(xdotool search --onlyvisible --name '^Уведомление' 2>/dev/null | head -n1 || true)
    [ -n "$notice" ] && break
    sleep 0.1
  done
  [ -n "$notice" ] || { cat "$work/wine.txt"; fail "no notice \"Уведомление.\" after the run of $name"; }
  [ -f "$work/program/$name.bin" ] || fail "no $name.bin beside the program"
  (cd "$work" && "$cli" generate "$algorithm" -o expected.bin >/dev/null 2>&1) || fail "the Linux CLI failed"
  cmp "$work/program/$name.bin" "$work/expected.bin" || fail "$name.bin differs from the Linux CLI's file"
  echo "$name.bin: $(stat -c %s "$work/expected.bin") bytes, as the Linux CLI writes them"
  xdotool key --window "$notice" Return
  sleep 1
}
create_and_compare "$alg" Тест

# An algorithm dropped on the window is loaded and named as the file.
second="$work/Второй.vrl"
printf '%s\r\n' 'Short Signed Int;;;Последовательный перебор;;;-3;;;3;;;1' \
  'AnsiString;;;Строка символов;;;Ёж;;;2' | iconv -f utf-8 -t cp1251 > "$second"
"$tool" drop "Вертулан v." "$second" || fail "the window did not take the dropped algorithm"
sleep 1
create_and_compare "$second" Второй

# The window closed as a window manager does.
"$tool" close "Вертулан v."
wait_for_end $pid 30 || fail "the program did not end after its window was closed"
ini="$work/program/Settings.ini"
[ -f "$ini" ] || fail "no Settings.ini beside the program"
if LC_ALL=C grep -q $'[^\r]$' "$ini"; then fail "Settings.ini has a line without CR LF"; fi
iconv -f cp1251 -t utf-8 "$ini" | tr -d '\r' | grep -qx 'Edit_Name=Второй' || fail "Settings.ini has no Edit_Name=Второй in Windows-1251"
echo "Settings.ini: Windows-1251, CR LF"
