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
# the commit: 12 hex digits of a commit of this checkout (HEAD, or an earlier one when the build
# predates the last commit), or "unknown" outside a checkout
first=
for p in zav zavcli; do
  what="$p --version"
  [ $p = zav ] && prog=$zav || prog=$cli
  no_display "$prog" --version > "$tmp/out" 2> "$tmp/err"
  rc=$?
  [ $rc -eq 0 ] || fail "exit code $rc: $(cat "$tmp/err")"
  grep -q . "$tmp/err" && ! grep -q '^Suppressions used' "$tmp/err" && fail "stderr: $(cat "$tmp/err")"
  line=$(cat "$tmp/out")
  commit=$(sed -n "s/^$p v$version (commit \([0-9a-f]\{12\}\|unknown\))\$/\1/p" <<< "$line")
  [ -n "$commit" ] || fail "printed \"$line\", not \"$p v$version (commit 0123456789ab)\""
  if git -C "$src" rev-parse HEAD > /dev/null 2>&1; then
    [ "$commit" != unknown ] || fail "the commit is unknown in a git checkout"
    git -C "$src" merge-base --is-ancestor "$commit" HEAD 2> /dev/null || fail "$commit is no commit of this checkout"
  fi
  [ -z "$first" ] || [ "$first" = "$commit" ] || fail "zav and zavcli name different commits"
  first=$commit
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
