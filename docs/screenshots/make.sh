#!/usr/bin/env bash
# Regenerates the README's pictures of the desktop client from generated
# registry data: docs/screenshots/{login,residents,resident_form,head_change,
# workbench,dashboard,analytics_screen,resident_card,household_dossier,insurance_check}.png,
# then house_map.png (on a local tile stand-in) and update_dialog.png, and the
# documents tab with a printed certificate (docs_issue.png, docs_certificate.png).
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
QT_QPA_PLATFORM=offscreen "$build/bin/tamsu-screenshots" "$base" "$pw" "$here"
QT_QPA_PLATFORM=offscreen "$build/bin/tamsu-map-update-shots" "$base" "$pw" "$here"
# The verification tab shows the insurance site in a second process's window,
# so its picture is taken from a private X display.
"$here/../../tests/insurance/run_with_display.sh" "$build/bin/tamsu-insurance-screenshot" "$base" "$pw" \
  "$here/insurance_check.png"
# The printed certificate is drawn by Qt WebEngine: a private X display too.
"$here/../../tests/insurance/run_with_display.sh" "$build/bin/tamsu-docs-screenshots" "$base" "$pw" "$here"
