#!/usr/bin/env bash
# zav.sh run   — install what the build needs, build zav and start it
# zav.sh test  — install what the build needs, build and run every test
#                (an optimised build, then an AddressSanitizer + UBSan build)
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
cd "$top"
jobs=$(nproc 2>/dev/null || echo 2)

deps() {
  local missing=()
  while read -r p; do
    [ -n "$p" ] || continue
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done < tools/packages.txt
  if [ ${#missing[@]} -gt 0 ]; then
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "installing: ${missing[*]}"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
  fi
}

build() { # build DIR CMAKE-ARGS...
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

case "${1:-}" in
  run)
    shift
    deps
    build build -DCMAKE_BUILD_TYPE=Release
    if [ -x build/zav ]; then exec build/zav "$@"; fi
    exec build/zavcli --help
    ;;
  test)
    deps
    werror=OFF
    [ "${CI:-}" = "true" ] && werror=ON
    build build -DCMAKE_BUILD_TYPE=Release -DZAV_WERROR=$werror
    (cd build && ctest --output-on-failure -j "$jobs")
    build build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAV_SANITIZE=ON -DZAV_BENCH=OFF -DZAV_WERROR=$werror
    (cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$top/tests/lsan.supp" \
        UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")
    ;;
  *)
    echo "usage: ./zav.sh run | ./zav.sh test" >&2
    exit 2
    ;;
esac
