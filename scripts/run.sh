#!/usr/bin/env bash
# What `make run` starts once the build is done.
set -euo pipefail
build=${1:-build}
exec "$build/src/cli/vertulan-cli" check examples/demo.vrl
