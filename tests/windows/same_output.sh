#!/bin/sh
# Runs a Linux program and its Windows build (under Wine) and compares what
# they print; the Windows console's line ends (CR LF) count as LF.
#   same_output.sh LINUX_PROGRAM WINE64 WINDOWS_PROGRAM
set -e
linux=$1 wine64=$2 windows=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$linux" > "$dir/linux.txt"
"$wine64" "$windows" | tr -d '\r' > "$dir/windows.txt"
if ! cmp "$dir/linux.txt" "$dir/windows.txt"; then
  diff "$dir/linux.txt" "$dir/windows.txt" | head -20
  exit 1
fi
echo "$(wc -l < "$dir/linux.txt") lines the same"
