#!/usr/bin/env bash
# The registry lists over a township of 30,000 households and 100,000
# residents: requests/s, p50 and p95 at 8 keep-alive connections for the
# resident list (default filters in pages of 20 and of 200, a name search, an
# age bound, one group, a deep page), the household list (also searched) and
# one household dossier. Two rounds: a quiet office, and a busy one where
# another program writes a resident every 0.2 s (straight into the file, so
# every kept count is out of date). Also the generator's time and the
# database size. A route that does not answer 200 is still measured; its
# status is printed beside the figures.
set -euo pipefail
build=${1:-build}
port=${BENCH_PORT:-18997}
secs=${BENCH_SECONDS:-5}
. "$(dirname "$0")/township.sh"

start=$(date +%s.%N)
generate_township
end=$(date +%s.%N)
echo "generator: $households households, $residents residents in $(awk "BEGIN { printf \"%.2f\", $end - $start }") s" \
  "(bcrypt of the admin password included); database $(awk "BEGIN { printf \"%.1f\", $(stat -c %s "$db") / 1e6 }") MB"
sed 's/^[^:]*: /  /' "$dir/gen.out"

# One group from the middle of the registry order, and a household of four
# living members with a deceased former member, so the dossier has every part.
group_id=$(sqlite3 "$db" "SELECT id FROM village_groups WHERE name = '7组' UNION ALL SELECT MIN(id) FROM village_groups LIMIT 1")
household_id=$(sqlite3 "$db" "SELECT h.id FROM households h
  WHERE (SELECT COUNT(*) FROM residents r WHERE r.household_id = h.id) = 4
    AND EXISTS (SELECT 1 FROM residents d WHERE d.last_household_id = h.id)
  ORDER BY ABS(h.id - (SELECT MAX(id) / 2 FROM households)) LIMIT 1")
household_id=${household_id:-1}

start_township_server

write_wrk_report "$dir/report.lua"

# %E7%8E%8B is 王, %E5%9C%A8%E4%B8%96 is 在世: the desktop client asks for
# pages of 200 living residents.
paths=(
  "/api/residents?page=1&page_size=20"
  "/api/residents?q=&page=1&page_size=200&online=true&life_status=%E5%9C%A8%E4%B8%96"
  "/api/residents?q=%E7%8E%8B"
  "/api/residents?age_min=60"
  "/api/residents?group_id=$group_id"
  "/api/residents?page=2000&page_size=20"
  "/api/households?page=1&page_size=20"
  "/api/households?q=%E7%8E%8B"
  "/api/households/$household_id/dossier"
)

# Warm-up: open the pooled connections and read the tables into the page cache.
for p in "${paths[@]}"; do curl -s -o /dev/null -H "$auth" "$base$p"; done
wrk -t1 -c8 -d2s -H "$auth" "$base${paths[0]}" >/dev/null

round() {
  for p in "${paths[@]}"; do
    status=$(curl -s -o "$dir/answer.json" -w '%{http_code}' -H "$auth" "$base$p")
    total=$(grep -Eo '"total":[0-9]+' "$dir/answer.json" | head -1 | cut -d: -f2 || true)
    echo "GET $p, 8 connections: HTTP $status${total:+, total $total}"
    wrk -t1 -c8 -d"${secs}"s --timeout 30s -s "$dir/report.lua" -H "$auth" "$base$p" | tail -1
  done
}

echo "-- quiet office"
round

# The busy office: one write every 0.2 s from another program.
max_id=$(sqlite3 "$db" "SELECT MAX(id) FROM residents")
(
  i=0
  while :; do
    i=$((i + 1))
    sqlite3 -cmd ".timeout 30000" "$db" \
      "UPDATE residents SET remark='改$i' WHERE id=$(( (i * 7919) % max_id + 1 ))" >/dev/null 2>&1
    sleep 0.2
  done
) &
writer=$!
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; kill $writer 2>/dev/null; wait 2>/dev/null || true; rm -rf "$dir"' EXIT
echo "-- busy office (a write every 0.2 s)"
round
kill $writer 2>/dev/null
