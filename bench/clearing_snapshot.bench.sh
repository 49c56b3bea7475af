#!/usr/bin/env bash
# The administration figures at township size (30,000 households, 100,000
# residents, 200,000 operation-log entries, an upload folder of 2,000 files;
# the embedded database): clearing the database with a full encrypted backup
# first (200,000 key-derivation rounds included), the offline snapshot for an
# administrator and for a read-only account, its verification, and the first
# page of the operation log as its tab asks for it and as the tab shows it. Each figure is taken
# BENCH_REPEAT times (3 unless said otherwise); each clearing starts from the
# same township again.
set -euo pipefail
build=${1:-build}
port=${BENCH_PORT:-18977}
repeat=${BENCH_REPEAT:-3}
. "$(dirname "$0")/township.sh"
json='Content-Type: application/json'

generate_township
echo "registry: $(sed 's/^[^:]*: //' "$dir/gen.out")"
sqlite3 "$db" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<200000)
  INSERT INTO op_logs (user_id, action, target_type, target_id, detail, created_at)
  SELECT 1, CASE i % 4 WHEN 0 THEN 'login' WHEN 1 THEN 'create' WHEN 2 THEN 'update' ELSE 'export' END,
         'resident', i, 'detail ' || i, datetime('2025-01-01', '+' || (i / 10) || ' minutes') FROM n;"
cp "$db" "$dir/pristine.db"
export TAMSU_BACKUP_DIR=$dir/backups TAMSU_UPLOAD_DIR=$dir/uploads

fill_uploads() {
  rm -rf "$dir"/uploads*
  for g in $(seq 1 20); do
    mkdir -p "$dir/uploads/attachments/$g"
    for f in $(seq 1 100); do printf 'file %s %s' "$g" "$f" >"$dir/uploads/attachments/$g/$f.pdf"; done
  done
}

stop_server() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
}

start_township_server
viewer_pw=bench-viewer-pw
curl -sf -H "$auth" -H "$json" -d "{\"username\":\"viewer\",\"password\":\"$viewer_pw\",\"role\":\"viewer\"}" \
  "$base/api/users" >/dev/null
viewer_token=$(curl -sf -H "$json" -d "{\"username\":\"viewer\",\"password\":\"$viewer_pw\"}" "$base/api/login" |
  sed -E 's/.*"token":"([^"]+)".*/\1/')

for i in $(seq 1 "$repeat"); do
  t=$(curl -s -o "$dir/snap.json" -w '%{time_total}' -H "$auth" "$base/api/sync/offline")
  echo "GET /api/sync/offline (administrator): $t s, $(stat -c %s "$dir/snap.json") bytes"
done
for i in $(seq 1 "$repeat"); do
  t=$(curl -s -o "$dir/snap_viewer.json" -w '%{time_total}' -H "Authorization: Bearer $viewer_token" \
    "$base/api/sync/offline")
  echo "GET /api/sync/offline (read-only, masked): $t s"
done
for i in $(seq 1 "$repeat"); do
  t=$(curl -s -o "$dir/verified.json" -w '%{time_total}' -H "$auth" -H "$json" --data-binary "@$dir/snap.json" \
    "$base/api/sync/offline/verify")
  echo "POST /api/sync/offline/verify: $t s, $(grep -Eo '"genuine":(true|false)' "$dir/verified.json")"
done
for i in $(seq 1 "$repeat"); do
  t=$(curl -s -o "$dir/logs.json" -w '%{time_total}' -H "$auth" \
    "$base/api/op_logs?page=1&page_size=100")
  echo "GET /api/op_logs first page of 100: $t s, $(grep -Eo '"total":[0-9]+' "$dir/logs.json")"
done
for i in $(seq 1 "$repeat"); do
  t=$(curl -s -o "$dir/logs.json" -w '%{time_total}' -H "$auth" \
    "$base/api/op_logs?page=1&page_size=100&action=update&q=detail%201")
  echo "GET /api/op_logs first page, an action and a search: $t s, $(grep -Eo '"total":[0-9]+' "$dir/logs.json")"
done

QT_QPA_PLATFORM=offscreen "$build/bin/tamsu-op-log-tab-bench" "$base" "$pw"

for i in $(seq 1 "$repeat"); do
  stop_server
  cp "$dir/pristine.db" "$db"
  rm -f "$db-wal" "$db-shm"
  fill_uploads
  start_township_server
  t=$(curl -s -o "$dir/cleared.json" -w '%{time_total}' -H "$auth" -H "$json" \
    -d '{"confirm_text":"清空数据库","backup_first":true,"password":"bench-backup-pw"}' \
    "$base/api/security/clear-database")
  name=$(sed -E 's/.*"backup_name":"([^"]+)".*/\1/' "$dir/cleared.json")
  echo "POST /api/security/clear-database with a backup first: $t s," \
    "backup $(stat -c %s "$dir/backups/$name") bytes," \
    "$(grep -Eo '"residents":[0-9]+' "$dir/cleared.json" | head -1)," \
    "$(grep -Eo '"upload_files_removed":[0-9]+' "$dir/cleared.json")"
done
