#!/usr/bin/env bash
# The one-card register over a township of 30,000 households and 100,000
# residents (the embedded database): the sync from households the first time
# (a record for every living resident) and again when nothing is new; then,
# with the heads' accounts filled in (about 30,000 accounts in 正常), the
# list as the page loads it and as other callers page it, a search, the
# summary, the export of those 30,000 accounts, and the one-card page's first
# paint in the desktop client.
set -euo pipefail
build=${1:-build}
port=${BENCH_PORT:-18993}
secs=${BENCH_SECONDS:-5}
runs=${BENCH_RUNS:-5}
. "$(dirname "$0")/township.sh"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ms() { awk '{printf "%.1f\n", $1 * 1000}'; }

generate_township
echo "registry: $(sed 's/^[^:]*: //' "$dir/gen.out")"
start_township_server

t=$(curl -sf -H "$auth" -H 'Content-Type: application/json' -d '{}' -o "$dir/sync.json" -w '%{time_total}' \
  "$base/api/head-cards/sync-from-households")
echo "POST /api/head-cards/sync-from-households, first time: $(echo "$t" | ms) ms — $(cat "$dir/sync.json")"
times=$(for _ in $(seq 1 "$runs"); do
  curl -sf -H "$auth" -H 'Content-Type: application/json' -d '{}' -o "$dir/sync.json" -w '%{time_total}\n' \
    "$base/api/head-cards/sync-from-households"
done | ms)
echo "POST /api/head-cards/sync-from-households, nothing new: median $(echo "$times" | median) ms over $runs runs" \
  "— $(cat "$dir/sync.json")"

# The heads' accounts, as the clerks fill them in after the sync.
sqlite3 "$db" ".timeout 30000" "UPDATE head_onecards SET card_no = '6217' || printf('%012d', id), bank_account = '6217' || printf('%012d', id),
    status = '正常'
  WHERE resident_id IN (SELECT id FROM residents WHERE relation = '户主');"
accounts=$(sqlite3 "$db" "SELECT COUNT(*) FROM head_onecards WHERE status = '正常'")
echo "register: $(sqlite3 "$db" 'SELECT COUNT(*) FROM head_onecards') records, $accounts with an account (正常)"

write_wrk_report "$dir/report.lua"
# %E6%AD%A3%E5%B8%B8 is 正常, %E7%8E%8B is 王.
paths=(
  "/api/head-cards?q=&page_size=500&online=true"
  "/api/head-cards"
  "/api/head-cards?status=%E6%AD%A3%E5%B8%B8&page_size=500&online=true"
  "/api/head-cards?q=%E7%8E%8B&page_size=500&online=true"
  "/api/head-cards/summary"
)
for p in "${paths[@]}"; do curl -s -o /dev/null -H "$auth" "$base$p"; done
for p in "${paths[@]}"; do
  status=$(curl -s -o "$dir/answer.json" -w '%{http_code}' -H "$auth" "$base$p")
  total=$(grep -Eo '"total":[0-9]+' "$dir/answer.json" | head -1 | cut -d: -f2 || true)
  echo "GET $p: HTTP $status${total:+, total $total}"
  echo -n "  1 connection: "
  wrk -t1 -c1 -d"${secs}"s --timeout 30s -s "$dir/report.lua" -H "$auth" "$base$p" | tail -1
  echo -n "  8 connections: "
  wrk -t1 -c8 -d"${secs}"s --timeout 30s -s "$dir/report.lua" -H "$auth" "$base$p" | tail -1
done

times=$(for _ in $(seq 1 "$runs"); do
  curl -sf -H "$auth" -o "$dir/export.xlsx" -w '%{time_total}\n' \
    "$base/api/head-cards/export?status=%E6%AD%A3%E5%B8%B8&online=true"
done | ms)
echo "GET /api/head-cards/export ($accounts accounts): median $(echo "$times" | median) ms over $runs runs," \
  "$(awk "BEGIN { printf \"%.1f\", $(stat -c %s "$dir/export.xlsx") / 1e6 }") MB"

if [ -x "$build/bin/tamsu-head-cards-bench" ]; then
  QT_QPA_PLATFORM=offscreen "$build/bin/tamsu-head-cards-bench" "$base" "$pw"
fi
