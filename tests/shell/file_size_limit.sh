#!/usr/bin/env bash
# The real program under a file size limit of the shell (ulimit -f 16, 16 KiB):
# "Создать файл" of a larger file fails as on a full disk, with the program's
# message, and the program goes on; the file keeps what fitted.
# usage: file_size_limit.sh VERTULAN X11_WINDOW_TOOL CONTROL_GEOMETRY
set -euo pipefail
if [ -z "${SIZE_LIMIT_INNER:-}" ]; then
  command -v xvfb-run >/dev/null && command -v xdotool >/dev/null || { echo "xvfb-run or xdotool missing"; exit 77; }
  exec env SIZE_LIMIT_INNER=1 xvfb-run -a -s "-screen 0 1600x900x24 -noreset" "$0" "$@"
fi
program=$1 tool=$2 geometry=$3
work=$(mktemp -d)
trap 'kill $pid 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
unset QT_QPA_PLATFORM
cp "$program" "$work/vertulan"
# 400 KB of values.
printf 'Unsigned Int;;;Последовательный перебор;;;0;;;99999;;;1\r\n' | iconv -f utf-8 -t cp1251 > "$work/big.vrl"
(cd "$work" && ulimit -f 16 && exec ./vertulan big.vrl >"$work/out.txt" 2>&1) &
pid=$!
"$tool" wait "Вертулан v." 20 >/dev/null || { cat "$work/out.txt"; fail "no window"; }
read -r _ x y w h < <("$geometry" Button_Create | grep '^Button_Create ')
id=$(xdotool search --onlyvisible --name "^Вертулан v." | head -n1)
xdotool mousemove --window "$id" $((x + w / 2)) $((y + h / 2)) click 1
message=
for _ in $(seq 1 100); do
  message=$(xdotool search --onlyvisible --name '^Ошибка' 2>/dev/null | head -n1 || true)
  [ -n "$message" ] && break
  kill -0 $pid 2>/dev/null || fail "the program ended during the run (status $(wait $pid; echo $?))"
  sleep 0.1
done
[ -n "$message" ] || fail "no error message"
kill -0 $pid 2>/dev/null || fail "the program ended"
sleep 0.5
xdotool key Return
for _ in $(seq 1 50); do [ -f "$work/big.bin" ] && break; sleep 0.1; done
size=$(stat -c %s "$work/big.bin")
[ "$size" -le 16384 ] && [ "$size" -gt 0 ] || fail "big.bin holds $size bytes"
kill -0 $pid 2>/dev/null || fail "the program ended"
echo "the run failed at $size bytes with a message; the program goes on"
"$tool" close "Вертулан v."
for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && fail "the program did not end after its window was closed"
wait $pid
