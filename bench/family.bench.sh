#!/usr/bin/env bash
# The family features over a township of 30,000 households and 100,000
# residents with their family links: requests/s, p50 and p95 at 8 keep-alive
# connections for the family view (500 residents in turn, heads and members
# of households of every size), and for the head-change preview and the split
# preview of a household of 12 living members (three generations, linked by
# the household suggestions and by hand). A route that does not answer 200 is
# still measured; its status is printed beside the figures.
set -euo pipefail
build=${1:-build}
port=${BENCH_PORT:-18996}
secs=${BENCH_SECONDS:-5}
. "$(dirname "$0")/township.sh"

generate_township
sed 's/^[^:]*: /  /' "$dir/gen.out"

# The twelve: head, wife, the head's parents, three sons with two wives, and
# three grandchildren, in a household of a group from the middle.
group_id=$(sqlite3 "$db" "SELECT id FROM village_groups ORDER BY id LIMIT 1 OFFSET 6")
hid=$(sqlite3 "$db" "INSERT INTO households (household_no, head_name, group_id) VALUES ('BENCH-12', '张大山', $group_id);
  SELECT last_insert_rowid();")
member() { # name gender relation
  sqlite3 "$db" "INSERT INTO residents (household_id, name, gender, relation, life_status)
    VALUES ($hid, '$1', '$2', '$3', '在世'); SELECT last_insert_rowid();"
}
head=$(member 张大山 男 户主)
member 李秀英 女 妻 >/dev/null
member 张老汉 男 父亲 >/dev/null
member 王阿婆 女 母亲 >/dev/null
son=$(member 张一 男 长子)
wife=$(member 刘一 女 儿媳)
member 张二 男 次子 >/dev/null
member 陈二 女 儿媳 >/dev/null
member 张三 男 三子 >/dev/null
g1=$(member 张小一 男 孙子)
g2=$(member 张小二 女 孙女)
g3=$(member 张小三 男 孙子)
# What the relations to the head cannot say: whose wife and children they are.
sqlite3 "$db" "INSERT INTO resident_links (household_id, resident_id, related_id, relation, remark) VALUES
  ($hid, $son, $wife, '妻', ''), ($hid, $wife, $son, '夫', ''),
  ($hid, $son, $g1, '子', ''), ($hid, $g1, $son, '父', ''),
  ($hid, $son, $g2, '女', ''), ($hid, $g2, $son, '父', ''),
  ($hid, $son, $g3, '子', ''), ($hid, $g3, $son, '父', '')"

# 500 living residents spread over the registry for the family view.
sqlite3 "$db" "SELECT id FROM residents WHERE household_id IS NOT NULL AND deleted_at IS NULL
  AND (life_status IS NULL OR life_status IN ('', '在世')) AND id % 197 = 0 LIMIT 500" >"$dir/rids"

start_township_server
curl -s -o "$dir/applied.json" -w "suggestions applied: HTTP %{http_code}\n" -X POST -H "$auth" -H "Content-Type: application/json" -d "{}" \
  "$base/api/households/$hid/family-links/suggest-from-relations?apply=true"
echo "household #$hid: 12 living members, $(sqlite3 "$db" "SELECT COUNT(*) FROM resident_links WHERE household_id=$hid") links"

write_wrk_report "$dir/report.lua"
# The family view of one resident after another.
{
  echo "ids = {$(paste -sd, "$dir/rids")}"
  cat <<'LUA'
counter = 0
request = function()
  counter = counter + 1
  return wrk.format("GET", "/api/residents/" .. ids[(counter % #ids) + 1] .. "/family")
end
LUA
  cat "$dir/report.lua"
} > "$dir/family.lua"

for p in "/api/residents/$head/family" "/api/households/$hid/change-head-preview?new_head_id=$son" \
  "/api/households/$hid/split-preview?new_head_id=$son"; do
  curl -s -o /dev/null -H "$auth" "$base$p"
done
wrk -t1 -c8 -d2s -s "$dir/family.lua" -H "$auth" "$base/" >/dev/null

measure() { # label path [script]
  local status
  status=$(curl -s -o /dev/null -w '%{http_code}' -H "$auth" "$base$2")
  echo "$1, 8 connections: HTTP $status"
  wrk -t1 -c8 -d"${secs}"s --timeout 30s -s "${3:-$dir/report.lua}" -H "$auth" "$base$2" | tail -1
}
measure "GET /api/residents/{rid}/family over $(wc -l <"$dir/rids") residents" "/api/residents/$head/family" \
  "$dir/family.lua"
measure "GET /api/residents/$head/family (the head of the twelve)" "/api/residents/$head/family"
measure "GET change-head-preview of the twelve" "/api/households/$hid/change-head-preview?new_head_id=$son"
measure "GET split-preview of the twelve" "/api/households/$hid/split-preview?new_head_id=$son"
