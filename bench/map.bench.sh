#!/usr/bin/env bash
# The house map: painting 350 labelled markers in one frame, the tile
# requests in flight, and reopening a seen view from the tile cache (a local
# tile stand-in; no service needed).
set -euo pipefail
build=${1:-build}
QT_QPA_PLATFORM=offscreen "$build/bin/tamsu-map-bench" 300
