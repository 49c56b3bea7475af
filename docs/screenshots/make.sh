#!/usr/bin/env bash
# Regenerates the README's pictures of the desktop client from generated
# registry data: docs/screenshots/{login,residents,residents_1280x720,
# households_1280x720,resident_form,id_picker,id_picked,head_change,
# workbench,dashboard,analytics_screen,resident_card,household_dossier,
# ledger,reimburse,insurance_check,head_cards,farm_subsidy,security,
# accounts}.png, then house_map.png (on a local tile stand-in),
# update_dialog.png, id_card_warning.png, party.png, and the documents tab
# with a printed certificate (docs_issue.png, docs_certificate.png).
# Usage: docs/screenshots/make.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
port=18793
BENCH_HOUSEHOLDS=${BENCH_HOUSEHOLDS:-3000}
BENCH_RESIDENTS=${BENCH_RESIDENTS:-10000}
source "$here/../../bench/township.sh"
generate_township
start_township_server

# The finance area: the administrator's PIN, a month of the cash book and a
# few claims, entered through the service as a clerk would.
pin=2468
json='Content-Type: application/json'
curl -sf -H "$auth" -H "$json" -d "{\"pin\":\"$pin\"}" "$base/api/portal/auth/set-pin" >/dev/null
unlock=$(curl -sf -H "$auth" -H "$json" -d "{\"pin\":\"$pin\"}" "$base/api/portal/auth/unlock" |
  sed -E 's/.*"unlock_token":"([^"]+)".*/\1/')
finance() { curl -sf -H "$auth" -H "X-Portal-Unlock: $unlock" -H "$json" "$@"; }
month=$(date +%Y-%m)
while IFS='|' read -r type amount day note; do
  finance -d "{\"type\":\"$type\",\"amount\":$amount,\"record_date\":\"$month-$day\",\"note\":\"$note\"}" \
    "$base/api/portal/ledger/records" >/dev/null
done <<'ROWS'
income|86000|01|上级转移支付（村级运转经费）
income|12500|02|村集体鱼塘承包费
expense|3260.5|03|村部水电费
expense|1580|05|办公用品采购
income|4800|06|厂房租金
expense|12000|08|村道路灯维修
expense|860|09|会议误餐补助
expense|2450.8|10|防汛物资
income|3600|12|光伏发电收益
expense|6800|13|保洁员工资
ROWS
for item in 办公费 差旅费 材料费 会议费; do
  finance -d "{\"name\":\"$item\"}" "$base/api/portal/reimburse/categories" >/dev/null
done
ids=()
while IFS='|' read -r item amount day summary; do
  ids+=("$(finance -d "{\"occur_date\":\"$month-$day\",\"category\":\"$item\",\"amount\":$amount,\"summary\":\"$summary\"}" \
    "$base/api/portal/reimburse/records" | sed -E 's/.*"id":([0-9]+).*/\1/')")
done <<'ROWS'
办公费|328.5|02|打印纸、硒鼓
差旅费|460|03|赴县农业农村局送材料
材料费|1250|04|村道修补水泥
会议费|380|05|村民代表大会茶水
差旅费|215|06|镇上培训往返车费
办公费|96|08|档案盒
材料费|2380|09|防汛沙袋
ROWS
finance -X POST "$base/api/portal/reimburse/records/${ids[0]}/advance" >/dev/null
bundle=$(finance -d "{\"ids\":[${ids[1]},${ids[4]}],\"bundle_category\":\"差旅费\"}" \
  "$base/api/portal/reimburse/bundle" | sed -E 's/.*"id":([0-9]+).*/\1/')
for _ in 1 2; do finance -X POST "$base/api/portal/reimburse/records/$bundle/advance" >/dev/null; done

QT_QPA_PLATFORM=offscreen "$build/bin/tamsu-screenshots" "$base" "$pw" "$here" "$pin"
QT_QPA_PLATFORM=offscreen "$build/bin/tamsu-map-update-shots" "$base" "$pw" "$here"
QT_QPA_PLATFORM=offscreen "$build/bin/tamsu-form-shots" "$base" "$pw" "$here"
# The verification tab shows the insurance site in a second process's window,
# so its picture is taken from a private X display.
"$here/../../tests/insurance/run_with_display.sh" "$build/bin/tamsu-insurance-screenshot" "$base" "$pw" \
  "$here/insurance_check.png"
QT_QPA_PLATFORM=offscreen "$build/bin/tamsu-party-shots" "$base" "$pw" "$here"
# The printed certificate is drawn by Qt WebEngine: a private X display too.
"$here/../../tests/insurance/run_with_display.sh" "$build/bin/tamsu-docs-screenshots" "$base" "$pw" "$here"
