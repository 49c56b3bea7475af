#!/usr/bin/env bash
# Backups of a township of 30,000 households and 100,000 residents (the
# embedded database): creating an encrypted backup, restoring it, and the
# database file's sealing and unlocking, each 200,000 key-derivation rounds
# included. Each figure is taken BENCH_REPEAT times (3 unless said otherwise):
# the machine is shared, so the spread matters as much as the best.
set -euo pipefail
build=${1:-build}
port=${BENCH_PORT:-18997}
repeat=${BENCH_REPEAT:-3}
. "$(dirname "$0")/township.sh"

generate_township
echo "registry: $(sed 's/^[^:]*: //' "$dir/gen.out")"
cp "$db" "$dir/sealing.db"
export TAMSU_BACKUP_DIR=$dir/backups
start_township_server
json='Content-Type: application/json'

for i in $(seq 1 "$repeat"); do
  t=$(curl -s -o "$dir/made.json" -w '%{time_total}' -H "$auth" -H "$json" -d '{"password":"bench-backup-pw"}' \
    "$base/api/backups")
  name=$(sed -E 's/.*"name":"([^"]+)".*/\1/' "$dir/made.json")
  echo "POST /api/backups: $t s, $(stat -c %s "$dir/backups/$name") bytes ($name)"
done
for i in $(seq 1 "$repeat"); do
  t=$(curl -s -o "$dir/restored.json" -w '%{time_total}' -H "$auth" -H "$json" \
    -d '{"password":"bench-backup-pw","confirm_text":"恢复备份","backup_first":false}' \
    "$base/api/backups/$name/restore")
  echo "POST /api/backups/{name}/restore: $t s, $(grep -Eo '"residents":[0-9]+' "$dir/restored.json" | head -1)"
  # The restore signs everyone out when the backup carries another secret.
  start_token=$(curl -sf -H "$json" -d "{\"username\":\"admin\",\"password\":\"$pw\"}" "$base/api/login" |
    sed -E 's/.*"token":"([^"]+)".*/\1/')
  auth="Authorization: Bearer $start_token"
done

"$build/bin/tamsu-bench-db-seal" "$dir/sealing.db" "$repeat"
