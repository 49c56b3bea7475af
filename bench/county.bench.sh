#!/usr/bin/env bash
# A county-sized registry: 300,000 households and 1,000,000 residents (and
# 30,000 / 100,000 beside it), on the embedded database and on a private
# MariaDB server. For each size and engine:
#   - each analysis (check-up, duplicate finder, dashboard, analytics screen,
#     workbench, statistics) once just after a write to the residents (made
#     afresh), once more with nothing changed (kept), and 8 callers at once
#     just after a write (one making shared), 5 rounds;
#   - the residents' page 2,000 with 8 connections;
#   - `q=王` while another program writes a resident every 0.2 s, with 8 and
#     with 64 connections;
#   - the special-groups report, whole and as one page;
#   - backup, restore drill and restore (what the backup routes do today);
#   - the client's dashboard and workbench, how soon each is first shown;
#   - the service's anonymous memory (RssAnon of /proc/<pid>/status, sampled
#     every 0.1 s): idle, peak through the analyses and lists, after them, the
#     peak of each backup step, and the peak through the whole run.
# Usage: bench/county.bench.sh [build]   BENCH_SIZES="100000 1000000"
# BENCH_ENGINES="sqlite mysql" BENCH_SECONDS=5; BENCH_ONLY=lists measures the
# residents' lists alone (page 2,000 and `q=王` under writes).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
port=${BENCH_PORT:-18993}
secs=${BENCH_SECONDS:-5}
sizes=${BENCH_SIZES:-"100000 1000000"}
engines=${BENCH_ENGINES:-"sqlite mysql"}
only=${BENCH_ONLY:-all}
pw=bench-admin-pw
json='Content-Type: application/json'
top=$(mktemp -d)
pid= sampler= writer= mariadb_dir=
cleanup() {
  for p in $writer $sampler $pid; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "$mariadb_dir" ] && "$src/tests/fixtures/mariadb.sh" stop "$mariadb_dir" >/dev/null 2>&1 || true
  rm -rf "$top"
}
trap cleanup EXIT

cat >"$top/report.lua" <<'LUA'
done = function(summary, latency, requests)
  io.write(string.format("p50 %.2f ms   p95 %.2f ms   requests/s %.0f   non-2xx %d   errors %d\n",
    latency:percentile(50) / 1000, latency:percentile(95) / 1000,
    summary.requests / (summary.duration / 1e6), summary.errors.status, summary.errors.connect +
    summary.errors.read + summary.errors.write + summary.errors.timeout))
end
LUA

ms() { awk "BEGIN { printf \"%.0f\", $1 * 1000 }"; }
now_ms() { date +%s%3N; }
anon_kb() { awk '/^RssAnon:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0; }
mb() { awk "BEGIN { printf \"%.0f MB\", $1 / 1024 }"; }

# Samples the service's anonymous memory into $run/memory ("ms kB" lines).
start_sampler() {
  : >"$run/memory"
  (while kill -0 "$pid" 2>/dev/null; do
    echo "$(now_ms) $(anon_kb)" >>"$run/memory"
    sleep 0.1
  done) &
  sampler=$!
}
# The peak between two moments (ms), or through the whole run.
peak_kb() {
  awk -v from="${1:-0}" -v to="${2:-99999999999999}" \
    '$1 >= from && $1 <= to && $2 > m { m = $2 } END { print m + 0 }' "$run/memory"
}

# A write to the residents as another program makes it (its stamp renewed
# by the table's triggers), on the engine in use.
db_exec() {
  if [ "$engine" = sqlite ]; then
    sqlite3 -cmd ".timeout 30000" "$run/tamsu.db" "$1" >/dev/null
  else
    mariadb --no-defaults -S "$mariadb_dir/mysqld.sock" -uroot "$dbname" -e "$1"
  fi
}
db_value() {
  if [ "$engine" = sqlite ]; then
    sqlite3 "$run/tamsu.db" "$1"
  else
    mariadb --no-defaults -N -S "$mariadb_dir/mysqld.sock" -uroot "$dbname" -e "$1"
  fi
}
touch_residents() { db_exec "UPDATE residents SET remark='county $RANDOM' WHERE id=$(( RANDOM % max_id + 1 ))"; }

sign_in() {
  local token
  token=$(curl -sf -H "$json" -d "{\"username\":\"admin\",\"password\":\"$pw\"}" "$base/api/login" |
    sed -E 's/.*"token":"([^"]+)".*/\1/')
  auth="Authorization: Bearer $token"
}

start_service() {
  if [ "$engine" = sqlite ]; then
    TAMSU_DB_MODE=sqlite TAMSU_SQLITE_PATH=$run/tamsu.db TAMSU_INITIAL_ADMIN_PASSWORD=$pw \
      TAMSU_BACKUP_DIR=$run/backups TAMSU_SQL_DIR=$src/sql \
      "$build/bin/tamsu-server" --host 127.0.0.1 --port "$port" >>"$run/server.log" 2>&1 &
  else
    TAMSU_DB_MODE=mysql TAMSU_DB_SOCKET=$mariadb_dir/mysqld.sock TAMSU_DB_USER=tamsu_test \
      TAMSU_DB_PASSWORD=tamsu_test_pw TAMSU_DB_NAME=$dbname TAMSU_INITIAL_ADMIN_PASSWORD=$pw \
      TAMSU_BACKUP_DIR=$run/backups TAMSU_UPLOAD_DIR=$run/uploads TAMSU_SQL_DIR=$src/sql \
      "$build/bin/tamsu-server" --host 127.0.0.1 --port "$port" >>"$run/server.log" 2>&1 &
  fi
  pid=$!
  base="http://127.0.0.1:$port"
  for _ in $(seq 1 600); do curl -sf "$base/api/health" >/dev/null && break; sleep 0.1; done
  curl -sf "$base/api/health" >/dev/null || { echo "the service did not start:"; tail -20 "$run/server.log"; exit 1; }
  sign_in
}
stop_service() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
}

