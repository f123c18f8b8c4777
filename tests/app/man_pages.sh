#!/usr/bin/env bash
# The manual pages zav.1 and zavcli.1 as they are installed: both render with man -l without a
# warning, zavcli's has a section for every command its --help lists, and every option that
# `zav --help`, `zavcli --help` and `zavcli COMMAND --help` list is in the page (a command's
# options in its own section).
#   man_pages.sh ZAV ZAVCLI     (the pages lie in man/ of the build folder ZAVCLI is in)
set -u
zav=$1
cli=$2
build=$(cd "$(dirname "$cli")" && pwd)
. "$(dirname "$0")/lib.sh"
need_tools man groff

render() { # PAGE.gz OUT
  MANWIDTH=250 LC_ALL=C.UTF-8 man --warnings -l "$1" > "$2" 2> "$tmp/man.err"
  local rc=$?
  [ $rc -eq 0 ] || fail "man -l $(basename "$1") exited $rc: $(cat "$tmp/man.err")"
  [ ! -s "$tmp/man.err" ] || fail "man -l $(basename "$1") warns: $(cat "$tmp/man.err")"
  grep -q '^NAME' "$2" || fail "$(basename "$1") has no NAME section"
}
# The options a help text lists: words that start with one or two dashes and a letter.
options_of() { grep -oE '(^|[^A-Za-z0-9_-])--?[a-z][a-z-]*' | sed -E 's/^[^-]*//' | sort -u; }
# Lines of a rendered page from a section heading (3-space indented) to the next one.
section() { # FILE HEADING
  awk -v h="$2" '$0 == "   " h { on = 1; next } on && /^(   )?[^ ]/ { exit } on' "$1"
}
has_option() { # TEXT-FILE OPTION
  grep -qE -- "(^|[^A-Za-z0-9_-])$2([^A-Za-z0-9_-]|$)" "$1"
}

for page in zav zavcli; do
  [ -s "$build/man/$page.1.gz" ] || fail "no man/$page.1.gz in the build folder"
  render "$build/man/$page.1.gz" "$tmp/$page.txt"
done

what="zav --help"
"$zav" --help > "$tmp/help" 2>&1 || fail "exit code $?"
n=0
for o in $(options_of < "$tmp/help"); do
  has_option "$tmp/zav.txt" "$o" || fail "$o is not in zav.1"
  n=$((n + 1))
done
[ $n -ge 4 ] || fail "only $n options found in: $(cat "$tmp/help")"

what="zavcli --help"
"$cli" --help > "$tmp/help" 2>&1 || fail "exit code $?"
for o in $(options_of < "$tmp/help"); do
  has_option "$tmp/zavcli.txt" "$o" || fail "$o is not in zavcli.1"
done
commands=$(sed -n '/^commands:/,/^$/s/^  \([a-z]*\) .*/\1/p' "$tmp/help")
[ "$(echo $commands | wc -w)" -ge 5 ] || fail "only these commands in --help: $commands"
for c in $commands; do
  what="zavcli $c --help"
  section "$tmp/zavcli.txt" "zavcli $c" > "$tmp/section"
  [ -s "$tmp/section" ] || fail "zavcli.1 has no section \"zavcli $c\""
  grep -q 'Exit status' "$tmp/section" || fail "the section of $c gives no exit status"
  "$cli" "$c" --help > "$tmp/help" 2>&1 || fail "exit code $?"
  for o in $(options_of < "$tmp/help"); do
    [ "$o" = "-" ] && continue
    has_option "$tmp/section" "$o" || fail "$o is not in the section of $c in zavcli.1"
  done
done
echo "man pages: ok"
