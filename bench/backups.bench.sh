#!/usr/bin/env bash
# Backups of a township of 30,000 households and 100,000 residents (the
# embedded database; BENCH_HOUSEHOLDS and BENCH_RESIDENTS for another size,
# e.g. 300000 and 1000000): creating an encrypted backup, its restore drill
# and its restore, each with the service's peak resident memory above what it
# held just before (the kernel's high-water mark, reset before each run);
# then hostile files: a backup that lies about its size, a Deflate bomb, the
# two at once, the bomb's drill and 300 malformed spreadsheets, with the
# service's memory idle, at its peak and after; then the database file's
# sealing and unlocking. Each backup figure is taken BENCH_REPEAT times (3
# unless said otherwise): the machine is shared, so the spread matters as
# much as the best. BENCH_SHEETS sets the number of spreadsheets (300).
set -euo pipefail
build=${1:-build}
port=${BENCH_PORT:-18997}
repeat=${BENCH_REPEAT:-3}
sheets=${BENCH_SHEETS:-300}
. "$(dirname "$0")/township.sh"

generate_township
echo "registry: $(sed 's/^[^:]*: //' "$dir/gen.out")"
cp "$db" "$dir/sealing.db"
export TAMSU_BACKUP_DIR=$dir/backups
start_township_server
json='Content-Type: application/json'

kib() { awk -v k="$1" '$1 == k":" {print $2}' "/proc/$pid/status"; }
mib() { echo $(( $1 / 1024 )); }
# Runs a request (curl's arguments) and prints its time, its status and the
# peak above the resident size before it, and what it holds a second after;
# the answer goes to $dir/answer.json.
timed() {
  local idle peak out after
  idle=$(kib VmRSS)
  echo 5 >"/proc/$pid/clear_refs"
  out=$(curl -s -o "$dir/answer.json" -w '%{time_total} s, HTTP %{http_code}' -H "$auth" "$@")
  peak=$(kib VmHWM)
  sleep 1
  after=$(kib VmRSS)
  echo "$out, idle $(mib "$idle") MiB, peak +$(mib $(( peak - idle ))) MiB, after +$(mib $(( after - idle ))) MiB"
}
sign_in_again() {
  # The restore signs everyone out when the backup carries another secret.
  local token
  token=$(curl -sf -H "$json" -d "{\"username\":\"admin\",\"password\":\"$pw\"}" "$base/api/login" |
    sed -E 's/.*"token":"([^"]+)".*/\1/')
  auth="Authorization: Bearer $token"
}

for i in $(seq 1 "$repeat"); do
  figures=$(timed -H "$json" -d '{"password":"bench-backup-pw"}' "$base/api/backups")
  name=$(sed -E 's/.*"name":"([^"]+)".*/\1/' "$dir/answer.json")
  echo "POST /api/backups: $figures, $(stat -c %s "$dir/backups/$name") bytes ($name)"
done
for i in $(seq 1 "$repeat"); do
  figures=$(timed -H "$json" -d '{"password":"bench-backup-pw"}' "$base/api/backups/$name/verify")
  echo "POST /api/backups/{name}/verify: $figures, $(grep -Eo '"total_rows":[0-9]+' "$dir/answer.json")"
done
for i in $(seq 1 "$repeat"); do
  figures=$(timed -H "$json" -d '{"password":"bench-backup-pw","confirm_text":"恢复备份","backup_first":false}' \
    "$base/api/backups/$name/restore")
  echo "POST /api/backups/{name}/restore: $figures, $(grep -Eo '"residents":[0-9]+' "$dir/answer.json" | head -1)"
  sign_in_again
done

# ---- hostile files -----------------------------------------------------------
mkdir -p "$dir/hostile"
python3 "$(dirname "$0")/hostile_files.py" "$dir/hostile"
cp "$dir/hostile/bomb.zip" "$dir/backups/tamsu_backup_bomb.zip"
upload() {
  curl -s -o "$dir/hostile/$2.json" -w '%{http_code}' -H "$auth" -F "password=bench-backup-pw" \
    -F "file=@$dir/hostile/$1;filename=$1" "$base/api/backups/upload"
}
detail() { grep -Eo '"detail":"[^"]*"' "$dir/hostile/$1.json"; }
sleep 1
idle=$(kib VmRSS)
echo 5 >"/proc/$pid/clear_refs"
stored_before=$(ls "$dir/backups" | wc -l)
echo "upload of a lying backup ($(stat -c %s "$dir/hostile/lying.zip") bytes): HTTP $(upload lying.zip lying) $(detail lying)"
echo "upload of a Deflate bomb ($(stat -c %s "$dir/hostile/bomb.zip") bytes): HTTP $(upload bomb.zip bomb) $(detail bomb)"
upload bomb.zip both1 >"$dir/hostile/both1.code" &
both=$!
upload lying.zip both2 >"$dir/hostile/both2.code"
wait $both
echo "the two at once: HTTP $(cat "$dir/hostile/both1.code") and $(cat "$dir/hostile/both2.code")"
code=$(curl -s -o "$dir/hostile/drill.json" -w '%{http_code}' -H "$auth" -H "$json" \
  -d '{"password":"bench-backup-pw"}' "$base/api/backups/tamsu_backup_bomb.zip/verify")
echo "drill of the bomb: HTTP $code $(detail drill)"
echo "backups stored by the uploads: $(( $(ls "$dir/backups" | wc -l) - stored_before ))"
declare -A codes=()
for i in $(seq 0 $(( sheets - 1 ))); do
  f=sheet_$(( i % 5 )).xlsx
  c=$(curl -s -o /dev/null -w '%{http_code}' -H "$auth" -F "file=@$dir/hostile/$f;filename=$f" \
    "$base/api/import/residents")
  codes[$c]=$(( ${codes[$c]:-0} + 1 ))
done
echo "$sheets malformed spreadsheets: $(for c in "${!codes[@]}"; do printf 'HTTP %s ×%s  ' "$c" "${codes[$c]}"; done)"
peak=$(kib VmHWM)
sleep 1
after=$(kib VmRSS)
echo "service memory over the hostile files: idle $(mib "$idle") MiB, peak $(mib "$peak") MiB" \
  "(+$(mib $(( peak - idle )))), after $(mib "$after") MiB (+$(mib $(( after - idle ))))"

"$build/bin/tamsu-bench-db-seal" "$dir/sealing.db" "$repeat"
