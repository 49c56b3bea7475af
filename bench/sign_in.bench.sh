#!/usr/bin/env bash
# GET /api/me at 8 keep-alive connections, alone and while four sign-ins run
# without pause (each costs two bcrypt checks): requests/s and p50/p99.
set -euo pipefail
build=${1:-build}
dir=$(mktemp -d)
port=${BENCH_PORT:-18998}
secs=${BENCH_SECONDS:-8}
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$dir"' EXIT
TAMSU_DB_MODE=sqlite TAMSU_SQLITE_PATH=$dir/tamsu.db TAMSU_INITIAL_ADMIN_PASSWORD=bench-admin-pw \
  "$build/bin/tamsu-server" --host 127.0.0.1 --port "$port" >"$dir/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do curl -sf "http://127.0.0.1:$port/api/health" >/dev/null && break; sleep 0.1; done
login='{"username":"admin","password":"bench-admin-pw"}'
token=$(curl -sf -H 'Content-Type: application/json' -d "$login" "http://127.0.0.1:$port/api/login" |
  sed -E 's/.*"token":"([^"]+)".*/\1/')
cat > "$dir/login.lua" <<LUA
wrk.method = "POST"
wrk.body = '$login'
wrk.headers["Content-Type"] = "application/json"
LUA
me="http://127.0.0.1:$port/api/me"
wrk -t1 -c8 -d2s -H "Authorization: Bearer $token" "$me" >/dev/null
echo "GET /api/me, 8 connections, alone:"
wrk -t1 -c8 -d"${secs}"s -s "$(dirname "$0")/wrk_report.lua" -H "Authorization: Bearer $token" "$me" | tail -1
echo "GET /api/me, 8 connections, with 4 sign-ins running:"
wrk -t1 -c4 -d"$((secs + 2))"s --timeout 30s -s "$dir/login.lua" "http://127.0.0.1:$port/api/login" >"$dir/login.out" &
pids+=($!)
sleep 1
wrk -t1 -c8 -d"${secs}"s -s "$(dirname "$0")/wrk_report.lua" -H "Authorization: Bearer $token" "$me" | tail -1
wait "${pids[-1]}" || true
echo "  sign-ins completed: $(grep -Eo '[0-9]+ requests in' "$dir/login.out" | cut -d' ' -f1) in $((secs + 2)) s"
