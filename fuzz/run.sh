#!/usr/bin/env bash
# Builds the reader's fuzz target with clang and runs it on a seed corpus of
# workbooks made by the writer. Usage: fuzz/run.sh [seconds] (default 300).
# Runs niced and in one process so that it leaves room for other work.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${TAMSU_FUZZ_BUILD:-$here/../build-fuzz}"
seconds="${1:-300}"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build"
seeds="$build/seeds"
corpus="$build/corpus"
"$build/make_seed_corpus" "$seeds"
mkdir -p "$corpus"
nice -n 19 "$build/xlsx_reader_fuzz" "$corpus" "$seeds" -dict="$here/xlsx.dict" \
  -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
  -artifact_prefix="$build/"
