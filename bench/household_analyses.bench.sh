#!/usr/bin/env bash
# The recycle bin and the analyses over a township of 30,000 households and
# 100,000 residents with the generator's slips (people recorded twice,
# households in the recycle bin): p50 and p95 of one request at a time for the
# recycle-bin list, the duplicate finder, the data check-up, the analytics
# screen and the population and special-group reports. Every call recomputes
# its answer. A route that does not answer 200 is still measured; its status
# is printed beside the figures.
set -euo pipefail
build=${1:-build}
port=${BENCH_PORT:-18994}
secs=${BENCH_SECONDS:-5}
. "$(dirname "$0")/township.sh"

generate_township
echo "registry: $(sed 's/^[^:]*: //' "$dir/gen.out")"
start_township_server

write_wrk_report

# What the answers found, so a run shows the township it measured.
curl -s -H "$auth" "$base/api/quality/duplicates" -o "$dir/dup.json"
curl -s -H "$auth" "$base/api/quality/checkup" -o "$dir/check.json"
curl -s -H "$auth" "$base/api/recycle" -o "$dir/bin.json"
echo "  duplicates: $(grep -Eo '"total_groups":[0-9]+' "$dir/dup.json") $(grep -Eo '"summary":\{[^}]*\}' "$dir/dup.json")"
echo "  check-up: $(grep -Eo '"(total|info_total|score)":[0-9]+' "$dir/check.json" | tr '\n' ' ')"
echo "  recycle bin: $(grep -Eo '"total":[0-9]+' "$dir/bin.json")"

for path in "/api/recycle" "/api/quality/duplicates" "/api/quality/checkup" "/api/screen" \
  "/api/reports/population" "/api/reports/population?period=quarter&group_by=grid" "/api/reports/special"; do
  url="$base$path"
  # The first call reads the tables into the page cache; the next ones are
  # what a user waits for.
  curl -s -o /dev/null -H "$auth" "$url"
  status=$(curl -s -o /dev/null -w '%{http_code}' -H "$auth" "$url")
  echo "GET $path (HTTP $status), one connection:"
  wrk -t1 -c1 -d"${secs}"s --timeout 30s -s "$dir/report.lua" -H "$auth" "$url" | tail -1
done
