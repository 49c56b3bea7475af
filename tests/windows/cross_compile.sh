#!/usr/bin/env bash
# Compiles the Windows side of the code on this machine with MinGW-w64, so that
# a Windows-only branch cannot rot unseen: every file under platform/ and
# common/, every file that names _WIN32, and every other file of the service
# and the programs whose headers are all here. Warnings are errors.
#
# Outside libraries other than nlohmann-json (header-only, pure C++) have no
# Windows build on this machine, so a file that needs one of their headers is
# skipped and listed; a file with Windows-only code must never need one (its
# Windows part goes into platform/ instead). Files still written for POSIX
# alone are named below and listed too.
#
# usage: cross_compile.sh <source dir> <scratch dir>
set -uo pipefail

src=$(readlink -f "${1:?source dir}")
out=$(mkdir -p "${2:?scratch dir}" && readlink -f "$2")
cxx=${TAMSU_MINGW_CXX:-x86_64-w64-mingw32-g++-posix}

if ! command -v "$cxx" >/dev/null; then
  echo "windows: $cxx is missing (scripts/install-deps.sh installs g++-mingw-w64-x86-64-posix)" >&2
  exit 1
fi
# Headers of the libraries this check has no Windows copy of.
outside_headers='sqlite3\.h|mysql\.h|httplib\.h|zip\.h|zipconf\.h|expat\.h|xlsxwriter\.h|jwt\.h|crypt\.h|openssl/[a-z_]+\.h|boost/[a-z_/]+\.hpp'

# Written for POSIX alone, waiting for their Windows port (docs/windows.md).
posix_only_files=(
  api/util/files.cpp
  api/service/local_server.cpp
)

inc="$out/include"
mkdir -p "$inc"
ln -sfn "$(readlink -f /usr/include/nlohmann)" "$inc/nlohmann"

# One file: "ok", "skip <why>" or "fail" in <obj>.result, the compiler's words in <obj>.log.
compile_one() {
  local f=$1 obj="$out/obj/${1%.cpp}.o"
  local log="${obj%.o}.log" result="${obj%.o}.result" launcher=()
  # As CMakeLists.txt defines them for Windows.
  local defines=(-DNOMINMAX -DWIN32_LEAN_AND_MEAN -D_WIN32_WINNT=0x0601 -DUNICODE -D_UNICODE)
  command -v ccache >/dev/null && launcher=(ccache)
  mkdir -p "$(dirname "$obj")"
  if tr ' ' '\n' <<<"$posix_only" | grep -qxF "$f" && ! grep -q '_WIN32' "$f"; then
    echo "skip POSIX only so far" >"$result"
    return
  fi
  if "${launcher[@]}" "$cxx" -std=c++20 -Wall -Wextra -Werror "${defines[@]}" -I. -isystem "$inc" -c "$f" -o "$obj" >"$log" 2>&1; then
    echo ok >"$result"
    return
  fi
  local must=0 missing
  case "$f" in platform/* | common/*) must=1 ;; esac
  grep -q '_WIN32' "$f" && must=1
  missing=$(grep -oE "fatal error: ($outside_headers): No such file" "$log" | head -1 |
    sed -E 's/fatal error: (.*): No such file/\1/')
  if [ "$must" = 0 ] && [ -n "$missing" ] && [ "$(grep -c 'error:' "$log")" = 1 ]; then
    echo "skip needs $missing" >"$result"
  else
    echo fail >"$result"
  fi
}
export -f compile_one
export out cxx inc outside_headers
posix_only="${posix_only_files[*]}"
export posix_only

cd "$src" || exit 1
# platform/gui/ is the Qt side of the platform layer (the client's): its
# Windows calls live in platform/platform.cpp, which is compiled here.
mapfile -t sources < <(find platform common api app -name '*.cpp' ! -name '*_test.cpp' ! -path 'platform/gui/*' | LC_ALL=C sort)
rm -rf "$out/obj"
printf '%s\n' "${sources[@]}" |
  xargs -P "${TAMSU_WINDOWS_JOBS:-4}" -I{} bash -c 'compile_one "$1"' _ {}

compiled=0 skipped=0 failed=0
for f in "${sources[@]}"; do
  result=$(cat "$out/obj/${f%.cpp}.result" 2>/dev/null || echo fail)
  case "$result" in
    ok) compiled=$((compiled + 1)) ;;
    skip*)
      echo "skip  $f (${result#skip })"
      skipped=$((skipped + 1))
      ;;
    *)
      echo "FAIL  $f"
      cat "$out/obj/${f%.cpp}.log" 2>/dev/null
      failed=$((failed + 1))
      ;;
  esac
done

echo "windows: $compiled compiled, $skipped skipped, $failed failed"
[ "$failed" = 0 ] && [ "$compiled" -gt 0 ]
