#!/usr/bin/env bash
# What `make run` starts once the build is done: the window when there is a
# display; otherwise it says so and runs the command-line demo instead: checks
# examples/demo.vrl, generates a file from it into $build/out/ and says where.
set -uo pipefail
build=${1:-build}
cli="$build/src/cli/vertulan-cli"
window="$build/src/shell/vertulan"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$window" ]; then
  "$window"
  status=$?
  # 3: the program found no display it could open after all.
  [ "$status" -ne 3 ] && exit "$status"
fi

echo "Нет экрана для окна Вертулана: вместо него работает vertulan-cli на examples/demo.vrl."
set -e
"$cli" check examples/demo.vrl
mkdir -p "$build/out"
"$cli" generate examples/demo.vrl -o "$build/out/demo.bin" --crc-end
echo "Файл создан: $build/out/demo.bin ($(stat -c %s "$build/out/demo.bin") байт, CRC32 в конце: $(tail -c 8 "$build/out/demo.bin"))"