# The generated township into the engine's database.
load_township() {
  local t0 t1
  t0=$(date +%s.%N)
  "$build/bin/tamsu-gen-registry" "$run/tamsu.db" --households "$households" --residents "$residents" \
    --admin-password "$pw" >"$run/gen.out"
  t1=$(date +%s.%N)
  echo "generated in $(awk "BEGIN { printf \"%.0f\", $t1 - $t0 }") s: $(sed 's/^[^:]*: //' "$run/gen.out" | tr '\n' ' ')"
  [ "$engine" = sqlite ] && return
  # The schema file, one start of the service for its steps, then the rows.
  dbname=tamsu_county_$residents
  local client=(mariadb --no-defaults -S "$mariadb_dir/mysqld.sock" -uroot)
  "${client[@]}" -e "DROP DATABASE IF EXISTS $dbname;
    CREATE DATABASE $dbname CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci"
  "${client[@]}" "$dbname" <"$src/sql/mysql_dump_schema.sql"
  start_service
  stop_service
  t0=$(date +%s.%N)
  TAMSU_DB_MODE=mysql TAMSU_DB_SOCKET=$mariadb_dir/mysqld.sock TAMSU_DB_USER=tamsu_test \
    TAMSU_DB_PASSWORD=tamsu_test_pw TAMSU_DB_NAME=$dbname "$build/bin/tamsu-registry-to-mysql" "$run/tamsu.db" |
    sed 's/^/  copied into MariaDB: /'
  "${client[@]}" "$dbname" -e "ANALYZE TABLE residents, households, houses" >/dev/null
  t1=$(date +%s.%N)
  echo "  MariaDB load and analyze: $(awk "BEGIN { printf \"%.0f\", $t1 - $t0 }") s"
}

p50_of() { sort -n | awk '{ a[NR] = $1 } END { if (NR) print a[int((NR + 1) / 2)]; else print "-" }'; }

# One analysis: afresh after a write, kept, and 8 callers at once after a
# write (5 rounds: every caller's time into the p50).
analysis() {
  local path=$1 fresh kept status times=()
  touch_residents
  fresh=$(curl -s -o "$run/answer" -w '%{time_total} %{http_code} %{size_download}' -H "$auth" "$base$path")
  kept=$(curl -s -o /dev/null -w '%{time_total}' -H "$auth" "$base$path")
  : >"$run/times"
  for _ in 1 2 3 4 5; do
    touch_residents
    local callers=()
    for _ in 1 2 3 4 5 6 7 8; do
      curl -s -o /dev/null -w '%{time_total}\n' -H "$auth" "$base$path" >>"$run/times" &
      callers+=($!)
    done
    wait "${callers[@]}"
  done
  set -- $fresh
  printf '  %-26s HTTP %s %7s bytes   afresh %5s ms   kept %4s ms   8 at once after a write: p50 %5s ms, worst %5s ms\n' \
    "$path" "$2" "$3" "$(ms "$1")" "$(ms "$kept")" "$(ms "$(p50_of <"$run/times")")" \
    "$(ms "$(sort -n "$run/times" | tail -1)")"
}

wrk_line() {
  local conns=$1 path=$2
  printf '  %-44s %2s connections: ' "$path" "$conns"
  wrk -t2 -c"$conns" -d"${secs}"s --timeout 30s -s "$top/report.lua" -H "$auth" "$base$path" | tail -1
}

