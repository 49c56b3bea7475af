#!/usr/bin/env bash
# GET /api/buildings/tree over a township of 30,000 households and 100,000
# residents (the embedded database): the whole township in one answer. The
# time of one call and the answer's size, then requests/s, p50 and p95 at 1
# and 4 keep-alive connections.
set -euo pipefail
build=${1:-build}
port=${BENCH_PORT:-18985}
secs=${BENCH_SECONDS:-5}
. "$(dirname "$0")/township.sh"

generate_township
echo "registry: $(sed 's/^[^:]*: //' "$dir/gen.out")"
start_township_server
url="$base/api/buildings/tree"

write_wrk_report

# The first call opens the pooled connection and reads the tables into the
# page cache.
curl -s -o /dev/null -H "$auth" "$url"
status=$(curl -s -o "$dir/answer.json" -w '%{http_code}' -H "$auth" "$url")
echo "GET /api/buildings/tree: HTTP $status, one call $(curl -s -o /dev/null -w '%{time_total}' -H "$auth" "$url") s," \
  "$(grep -o '"house_id"' "$dir/answer.json" | wc -l) houses, $(awk "BEGIN { printf \"%.1f\", $(stat -c %s "$dir/answer.json") / 1e6 }") MB"
for conns in 1 4; do
  echo "GET /api/buildings/tree, $conns connection(s):"
  wrk -t1 -c"$conns" -d"${secs}"s --timeout 30s -s "$dir/report.lua" -H "$auth" "$url" | tail -1
done
