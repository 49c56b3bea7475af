#!/usr/bin/env bash
# The Party archive's and the team rosters' lists over a township of 100,000
# residents with 3,000 Party members in their branches, three years of
# awards and the four rosters: p50 and p95 of one request at a time (one
# keep-alive connection), with the page size and filters the client's pages
# send; then how long the client's Party page and the four roster pages take
# to show their first data (tamsu-party-shots, offscreen). Run it more than
# once on a shared machine: the figures are noisy.
set -euo pipefail
build=${1:-build}
port=${BENCH_PORT:-18827}
secs=${BENCH_SECONDS:-5}
. "$(dirname "$0")/township.sh"

generate_township
echo "registry: $(sed 's/^[^:]*: //' "$dir/gen.out")"
echo "party: $(sqlite3 "$db" "SELECT (SELECT COUNT(*) FROM party_branches) || ' branches, ' ||
  (SELECT COUNT(*) FROM party_members) || ' members, ' || (SELECT COUNT(*) FROM party_excellent_awards) ||
  ' awards, ' || (SELECT COUNT(*) FROM committee_members) || ' roster members'")"
start_township_server

write_wrk_report

uri() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$1"; }
branch=$(sqlite3 "$db" "SELECT party_branch_id FROM party_members GROUP BY 1 ORDER BY COUNT(*) DESC LIMIT 1")
year=$(sqlite3 "$db" "SELECT MAX(award_year) FROM party_excellent_awards")
paths=(
  "/api/party/summary"
  "/api/party-branches?q="
  "/api/party/members?q=&page=1&page_size=200&online=true&status=$(uri 正式党员)&branch_id=$branch"
  "/api/party/members?q=&page=1&page_size=200&online=true&status=$(uri 入党积极分子)&branch_id=$branch"
  "/api/party/members?q=$(uri 王)&page=1&page_size=200&online=true&status=$(uri 正式党员)&branch_id=$branch"
  "/api/party-awards?q=&page=1&page_size=200&online=true"
  "/api/party-awards?q=&page=1&page_size=200&online=true&year=$year"
  "/api/committee_members?q=&page=1&page_size=200&online=true&team_type=committee&current_only=true"
  "/api/committee_members?q=&page=1&page_size=200&online=true&team_type=stationed&current_only=true"
  "/api/committee_members?q=&page=1&page_size=200&online=true&team_type=finance&current_only=false"
  "/api/committee_members?q=&page=1&page_size=200&online=true&team_type=grid&current_only=true"
)

# Warm-up: the pooled connection and the tables in the page cache.
for p in "${paths[@]}"; do curl -s -o /dev/null -H "$auth" "$base$p"; done

for p in "${paths[@]}"; do
  status=$(curl -s -o "$dir/answer.json" -w '%{http_code}' -H "$auth" "$base$p")
  total=$(grep -Eo '"total":[0-9]+' "$dir/answer.json" | head -1 | cut -d: -f2 || true)
  echo "GET $(python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(sys.argv[1]))' "$p"): HTTP $status, $(stat -c %s "$dir/answer.json") bytes${total:+, total $total}"
  wrk -t1 -c1 -d"${secs}"s --timeout 30s -s "$dir/report.lua" -H "$auth" "$base$p" | tail -1
done

QT_QPA_PLATFORM=offscreen "$build/bin/tamsu-party-shots" "$base" "$pw" "$dir" 2>/dev/null | grep '^first data'
