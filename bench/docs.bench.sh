#!/usr/bin/env bash
# Documents over a township (100,000 residents) with 10,000 documents of
# its residents already stored (certificates of three templates and drafts,
# numbered per prefix): p50 and p95 of issuing a residence certificate and
# of the documents list, one request at a time; ten issues sent at once,
# which must all succeed with ten different numbers; and how soon the
# client's documents tab paints.
set -euo pipefail
build=${1:-build}
port=${BENCH_PORT:-18828}
secs=${BENCH_SECONDS:-5}
docs=${BENCH_DOCS:-10000}
. "$(dirname "$0")/township.sh"

generate_township
echo "registry: $(sed 's/^[^:]*: //' "$dir/gen.out")"
start_township_server

# The service made the documents tables on its start; the stored documents
# go in beside it, one transaction, numbered per prefix in the current year.
sqlite3 "$db" <<SQL
.timeout 30000
BEGIN;
WITH people AS (
  SELECT r.id, r.name, r.id_card, COALESCE(NULLIF(ho.address, ''), '塔穗村') AS address,
         row_number() OVER (ORDER BY r.id) AS n
  FROM residents r LEFT JOIN households h ON h.id = r.household_id LEFT JOIN houses ho ON ho.id = h.house_id
  WHERE r.deleted_at IS NULL LIMIT $docs),
kinds AS (
  SELECT *, CASE WHEN n % 10 < 6 THEN 'JZ' WHEN n % 10 < 8 THEN 'QK' WHEN n % 10 = 8 THEN 'QS' ELSE '' END AS prefix
  FROM people),
numbered AS (SELECT *, row_number() OVER (PARTITION BY prefix ORDER BY n) AS k FROM kinds)
INSERT INTO village_docs (kind, template_key, title, doc_no, party_name, id_card, body_text, fields_json, status,
                          doc_date, use_seal, resident_id, created_by, created_at, updated_at)
SELECT CASE prefix WHEN '' THEN 'draft' ELSE 'cert' END,
       CASE prefix WHEN 'JZ' THEN 'reside' WHEN 'QK' THEN 'situation' WHEN 'QS' THEN 'kinship' ELSE 'blank' END,
       CASE prefix WHEN 'JZ' THEN '居住证明' WHEN 'QK' THEN '情况说明' WHEN 'QS' THEN '亲属关系证明' ELSE '工作记录' END,
       CASE prefix WHEN '' THEN '' ELSE prefix || '-' || strftime('%Y', 'now', 'localtime') || '-' || printf('%04d', k) END,
       name, id_card,
       '兹证明 ' || name || '（身份证号：' || id_card || '）居住在 ' || address || '。' || char(10) || char(10) ||
         '特此证明。' || char(10) || char(10) || '用途：办理社保',
       json_object('name', name, '姓名', name, 'id_card', id_card, '身份证号', id_card, 'address', address, '住址', address),
       CASE prefix WHEN '' THEN 'draft' ELSE 'issued' END,
       date('now', 'localtime', '-' || (n % 365) || ' days'), 1, id, 1,
       datetime('now', 'localtime', '-' || (($docs - n) * 60) || ' seconds'),
       datetime('now', 'localtime', '-' || (($docs - n) * 60) || ' seconds')
FROM numbered;
COMMIT;
SQL
echo "documents: $(sqlite3 "$db" "SELECT COUNT(*) || ' stored, ' || SUM(status = 'issued') || ' issued' FROM village_docs")"

rid=$(sqlite3 "$db" "SELECT id FROM residents WHERE deleted_at IS NULL ORDER BY id DESC LIMIT 1")
issue_body="{\"template_key\":\"reside\",\"resident_id\":$rid,\"fields\":{\"name\":\"张三\",\"id_card\":\"430124198001011234\",\"address\":\"塔穗村一组 8 号\",\"purpose\":\"办理社保\"}}"
cat >"$dir/issue.lua" <<LUA
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '$issue_body'
LUA
write_wrk_report
cat "$dir/report.lua" >>"$dir/issue.lua"

# Warm-up: the pooled connections and the tables in the page cache.
for _ in 1 2 3; do
  curl -s -o /dev/null -H "$auth" -H 'Content-Type: application/json' -d "$issue_body" "$base/api/portal/docs/issue"
  curl -s -o /dev/null -H "$auth" "$base/api/portal/docs"
done

echo "POST /api/portal/docs/issue (reside), one at a time:"
wrk -t1 -c1 -d"${secs}"s --timeout 30s -s "$dir/issue.lua" -H "$auth" "$base/api/portal/docs/issue" | tail -1
echo "documents now: $(sqlite3 "$db" "SELECT COUNT(*) FROM village_docs")"

status=$(curl -s -o "$dir/list.json" -w '%{http_code}' -H "$auth" "$base/api/portal/docs")
echo "GET /api/portal/docs: HTTP $status, $(stat -c %s "$dir/list.json") bytes, $(grep -o '"total":[0-9]*' "$dir/list.json")"
wrk -t1 -c1 -d"${secs}"s --timeout 30s -s "$dir/report.lua" -H "$auth" "$base/api/portal/docs" | tail -1
echo "GET /api/portal/docs?q=张 (a search over every document):"
wrk -t1 -c1 -d"${secs}"s --timeout 30s -s "$dir/report.lua" -H "$auth" "$base/api/portal/docs?q=%E5%BC%A0" | tail -1
doc=$(sqlite3 "$db" "SELECT MAX(id) FROM village_docs")
echo "GET /api/portal/docs/$doc (one document with its resident and code):"
wrk -t1 -c1 -d"${secs}"s --timeout 30s -s "$dir/report.lua" -H "$auth" "$base/api/portal/docs/$doc" | tail -1

# Ten issues at once: every one answered 200, with ten different numbers.
before=$(sqlite3 "$db" "SELECT MAX(id) FROM village_docs")
senders=()
for i in $(seq 1 10); do
  curl -s -o /dev/null -w '%{http_code}\n' -H "$auth" -H 'Content-Type: application/json' -d "$issue_body" \
    "$base/api/portal/docs/issue" >"$dir/at_once.$i" &
  senders+=($!)
done
wait "${senders[@]}"
ok=$(cat "$dir"/at_once.* | grep -c '^200$' || true)
distinct=$(sqlite3 "$db" "SELECT COUNT(DISTINCT doc_no) FROM village_docs WHERE id > $before")
span=$(sqlite3 "$db" "SELECT MIN(doc_no) || ' … ' || MAX(doc_no) FROM village_docs WHERE id > $before")
echo "ten issues at once: $ok of 10 answered 200, $distinct different numbers ($span)"

QT_QPA_PLATFORM=offscreen "$build/bin/tamsu-docs-bench" "$base" "$pw"
