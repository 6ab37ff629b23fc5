#!/usr/bin/env bash
# Starts the real program under virtual X displays: twice on a large screen
# with a settings file between the two starts, checking what the second start
# shows; once on a 1024 x 768 screen, where the resolution question comes
# before the window; once scaled by 2 on a 1920 x 1080 screen, too small for
# the scaled window, where the question comes too and the window then stands
# with its top left corner on the screen.
# usage: restart_xvfb.sh VERTULAN X11_WINDOW_TOOL [SCREENSHOT.png]
set -euo pipefail
program=$1
tool=$2
shot=${3:-}
if [ -z "${RESTART_INNER:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed"; exit 77; }
  env RESTART_INNER=large xvfb-run -a -s "-screen 0 1600x900x24 -noreset" "$0" "$@"
  env RESTART_INNER=scaled QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$0" "$@"
  exec env RESTART_INNER=small xvfb-run -a -s "-screen 0 1024x768x24 -noreset" "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The settings file lies beside the program, so the program runs from a copy.
cp "$program" "$work/vertulan"
unset QT_QPA_PLATFORM
ini="$work/Settings.ini"

# One start: wait for the window, check its title, close it as a window
# manager would, and wait for the program to end.
start_and_close() {
  "$work/vertulan" >"$work/out.txt" 2>&1 &
  local pid=$!
  local title
  if ! title=$("$tool" wait "Вертулан" 15); then
    kill "$pid" 2>/dev/null || true
    cat "$work/out.txt" >&2
    return 1
  fi
  if [ "$title" != "Вертулан v.1.2.2.2" ]; then
    echo "window title is '$title'" >&2
    kill "$pid"
    return 1
  fi
  sleep 0.5
  if [ -n "$shot" ] && command -v import >/dev/null; then
    import -window root "$shot" || true
  fi
  "$tool" close "Вертулан"
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "the program did not end after its window was closed" >&2
    kill "$pid"
    return 1
  fi
  wait "$pid"
}

value() {  # the stored value of a key, as UTF-8
  iconv -f cp1251 -t utf-8 "$ini" | tr -d '\r' | sed -n "s/^$1=//p"
}

fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "$RESTART_INNER" = small ] || [ "$RESTART_INNER" = scaled ]; then
  "$work/vertulan" >"$work/out.txt" 2>&1 &
  pid=$!
  "$tool" wait "Ошибка!" 15 >/dev/null || { kill "$pid"; fail "no resolution question ($RESTART_INNER)"; }
  if "$tool" close "Вертулан" 2>/dev/null; then
    kill "$pid"
    fail "the window was shown before the resolution question was answered"
  fi
  "$tool" close "Ошибка!"  # closing the question answers No
  "$tool" wait "Вертулан" 15 >/dev/null || { kill "$pid"; fail "no window after the question"; }
  sleep 0.5
  read -r x y _ _ < <("$tool" place "Вертулан")
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] || { kill "$pid"; fail "the window stands at $x,$y, off the screen ($RESTART_INNER)"; }
  "$tool" close "Вертулан"
  wait "$pid"
  echo "the $RESTART_INNER screen passed"
  exit 0
fi

# First start without a settings file: the file appears at the close with its
# three sections and 56 keys, no choice checked, the design texts.
start_and_close
[ -f "$ini" ] || fail "no Settings.ini after the first close"
[ "$(grep -c '^\[' "$ini")" = 3 ] || fail "not three sections"
[ "$(grep -c '=' "$ini")" = 56 ] || fail "not 56 keys"
[ "$(value RadioButton_Signed_Int)" = 0 ] || fail "a type was checked at the first start"
[ "$(value Edit_Name)" = Out ] || fail "Edit_Name is '$(value Edit_Name)'"
[ "$(value CheckBox_Rewrite)" = 1 ] || fail "CheckBox_Rewrite is not checked"

# Between the starts: a stored type, fill method, texts, options and a position.
python3 - "$ini" <<'PY'
import sys
path = sys.argv[1]
text = open(path, encoding='cp1251', newline='').read()
changes = {'RadioButton_Float': '1', 'RadioButton_Random': '1', 'Edit_Random': '25',
           'RadioButton_Add_End': '1', 'CheckBox_CRC32_End': '1', 'CheckBox_Rewrite': '0',
           'Edit_Name': 'Проверка', 'Edit_Position': '5'}
lines = []
for line in text.split('\r\n'):
    key = line.split('=', 1)[0]
    lines.append(key + '=' + changes[key] if key in changes else line)
open(path, 'w', encoding='cp1251', newline='').write('\r\n'.join(lines))
PY

# The second start restores them; what it shows it stores again at its close.
start_and_close
expect() { [ "$(value "$1")" = "$2" ] || fail "$1 is '$(value "$1")', expected '$2'"; }
expect RadioButton_Float 1
expect RadioButton_Random 1
expect Edit_Random 25
expect RadioButton_Add_End 1
expect RadioButton_Add 0
expect CheckBox_CRC32_End 1
expect CheckBox_Rewrite 0
expect Edit_Name Проверка
expect Edit_Position 0
[ "$(grep -c '=' "$ini")" = 56 ] || fail "not 56 keys after the second close"
echo "both starts passed"
