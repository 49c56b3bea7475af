#!/usr/bin/env bash
# The crash checks in full: 30 SIGKILLs at random moments per operation
# (backup, automatic backup, restore, sealing, unlocking) on a registry of
# 3,000 residents; prints the runs and their outcomes.
set -euo pipefail
build=${1:-build}
TAMSU_SQL_DIR=${TAMSU_SQL_DIR:-$(cd "$(dirname "$0")/.." && pwd)/sql} \
  "$build/bin/tamsu-crash-safety" --server "$build/bin/tamsu-server" --runs "${BENCH_CRASH_RUNS:-30}" \
  --residents "${BENCH_CRASH_RESIDENTS:-3000}"