backup_rows() {
  local t from name
  mkdir -p "$run/backups"
  from=$(now_ms)
  t=$(curl -s -o "$run/made.json" -w '%{time_total} %{http_code}' -H "$auth" -H "$json" \
    -d '{"password":"bench-backup-pw"}' "$base/api/backups")
  name=$(sed -E 's/.*"name":"([^"]+)".*/\1/' "$run/made.json")
  set -- $t
  echo "  backup:        HTTP $2 in $(ms "$1") ms, $(stat -c %s "$run/backups/$name" 2>/dev/null || echo '?') bytes," \
    "peak $(mb "$(peak_kb "$from" "$(now_ms)")")"
  from=$(now_ms)
  t=$(curl -s -o "$run/verified.json" -w '%{time_total} %{http_code}' -H "$auth" -H "$json" \
    -d '{"password":"bench-backup-pw"}' "$base/api/backups/$name/verify")
  set -- $t
  echo "  restore drill: HTTP $2 in $(ms "$1") ms, peak $(mb "$(peak_kb "$from" "$(now_ms)")")," \
    "after $(mb "$(anon_kb)")"
  from=$(now_ms)
  t=$(curl -s -o "$run/restored.json" -w '%{time_total} %{http_code}' -H "$auth" -H "$json" \
    -d '{"password":"bench-backup-pw","confirm_text":"恢复备份","backup_first":false}' \
    "$base/api/backups/$name/restore")
  set -- $t
  echo "  restore:       HTTP $2 in $(ms "$1") ms, peak $(mb "$(peak_kb "$from" "$(now_ms)")")," \
    "after $(mb "$(anon_kb)")"
  sign_in
}

one_run() {
  run=$top/$engine-$residents
  mkdir -p "$run"
  households=$(( residents * 3 / 10 ))
  echo "== $engine, $households households, $residents residents"
  load_township
  start_service
  max_id=$(db_value "SELECT MAX(id) FROM residents")
  # Warm-up: the pooled connections and the tables in the page cache.
  for p in /api/residents /api/households /api/stats; do curl -s -o /dev/null -H "$auth" "$base$p"; done
  sleep 1
  local idle
  idle=$(anon_kb)
  start_sampler
  echo "  service anonymous memory idle: $(mb "$idle")"

  if [ "$only" != lists ]; then
    for path in /api/quality/checkup /api/quality/duplicates /api/dashboard /api/screen /api/workbench /api/stats; do
      analysis "$path"
    done
  fi

  wrk_line 8 "/api/residents?page=2000&page_size=20"
  # Another program writes a resident every 0.2 s, so that every kept count
  # is out of date.
  (while :; do touch_residents 2>/dev/null || true; sleep 0.2; done) &
  writer=$!
  for c in 8 64; do wrk_line "$c" "/api/residents?q=%E7%8E%8B"; done
  kill "$writer" 2>/dev/null || true
  wait "$writer" 2>/dev/null || true
  writer=
  [ "$only" = lists ] && { finish_run; return; }

  local t
  t=$(curl -s -o /dev/null -w '%{time_total} %{http_code} %{size_download}' -H "$auth" "$base/api/reports/special")
  set -- $t
  echo "  special-groups report, whole workbook: HTTP $2 in $(ms "$1") ms, $3 bytes"
  t=$(curl -s -o /dev/null -w '%{time_total} %{http_code} %{size_download}' -H "$auth" \
    "$base/api/reports/special?kind=veterans&page=1&page_size=200")
  set -- $t
  echo "  special-groups report, a page of 200:  HTTP $2 in $(ms "$1") ms, $3 bytes"

  # Each page's first visit follows a write, so it waits for its figures
  # to be made afresh.
  local write="UPDATE residents SET remark='client' WHERE id=$max_id"
  if [ "$engine" = sqlite ]; then
    write="sqlite3 -cmd '.timeout 30000' '$run/tamsu.db' \"$write\""
  else
    write="mariadb --no-defaults -S '$mariadb_dir/mysqld.sock' -uroot $dbname -e \"$write\""
  fi
  echo "  client, first shown (just after a write) and later visits:"
  BENCH_FIRST_VISIT_WRITE=$write QT_QPA_PLATFORM=offscreen "$build/bin/tamsu-client-figures-bench" "$base" "$pw" \
    2>/dev/null | sed 's/^/    /'

  local peak
  peak=$(peak_kb)
  sleep 3
  echo "  service anonymous memory: peak $(mb "$peak") through the analyses and lists, $(mb "$(anon_kb)") after" \
    "(idle $(mb "$idle"))"
  backup_rows
  echo "  service anonymous memory after the backup steps: $(mb "$(anon_kb)");" \
    "peak $(mb "$(peak_kb)") through the whole run"
  finish_run
}

finish_run() {
  kill "$sampler" 2>/dev/null || true
  sampler=
  stop_service
  if [ "$engine" = mysql ]; then
    mariadb --no-defaults -S "$mariadb_dir/mysqld.sock" -uroot -e "DROP DATABASE IF EXISTS $dbname"
  fi
  rm -rf "$run"
}

for engine in $engines; do
  if [ "$engine" = mysql ]; then
    mariadb_dir=$top/mariadb
    # A buffer pool that holds the largest township's registry.
    TAMSU_MARIADB_BUFFER_POOL=${BENCH_MARIADB_BUFFER_POOL:-2G} "$src/tests/fixtures/mariadb.sh" start "$mariadb_dir"
  fi
  for residents in $sizes; do one_run; done
  if [ "$engine" = mysql ]; then
    "$src/tests/fixtures/mariadb.sh" stop "$mariadb_dir"
    mariadb_dir=
  fi
done
