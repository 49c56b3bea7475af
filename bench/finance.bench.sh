#!/usr/bin/env bash
# The finance area at 100,000 cash-book entries and 50,000 claims: p50 and
# p95 of one request at a time (one keep-alive connection) for a page of the
# cash book with its running balances, the summary, a page of claims; the
# time of the CSV of the whole book and of combining 200 claims into one
# invoice; the unlock (one bcrypt check) alone, and the cash-book page while
# unlocks run without pause.
set -euo pipefail
build=${1:-build}
port=${BENCH_PORT:-18834}
secs=${BENCH_SECONDS:-5}
entries=${BENCH_LEDGER_ENTRIES:-100000}
claims=${BENCH_CLAIMS:-50000}
# A small registry: the finance area needs none.
BENCH_HOUSEHOLDS=${BENCH_HOUSEHOLDS:-200}
BENCH_RESIDENTS=${BENCH_RESIDENTS:-600}
. "$(dirname "$0")/township.sh"

generate_township
start_township_server   # its schema steps create the finance tables
pin=2468
json='Content-Type: application/json'
curl -sf -H "$auth" -H "$json" -d "{\"pin\":\"$pin\"}" "$base/api/portal/auth/set-pin" >/dev/null
unlock=$(curl -sf -H "$auth" -H "$json" -d "{\"pin\":\"$pin\"}" "$base/api/portal/auth/unlock" |
  sed -E 's/.*"unlock_token":"([^"]+)".*/\1/')
fin="X-Portal-Unlock: $unlock"

# The books, written straight into the file the server has open (it is idle):
# entries over ten years in order of entry, four in ten income; claims of two
# clerks (the administrator holds four in five) spread over the five stages.
sqlite3 "$db" >/dev/null <<SQL
PRAGMA busy_timeout=30000;
INSERT INTO users (username, password_hash, display_name, role, status, is_reimburse_clerk)
  VALUES ('clerk2', 'x', '报账员二', 'staff', 1, 1);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < $entries)
INSERT INTO ledger_records (type, category, amount, record_date, note, created_by, created_at, updated_at)
SELECT CASE WHEN (i * 7) % 10 < 4 THEN 'income' ELSE 'expense' END, '',
       ((i * 7919) % 5000000 + 1) / 100.0,
       date('2015-01-01', '+' || (i * 3650 / $entries) || ' days'),
       '第' || i || '笔 ' || CASE i % 5 WHEN 0 THEN '水电费' WHEN 1 THEN '办公用品' WHEN 2 THEN '租金收入'
                                        WHEN 3 THEN '差旅补助' ELSE '集体分红' END,
       1, datetime('now', 'localtime'), datetime('now', 'localtime')
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < $claims),
s(i, stage, st, d) AS (
  SELECT i, (i / 5) % 5,
         CASE (i / 5) % 5 WHEN 0 THEN 'pending' WHEN 1 THEN 'invoiced' WHEN 2 THEN 'counted'
                          WHEN 3 THEN 'claimed' ELSE 'paid' END,
         date('2020-01-01', '+' || (i * 1800 / $claims) || ' days')
  FROM n)
INSERT INTO reimburse_records (created_by, status, occur_date, category, amount, summary, note, is_bundle,
  registered_at, invoiced_at, counted_at, claimed_at, paid_at, created_at, updated_at)
SELECT CASE WHEN i % 5 = 0 THEN (SELECT id FROM users WHERE username = 'clerk2') ELSE 1 END, st, d,
       CASE i % 4 WHEN 0 THEN '办公费' WHEN 1 THEN '差旅费' WHEN 2 THEN '材料费' ELSE '会议费' END,
       ((i * 104729) % 300000 + 100) / 100.0, '事由 ' || i, '', 0, d,
       CASE WHEN stage >= 1 THEN d END, CASE WHEN stage >= 2 THEN d END,
       CASE WHEN stage >= 3 THEN d END, CASE WHEN stage >= 4 THEN d END,
       datetime('now', 'localtime'), datetime('now', 'localtime')
FROM s;
INSERT OR IGNORE INTO reimburse_categories (name) VALUES ('办公费'), ('差旅费'), ('材料费'), ('会议费');
ANALYZE;
SQL
echo "books: $(sqlite3 "$db" "SELECT (SELECT COUNT(*) FROM ledger_records) || ' cash-book entries, ' ||
  (SELECT COUNT(*) FROM reimburse_records) || ' claims (' ||
  (SELECT COUNT(*) FROM reimburse_records WHERE created_by = 1 AND status = 'pending') || ' pending of the administrator)'")"

