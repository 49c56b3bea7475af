#!/usr/bin/env bash
# The farm subsidy roll over a township of 30,000 households (the embedded
# database), whose generator gives 20,000 plots and 60,000 planting rows:
# the import of a season's 5,000-household land list as CSV and as a
# workbook (half the households on the roll already, half new), p50 and p95
# of the plot list at its 800 rows, the dashboard and each summary, one
# request at a time, and each export. Every import of a run is timed after
# the previous one, so the later ones update all 5,000 households. Then the
# desktop client's farm page (offscreen): 800 plots on screen after "查询"
# and the longest event-loop stall meanwhile. Run it
# more than once on a shared machine: the figures are noisy.
set -euo pipefail
build=${1:-build}
port=${BENCH_PORT:-18838}
secs=${BENCH_SECONDS:-5}
runs=${BENCH_RUNS:-3}
. "$(dirname "$0")/township.sh"

generate_township
echo "registry: $(sed 's/^[^:]*: //' "$dir/gen.out")"
echo "farm: $(sqlite3 "$db" "SELECT (SELECT COUNT(*) FROM farm_plots) || ' plots, ' ||
  (SELECT COUNT(*) FROM farm_plantings) || ' planting rows, ' ||
  (SELECT COUNT(DISTINCT planter_name) FROM farm_plantings) || ' planters'")"
"$build/bin/tamsu-bench-farm-files" "$db" "$dir/land.csv" "$dir/land.xlsx" 5000 >/dev/null
start_township_server
write_wrk_report

ms() { awk -v t="$1" 'BEGIN {printf "%.0f", t * 1000}'; }

# The answer's message and the time of one import.
import_once() {
  local file=$1 t
  t=$(curl -sf -H "$auth" -F "file=@$file" -o "$dir/import.json" -w '%{time_total}' "$base/api/farm/import")
  echo "$(ms "$t") ms — $(grep -o '"msg":"[^"]*"' "$dir/import.json")"
}
for i in $(seq 1 "$runs"); do
  echo "POST /api/farm/import land.csv (5,000 households, run $i): $(import_once "$dir/land.csv")"
  echo "POST /api/farm/import land.xlsx (5,000 households, run $i): $(import_once "$dir/land.xlsx")"
done

# Every plot with an identity number matches: the list stops at 800.
list="/api/farm/plots?q=4301"
echo "GET $list: $(curl -s -H "$auth" "$base$list" | grep -o '"planter_count"' | wc -l) plots in the answer"
paths=(
  "$list"
  "/api/farm/plots"
  "/api/farm/dashboard"
  "/api/farm/summary/village-group"
  "/api/farm/summary/planters"
  "/api/farm-subsidies/summary"
)
for p in "${paths[@]}"; do curl -s -o /dev/null -H "$auth" "$base$p"; done  # warm-up
for p in "${paths[@]}"; do
  echo "GET $p: $(curl -s -o /dev/null -w '%{size_download}' -H "$auth" "$base$p") bytes"
  wrk -t1 -c1 -d"${secs}"s --timeout 30s -s "$dir/report.lua" -H "$auth" "$base$p" | tail -1
done

# The exports: every detail row, one village, and the older route's one group.
village=$(printf '东山村' | jq -sRr @uri 2>/dev/null || echo '%E4%B8%9C%E5%B1%B1%E6%9D%91')
for p in "/api/farm/export?scope=all" "/api/farm/export?village=$village" \
  "/api/farm-subsidies/export?group_name=1%E7%BB%84"; do
  for i in $(seq 1 "$runs"); do
    t=$(curl -sf -H "$auth" -o "$dir/export.xlsx" -w '%{time_total}' "$base$p")
    echo "GET $p (run $i): $(ms "$t") ms, $(stat -c %s "$dir/export.xlsx") bytes"
  done
done

# The client last: the imports above changed the land of 5,000 plots only.
QT_QPA_PLATFORM=offscreen "$build/bin/tamsu-farm-client-bench" "$base" "$pw"
