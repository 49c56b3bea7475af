#!/usr/bin/env bash
# The HTTP frame: GET /api/me at 64 keep-alive connections (wrk, 4 threads,
# requests/s and latency percentiles, three runs since the machine is shared),
# then the service's memory under three unauthenticated 256 MiB bodies.
set -euo pipefail
build=${1:-build}
dir=$(mktemp -d)
port=${BENCH_PORT:-18996}
secs=${BENCH_SECONDS:-5}
pid=
trap 'if [ -n "$pid" ]; then kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true; fi; rm -rf "$dir"' EXIT
TAMSU_DB_MODE=sqlite TAMSU_SQLITE_PATH=$dir/tamsu.db TAMSU_INITIAL_ADMIN_PASSWORD=bench-admin-pw \
  "$build/bin/tamsu-server" --host 127.0.0.1 --port "$port" >"$dir/server.log" 2>&1 &
pid=$!
for _ in $(seq 1 100); do curl -sf "http://127.0.0.1:$port/api/health" >/dev/null && break; sleep 0.1; done
token=$(curl -sf -H 'Content-Type: application/json' -d '{"username":"admin","password":"bench-admin-pw"}' \
  "http://127.0.0.1:$port/api/login" | sed -E 's/.*"token":"([^"]+)".*/\1/')
me="http://127.0.0.1:$port/api/me"
wrk -t4 -c64 -d2s -H "Authorization: Bearer $token" "$me" >/dev/null
echo "GET /api/me, 64 connections:"
for _ in 1 2 3; do
  wrk -t4 -c64 -d"${secs}"s -s "$(dirname "$0")/wrk_report.lua" -H "Authorization: Bearer $token" "$me" | tail -1
done
kill $pid; wait $pid 2>/dev/null || true; pid=
echo "Three unauthenticated 256 MiB bodies at once, then a gzip body inflating to 256 MiB:"
"$build/bin/tamsu-bench-body-flood" "$build/bin/tamsu-server" "$port"
