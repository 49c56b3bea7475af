#!/usr/bin/env bash
# Runs the benchmarks against a freshly built tree and prints their figures.
# Usage: bench/run.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
for b in "$here"/*.bench.sh; do
  echo "== $(basename "$b" .bench.sh)"
  bash "$b" "$build"
done