write_wrk_report

# Combining 200 pending claims, ten times over fresh claims: the invoiced
# stage then also lists combined invoices with their details.
sqlite3 "$db" "SELECT id FROM reimburse_records WHERE created_by = 1 AND status = 'pending' ORDER BY id LIMIT 2000" \
  >"$dir/pending.txt"
times=()
for k in $(seq 0 9); do
  ids=$(sed -n "$((k * 200 + 1)),$((k * 200 + 200))p" "$dir/pending.txt" | paste -sd,)
  t=$(curl -s -o "$dir/bundle.json" -w '%{time_total}' -H "$auth" -H "$fin" -H "$json" \
    -d "{\"ids\":[$ids],\"bundle_category\":\"办公费\"}" "$base/api/portal/reimburse/bundle")
  grep -q '"id"' "$dir/bundle.json" || { echo "bundle failed: $(cat "$dir/bundle.json")"; exit 1; }
  times+=("$t")
done
echo "POST /api/portal/reimburse/bundle (200 claims), 10 times: $(printf '%s\n' "${times[@]}" | sort -n |
  awk '{a[NR]=$1*1000} END {printf "median %.1f ms, slowest %.1f ms", (a[5]+a[6])/2, a[NR]}')"

paths=(
  "/api/portal/ledger/records?page=1&page_size=50"
  "/api/portal/ledger/records?page=1000&page_size=50"
  "/api/portal/ledger/records?month=2020-05"
  "/api/portal/ledger/summary?month=2020-05&type=expense&q=%E6%B0%B4%E7%94%B5"
  "/api/portal/reimburse/records?status=pending&page=1&page_size=50"
  "/api/portal/reimburse/records?status=invoiced&page=1&page_size=50"
  "/api/portal/reimburse/summary"
)
for p in "${paths[@]}"; do curl -s -o /dev/null -H "$auth" -H "$fin" "$base$p"; done
for p in "${paths[@]}"; do
  status=$(curl -s -o "$dir/answer.json" -w '%{http_code}' -H "$auth" -H "$fin" "$base$p")
  echo "GET $p: HTTP $status, $(stat -c %s "$dir/answer.json") bytes"
  wrk -t1 -c1 -d"${secs}"s --timeout 30s -s "$dir/report.lua" -H "$auth" -H "$fin" "$base$p" | tail -1
done

csv=()
for k in 1 2 3; do
  csv+=("$(curl -s -o "$dir/ledger.csv" -w '%{time_total}' -H "$auth" -H "$fin" "$base/api/portal/ledger/export.csv")")
done
echo "GET /api/portal/ledger/export.csv (whole book, $(($(wc -l <"$dir/ledger.csv") - 1)) rows," \
  "$(stat -c %s "$dir/ledger.csv") bytes): $(printf '%s\n' "${csv[@]}" | sort -n | awk '{a[NR]=$1*1000} END {printf "median %.0f ms, slowest %.0f ms", a[2], a[3]}')"

echo "POST /api/portal/auth/unlock, one at a time:"
cat >"$dir/unlock.lua" <<LUA
wrk.method = "POST"
wrk.body = '{"pin":"$pin"}'
wrk.headers["Content-Type"] = "application/json"
LUA
cat "$dir/report.lua" >>"$dir/unlock.lua"
wrk -t1 -c1 -d"${secs}"s --timeout 30s -s "$dir/unlock.lua" -H "$auth" "$base/api/portal/auth/unlock" | tail -1
page="$base/api/portal/ledger/records?page=1&page_size=50"
echo "GET the cash-book page, 4 connections, alone:"
wrk -t1 -c4 -d"${secs}"s --timeout 30s -s "$dir/report.lua" -H "$auth" -H "$fin" "$page" | tail -1
echo "GET the cash-book page, 4 connections, while 4 unlocks run without pause:"
wrk -t1 -c4 -d"$((secs + 2))"s --timeout 30s -s "$dir/unlock.lua" -H "$auth" "$base/api/portal/auth/unlock" \
  >"$dir/unlock.out" &
load=$!
sleep 1
wrk -t1 -c4 -d"${secs}"s --timeout 30s -s "$dir/report.lua" -H "$auth" -H "$fin" "$page" | tail -1
wait $load || true
echo "  unlocks alongside: $(tail -1 "$dir/unlock.out" | sed 's/^ *//')"
