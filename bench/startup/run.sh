#!/usr/bin/env bash
# Start-up of the window: from process start to the window mapped, against
# the smallest Qt Widgets window (an empty QWidget) on the same display,
# started alternately in one invocation; the medians are compared.
#   bench/startup/run.sh [BUILD_DIR] [ROUNDS]
# Runs under its own virtual X display (xvfb-run) unless STARTUP_DISPLAY=1
# says to use the current one. The program starts from a copy in a scratch
# folder without Settings.ini, as at a first start.
set -euo pipefail
build=${1:-build-bench}
rounds=${2:-30}
if [ -z "${STARTUP_INNER:-}" ] && [ -z "${STARTUP_DISPLAY:-}" ]; then
  exec env STARTUP_INNER=1 xvfb-run -a -s "-screen 0 1600x900x24" "$0" "$@"
fi
timer="$build/bench/startup/bench_startup_time"
smallest="$build/bench/startup/bench_smallest_window"
[ -x "$timer" ] && [ -x "$smallest" ] || { echo "build $build with -DVERTULAN_BUILD_BENCH=ON first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/src/shell/vertulan" "$work/vertulan"
unset QT_QPA_PLATFORM
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# One start of each first, so neither pays for cold caches in the figures.
"$timer" Smallest "$smallest" >/dev/null
"$timer" "Вертулан" "$work/vertulan" >/dev/null
rm -f "$work/Settings.ini"
for _ in $(seq 1 "$rounds"); do
  "$timer" Smallest "$smallest" >>"$work/smallest.txt"
  "$timer" "Вертулан" "$work/vertulan" >>"$work/vertulan.txt"
  rm -f "$work/Settings.ini"
done
[ -n "${STARTUP_KEEP:-}" ] && cp "$work/smallest.txt" "$work/vertulan.txt" "$STARTUP_KEEP/"
python3 - "$work/smallest.txt" "$work/vertulan.txt" <<'PY'
import os, statistics, sys
smallest = [float(x) for x in open(sys.argv[1])]
program = [float(x) for x in open(sys.argv[2])]
a, b = statistics.median(smallest), statistics.median(program)
load = os.getloadavg()[0]
print(f"start-up to the window mapped, median of {len(program)} alternate starts "
      f"(nproc {os.cpu_count()}, load average {load:.1f}):")
print(f"  smallest Qt Widgets window  {a * 1000:7.1f} ms  (min {min(smallest) * 1000:.1f})")
print(f"  vertulan, first start       {b * 1000:7.1f} ms  (min {min(program) * 1000:.1f})")
print(f"  ratio                       {b / a:7.2f}   (target <= 1.5; of the minima {min(program) / min(smallest):.2f})")
PY
