#!/usr/bin/env bash
# GET /api/stats over a township of 30,000 households and 100,000 residents
# (the embedded database): the time of one call, then requests/s, p50 and p95
# at 1 and 8 keep-alive connections. Every call recomputes every figure.
set -euo pipefail
build=${1:-build}
port=${BENCH_PORT:-18996}
secs=${BENCH_SECONDS:-5}
. "$(dirname "$0")/township.sh"

generate_township
echo "registry: $(sed 's/^[^:]*: //' "$dir/gen.out")"
start_township_server
url="$base/api/stats"

write_report_lua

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
