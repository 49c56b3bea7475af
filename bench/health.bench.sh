#!/usr/bin/env bash
# GET /api/health over loopback with keep-alive connections: requests/s and
# latency percentiles at 16 and 64 connections (wrk, 2 threads).
set -euo pipefail
build=${1:-build}
dir=$(mktemp -d)
port=${BENCH_PORT:-18999}
trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true; rm -rf "$dir"' EXIT
TAMSU_DB_MODE=sqlite TAMSU_SQLITE_PATH=$dir/tamsu.db "$build/bin/tamsu-server" --host 127.0.0.1 --port "$port" >"$dir/server.log" 2>&1 &
pid=$!
for _ in $(seq 1 100); do curl -sf "http://127.0.0.1:$port/api/health" >/dev/null && break; sleep 0.1; done
# Warm-up: the first seconds open the pooled database connections.
wrk -t2 -c64 -d2s "http://127.0.0.1:$port/api/health" >/dev/null
for c in 16 64; do
  echo "GET /api/health, $c connections:"
  wrk -t2 -c"$c" -d"${BENCH_SECONDS:-5}"s -s "$(dirname "$0")/wrk_report.lua" "http://127.0.0.1:$port/api/health" | tail -1
done
