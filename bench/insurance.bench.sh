#!/usr/bin/env bash
# The insurance check: host start to healthy, a batch of 20 people through the
# real browser host against the fake insurance site, the store's list of
# 10,000 people, and the verification tab's first paint against a village
# (3,000 residents) -- all on a private X display.
set -euo pipefail
build=${1:-build}
port=18796
here=$(cd "$(dirname "$0")" && pwd)
BENCH_HOUSEHOLDS=${BENCH_HOUSEHOLDS:-900}
BENCH_RESIDENTS=${BENCH_RESIDENTS:-3000}
source "$here/township.sh"
generate_township
start_township_server
"$here/../tests/insurance/run_with_display.sh" "$build/bin/tamsu-insurance-bench" "$base" "$pw" "$build/bin/tamsu"
