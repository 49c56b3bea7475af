#!/usr/bin/env bash
# The office's start page and figures over a township of 30,000 households
# and 100,000 residents with its grids, disputes, notices and two years of
# visits: p50 and p95 of one request at a time (one keep-alive connection)
# for the dashboard, the workbench and the to-dos, and for the grid and
# dispute lists beside them. Every call recomputes its figures. Run it more
# than once on a shared machine: the figures are noisy.
set -euo pipefail
build=${1:-build}
port=${BENCH_PORT:-18826}
secs=${BENCH_SECONDS:-5}
. "$(dirname "$0")/township.sh"

generate_township
echo "registry: $(sed 's/^[^:]*: //' "$dir/gen.out")"
echo "office: $(sqlite3 "$db" "SELECT (SELECT COUNT(*) FROM grids) || ' grids, ' || (SELECT COUNT(*) FROM grid_staff) ||
  ' grid workers, ' || (SELECT COUNT(*) FROM visit_records) || ' visits, ' || (SELECT COUNT(*) FROM disputes) ||
  ' disputes, ' || (SELECT COUNT(*) FROM notices) || ' notices, ' || (SELECT COUNT(*) FROM change_logs) || ' moves'")"
start_township_server

write_wrk_report

paths=(
  "/api/dashboard"
  "/api/workbench"
  "/api/todos"
  "/api/grids"
  "/api/disputes?page=1&page_size=50"
)

# Warm-up: the pooled connection and the tables in the page cache.
for p in "${paths[@]}"; do curl -s -o /dev/null -H "$auth" "$base$p"; done

for p in "${paths[@]}"; do
  status=$(curl -s -o "$dir/answer.json" -w '%{http_code}' -H "$auth" "$base$p")
  bytes=$(stat -c %s "$dir/answer.json")
  echo "GET $p: HTTP $status, $bytes bytes, one call $(curl -s -o /dev/null -w '%{time_total}' -H "$auth" "$base$p") s"
  wrk -t1 -c1 -d"${secs}"s --timeout 30s -s "$dir/report.lua" -H "$auth" "$base$p" | tail -1
done
curl -s -H "$auth" "$base/api/dashboard" | grep -Eo '"totals":\{[^}]*\}' | sed 's/^/dashboard /'
