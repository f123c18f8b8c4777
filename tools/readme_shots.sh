#!/usr/bin/env bash
# Regenerates the README's screenshots (docs/shot-*.png) from the headless renderer: the ReadmeShots
# tests of tests/ui draw the main screen (at zoom 2), the sample menu, the sample editor, the render
# dialog and a help panel with the factory kit and demo loaded, and write them into docs/. Needs no
# display.
#   tools/readme_shots.sh [BUILD-DIR]     (default: build; configured and built when needed)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" --target test_ui -j "$(nproc 2>/dev/null || echo 2)"
ZAV_SHOTS="$top/docs" "$build/test_ui" --gtest_filter='ReadmeShots.*' --gtest_brief=1
ls -l "$top"/docs/shot-*.png
