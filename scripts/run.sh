#!/usr/bin/env bash
# What `make run` starts once the build is done: checks the demo algorithm,
# then generates a file from it into $build/out/ and says where it is.
set -euo pipefail
build=${1:-build}
cli="$build/src/cli/vertulan-cli"
"$cli" check examples/demo.vrl
mkdir -p "$build/out"
"$cli" generate examples/demo.vrl -o "$build/out/demo.bin" --crc-end
echo "Файл создан: $build/out/demo.bin ($(stat -c %s "$build/out/demo.bin") байт, CRC32 $("$cli" crc "$build/out/demo.bin"))"
