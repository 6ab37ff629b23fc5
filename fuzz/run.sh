#!/usr/bin/env bash
# Runs each fuzz target for a few seconds on the seed corpus; fails on any finding.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/algorithm_file" "$work/algorithm_roundtrip" "$work/number_text"
for corpus in algorithm_file algorithm_roundtrip; do
  cp "$here"/../tests/data/*.vrl "$work/$corpus/" 2>/dev/null || true
  cp "$here"/../examples/*.vrl "$work/$corpus/" 2>/dev/null || true
done
# Hand-edited lines that normalise to something shorter, or to empty pieces.
printf 'Word    ;;;    1\r\nBool;;;;;;;1\r\n; ; ; ; ; ;\r\nByte;;;x; ;5\r\n' >"$work/algorithm_roundtrip/hand"
printf '%s' "12,5" >"$work/number_text/a"; printf '%s' "-0x1F" >"$work/number_text/b"
printf '%s' "9223372036854775808" >"$work/number_text/c"; printf '%s' "1.5e-7" >"$work/number_text/d"

for target in algorithm_file algorithm_roundtrip number_text; do
  echo "fuzz: $target for ${seconds}s"
  (cd "$work" && "$OLDPWD/$build/fuzz/vertulan_fuzz_$target" -max_total_time="$seconds" -timeout=5 \
      -max_len=65536 -rss_limit_mb=2048 -print_final_stats=0 "$work/$target" 2>"$work/$target.log") || {
    tail -n 40 "$work/$target.log"
    echo "fuzz: $target found a problem"
    exit 1
  }
  grep -E '^#[0-9]+ +DONE' "$work/$target.log" | tail -n 1 || true
done
echo "fuzz: no findings"
