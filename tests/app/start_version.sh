#!/usr/bin/env bash
# What the programs say before any window: `--version` of zav and zavcli (the version the window
# title shows and the source commit, without a display), `zav --help`, and zav without a display
# (none named, or one that is not there): one line on stderr and exit 1 at once, with nothing
# written into its folder and nothing locked, instead of running on a driver without a visible
# window.
#   start_version.sh ZAV ZAVCLI SOURCE-DIR
set -u
zav=$1
cli=$2
src=$3
. "$(dirname "$0")/lib.sh"
use_leak_suppressions
no_display() { env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$@"; }

version=$(sed -n 's/.*kVersionText\[\] = "zav v\([0-9.]*\)".*/\1/p' "$src/src/ui/main_window.cpp")
[ -n "$version" ] || fail "no kVersionText in the source"
commit=unknown
if git -C "$src" rev-parse HEAD > /dev/null 2>&1; then
  commit=$(git -C "$src" rev-parse --short=12 HEAD)
fi
for p in zav zavcli; do
  what="$p --version"
  [ $p = zav ] && prog=$zav || prog=$cli
  no_display "$prog" --version > "$tmp/out" 2> "$tmp/err"
  rc=$?
  [ $rc -eq 0 ] || fail "exit code $rc: $(cat "$tmp/err")"
  grep -q . "$tmp/err" && ! grep -q '^Suppressions used' "$tmp/err" && fail "stderr: $(cat "$tmp/err")"
  [ "$(cat "$tmp/out")" = "$p v$version (commit $commit)" ] || fail "printed \"$(cat "$tmp/out")\", not \"$p v$version (commit $commit)\""
done
what="zav --help"
no_display "$zav" --help > "$tmp/out" 2>&1 || fail "exit code $?"
head -n1 "$tmp/out" | grep -q '^usage: zav ' || fail "no usage line: $(cat "$tmp/out")"

# no display: none named, a server that is not there, a Wayland socket that is not there
dead=$tmp/no-such-server
for case in "none" "DISPLAY=:$((6000 + RANDOM % 2000))" "DISPLAY=$dead/x:0" "WAYLAND_DISPLAY=$dead/wayland-0"; do
  what="no display ($case)"
  set -- && [ "$case" != none ] && set -- "$case"
  folder=$tmp/folder
  home=$tmp/home
  mkdir -p "$home" "$folder"
  # timeout: a program that waits for a window nobody sees would hang here
  no_display env "$@" HOME="$home" XDG_RUNTIME_DIR="$tmp" timeout 60 "$zav" --folder "$folder" > "$tmp/out" 2> "$tmp/err"
  rc=$?
  [ $rc -ne 124 ] || fail "zav kept running"
  [ $rc -eq 1 ] || fail "exit code $rc: $(cat "$tmp/err")"
  # the first line (a sanitizer's report may follow at exit)
  [ "$(head -n1 "$tmp/err")" = "zav: no display to open a window on; zavcli works without one" ] || fail "stderr: $(cat "$tmp/err")"
  [ ! -s "$tmp/out" ] || fail "stdout: $(cat "$tmp/out")"
  [ -z "$(ls -A "$folder")" ] || fail "files in the program's folder: $(ls -A "$folder")"
  [ -z "$(ls -A "$home")" ] || fail "files in the home folder: $(ls -A "$home")"
done
echo "start and version: ok"
