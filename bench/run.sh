#!/usr/bin/env bash
# `make bench`: builds Release in build-bench and prints the ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVERTULAN_BUILD_GUI=ON -DVERTULAN_BUILD_TESTS=OFF -DVERTULAN_BUILD_BENCH=ON >/dev/null
cmake --build build-bench --target vertulan-cli bench_one_value bench_window_run vertulan \
  bench_startup_time bench_smallest_window
cmake --build build-bench --target bench_kernels 2>/dev/null || true
/usr/bin/python3 bench/bench.py build-bench "$@"
echo
bash bench/startup/run.sh build-bench
if [ -x build-bench/bench/bench_kernels ]; then
  echo
  build-bench/bench/bench_kernels --benchmark_min_time=0.2
fi
