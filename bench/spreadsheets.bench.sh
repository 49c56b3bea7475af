#!/usr/bin/env bash
# Spreadsheets over a township of 30,000 households and 100,000 residents
# (the embedded database): the time of one residents export (500 rows, the
# watermark and the info sheet), of the export of every resident
# (scope=all) with the service's peak memory above its idle size, and of
# one import of 5,000 residents.
set -euo pipefail
build=${1:-build}
port=${BENCH_PORT:-18994}
runs=${BENCH_RUNS:-5}
. "$(dirname "$0")/township.sh"

generate_township
echo "registry: $(sed 's/^[^:]*: //' "$dir/gen.out")"
start_township_server

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

curl -sf -H "$auth" -o /dev/null "$base/api/export/residents"  # warm-up
times=$(for _ in $(seq 1 "$runs"); do
  curl -sf -H "$auth" -o "$dir/export.xlsx" -w '%{time_total}\n' "$base/api/export/residents"
done | awk '{printf "%.1f\n", $1 * 1000}')
echo "GET /api/export/residents: median $(echo "$times" | median) ms over $runs runs ($(stat -c %s "$dir/export.xlsx") bytes)"

# Every resident, living or not (scope=all): the time, the rows the answer
# says it wrote, and the service's peak resident memory above what it held
# just before (the kernel's high-water mark, reset before each run).
kib() { awk -v k="$1" '$1 == k":" {print $2}' "/proc/$pid/status"; }
for _ in $(seq 1 "$runs"); do
  idle=$(kib VmRSS)
  echo 5 >"/proc/$pid/clear_refs"
  out=$(curl -sf -H "$auth" -D "$dir/all.headers" -o "$dir/all.xlsx" -w '%{time_total}' \
    "$base/api/export/residents?scope=all&life_status=%E5%85%A8%E9%83%A8")
  peak=$(kib VmHWM)
  written=$(awk -F': ' 'tolower($1) == "x-export-rows" {print $2+0}' "$dir/all.headers")
  total=$(awk -F': ' 'tolower($1) == "x-export-total" {print $2+0}' "$dir/all.headers")
  echo "GET /api/export/residents?scope=all: $(awk -v t="$out" 'BEGIN {printf "%.2f", t}') s," \
    "$written of $total rows, $(stat -c %s "$dir/all.xlsx") bytes," \
    "peak $(( (peak - idle) / 1024 )) MiB above idle ($(( idle / 1024 )) MiB)"
done

# 5,000 new residents in 250 new households, as a workbook LibreOffice writes
# (identity and mobile numbers typed as text).
if command -v libreoffice >/dev/null 2>&1; then
  {
    echo "户号,姓名,与户主关系,身份证号,手机号,性别,出生日期,民族"
    for i in $(seq 1 5000); do
      printf 'BENCH-%04d,测试居民%d,%s,9%017d,139%08d,%s,1980-01-%02d,汉族\n' \
        $(( (i - 1) / 20 )) "$i" "$([ $(( (i - 1) % 20 )) -eq 0 ] && echo 户主 || echo 子)" "$i" "$i" \
        "$([ $(( i % 2 )) -eq 0 ] && echo 女 || echo 男)" $(( i % 28 + 1 ))
    done
  } >"$dir/import.csv"
  (cd "$dir" && libreoffice --headless --infilter='CSV:44,34,76,1,4/2/5/2' --convert-to xlsx import.csv >/dev/null 2>&1)
  t=$(curl -sf -H "$auth" -F "file=@$dir/import.xlsx" -o "$dir/import.json" -w '%{time_total}' \
    "$base/api/import/residents")
  echo "POST /api/import/residents (5,000 rows): $(awk -v t="$t" 'BEGIN {printf "%.0f", t * 1000}') ms — $(cut -c1-80 "$dir/import.json")"
else
  echo "POST /api/import/residents: skipped (libreoffice not installed)"
fi
