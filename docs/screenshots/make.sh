#!/usr/bin/env bash
# Regenerates the README's pictures of the desktop client from generated
# registry data: docs/screenshots/{login,residents,residents_1280x720,
# households_1280x720,resident_form,head_change,workbench,dashboard,
# analytics_screen,resident_card,household_dossier}.png.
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
