#!/usr/bin/env bash
# The benefit history and the comparison import over a township of 30,000
# households and 100,000 residents (the embedded database): the benefit list's
# first page, one resident's history, the comparison of a 5,000-row residents
# workbook and its replacement (each on a fresh copy of the township).
set -euo pipefail
build=${1:-build}
port=${BENCH_PORT:-18995}
runs=${BENCH_RUNS:-5}
. "$(dirname "$0")/township.sh"

if ! command -v libreoffice >/dev/null 2>&1 || ! command -v sqlite3 >/dev/null 2>&1; then
  echo "benefits: skipped (libreoffice and sqlite3 are needed to write the workbook)"
  exit 0
fi

generate_township
echo "registry: $(sed 's/^[^:]*: //' "$dir/gen.out")"

# 5,000 residents as the registry holds them, in the template's columns, every
# tenth with another mobile number; identity, household and mobile numbers
# typed as text, as a clerk's workbook has them.
{
  echo "村民小组,户号,姓名,与户主关系,身份证号,性别,出生日期,手机号,民族,学历,身份信息,务工信息,在世状态,去世日期,去世原因,户籍户ID,备注"
  sqlite3 -csv "$db" "SELECT g.name, h.household_no, r.name, r.relation, r.id_card, r.gender, r.birth_date,
      CASE WHEN r.id % 10 = 0 THEN '13900000000' ELSE r.phone END, r.ethnicity, r.education, r.identity_info,
      r.work_info, r.life_status, r.death_date, r.death_cause, '', r.remark
    FROM residents r LEFT JOIN households h ON h.id = r.household_id LEFT JOIN village_groups g ON g.id = h.group_id
    WHERE r.deleted_at IS NULL ORDER BY r.id LIMIT 5000"
} >"$dir/residents.csv"
(cd "$dir" && libreoffice --headless --infilter='CSV:44,34,76,1,2/2/5/2/8/2' --convert-to xlsx residents.csv \
  >/dev/null 2>&1)
cp "$db" "$dir/township.db"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ms() { awk '{printf "%.1f\n", $1 * 1000}'; }
stop_server() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; pid=; }

start_township_server
t=$(curl -sf -H "$auth" -H 'Content-Type: application/json' -d '{}' -o "$dir/backfill.json" -w '%{time_total}' "$base/api/benefits/backfill")
echo "POST /api/benefits/backfill: $(echo "$t" | ms) ms — $(cat "$dir/backfill.json"), $(sqlite3 "$db" \
  'SELECT COUNT(*) FROM resident_benefits') records in all"

curl -sf -H "$auth" -o /dev/null "$base/api/benefits"  # warm-up
times=$(for _ in $(seq 1 $((runs * 4))); do
  curl -sf -H "$auth" -o /dev/null -w '%{time_total}\n' "$base/api/benefits"
done | ms)
echo "GET /api/benefits (page 1 of 50): median $(echo "$times" | median) ms over $((runs * 4)) runs"

rid=$(sqlite3 "$db" "SELECT resident_id FROM resident_benefits r JOIN residents p ON p.id = r.resident_id
  WHERE p.household_id IN (SELECT household_id FROM dibao_households) GROUP BY resident_id
  ORDER BY COUNT(*) DESC LIMIT 1")
n=$(curl -sf -H "$auth" "$base/api/residents/$rid/benefits" | sed -E 's/.*"total":([0-9]+).*/\1/')
times=$(for _ in $(seq 1 $((runs * 4))); do
  curl -sf -H "$auth" -o /dev/null -w '%{time_total}\n' "$base/api/residents/$rid/benefits"
done | ms)
echo "GET /api/residents/{rid}/benefits ($n records): median $(echo "$times" | median) ms over $((runs * 4)) runs"

times=$(for _ in $(seq 1 "$runs"); do
  curl -sf -H "$auth" -F "file=@$dir/residents.xlsx" -o "$dir/compare.json" -w '%{time_total}\n' \
    "$base/api/import/compare/residents"
done | ms)
counts=$(for k in file_rows db_rows added changed removed unchanged; do
  grep -o "\"$k\":[0-9]*" "$dir/compare.json" | head -1
done | tr '\n' ' ')
echo "POST /api/import/compare/residents (5,000 rows): median $(echo "$times" | median) ms over $runs runs — $counts"

times=
for _ in $(seq 1 3); do
  stop_server
  rm -f "$db-wal" "$db-shm"
  cp "$dir/township.db" "$db"
  start_township_server
  t=$(curl -sf -H "$auth" -F "file=@$dir/residents.xlsx" -o "$dir/replace.json" -w '%{time_total}' \
    "$base/api/import/replace/residents")
  times+="$(echo "$t" | ms)"$'\n'
done
echo "POST /api/import/replace/residents (5,000 rows over 100,000): median $(echo -n "$times" | median) ms over 3 runs — \
$(grep -o '"created":[0-9]*,"deleted":[0-9]*,"errors":\[[^]]*\]' "$dir/replace.json")"
