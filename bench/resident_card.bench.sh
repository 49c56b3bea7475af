#!/usr/bin/env bash
# The desktop client's resident card against a township (100,000 residents):
# a card with 20 relatives, how soon it is complete after its answers and
# the longest event-loop stall while it opens.
set -euo pipefail
build=${1:-build}
port=${BENCH_PORT:-18795}
source "$(dirname "$0")/township.sh"
generate_township
start_township_server
QT_QPA_PLATFORM=offscreen "$build/bin/tamsu-card-bench" "$base" "$pw"
