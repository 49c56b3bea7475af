#!/usr/bin/env bash
# GET /api/stats over a township of 30,000 households and 100,000 residents
# (the embedded database): the time of one call, then requests/s, p50 and p95
# at 1 and 8 keep-alive connections. Every call recomputes every figure.
set -euo pipefail
build=${1:-build}
dir=$(mktemp -d)
port=${BENCH_PORT:-18996}
secs=${BENCH_SECONDS:-5}
households=${BENCH_HOUSEHOLDS:-30000}
residents=${BENCH_RESIDENTS:-100000}
pw=bench-admin-pw
pid=
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; wait 2>/dev/null || true; rm -rf "$dir"' EXIT
db=$dir/tamsu.db

"$build/bin/tamsu-gen-registry" "$db" --households "$households" --residents "$residents" --admin-password "$pw" \
  >"$dir/gen.out"
echo "registry: $(sed 's/^[^:]*: //' "$dir/gen.out")"

TAMSU_DB_MODE=sqlite TAMSU_SQLITE_PATH=$db TAMSU_INITIAL_ADMIN_PASSWORD=$pw \
  "$build/bin/tamsu-server" --host 127.0.0.1 --port "$port" >"$dir/server.log" 2>&1 &
pid=$!
base="http://127.0.0.1:$port"
for _ in $(seq 1 100); do curl -sf "$base/api/health" >/dev/null && break; sleep 0.1; done
token=$(curl -sf -H 'Content-Type: application/json' -d "{\"username\":\"admin\",\"password\":\"$pw\"}" \
  "$base/api/login" | sed -E 's/.*"token":"([^"]+)".*/\1/')
auth="Authorization: Bearer $token"
url="$base/api/stats"

cat > "$dir/report.lua" <<'LUA'
done = function(summary, latency, requests)
  io.write(string.format("  requests/s %.1f   p50 %.1f ms   p95 %.1f ms   non-2xx %d   errors %d\n",
    summary.requests / (summary.duration / 1e6), latency:percentile(50) / 1000,
    latency:percentile(95) / 1000, summary.errors.status, summary.errors.connect + summary.errors.read +
    summary.errors.write + summary.errors.timeout))
end
LUA

# The first call opens the pooled connection and reads the tables into the
# page cache; the next ones are what a user waits for.
curl -s -o /dev/null -H "$auth" "$url"
status=$(curl -s -o "$dir/answer.json" -w '%{http_code}' -H "$auth" "$url")
echo "GET /api/stats: HTTP $status, one call $(curl -s -o /dev/null -w '%{time_total}' -H "$auth" "$url") s"
grep -Eo '"(residents|households|age_unknown|deceased|elderly_80)":[0-9]+' "$dir/answer.json" | tr '\n' ' ' |
  sed 's/^/  /'
echo
for conns in 1 8; do
  echo "GET /api/stats, $conns connection(s):"
  wrk -t1 -c"$conns" -d"${secs}"s --timeout 30s -s "$dir/report.lua" -H "$auth" "$url" | tail -1
done
