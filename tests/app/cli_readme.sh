#!/usr/bin/env bash
# The README's table of zavcli render options against the tool: every option it lists is one the
# tool knows, every value word it names and both ends of every range are accepted, the value past
# a range's end is refused, and every option of `zavcli render --help` is in the README.
set -u
cli=$1
readme=$(cd "$(dirname "$0")/../.." && pwd)/README.md
. "$(dirname "$0")/lib.sh"
[ -r "$readme" ] || fail "no README at $readme"

"$cli" seq --default > "$tmp/notes.txt" || fail "seq --default exited $?"
"$cli" render --help > "$tmp/help" || fail "render --help exited $?"
# The output is refused only after every option has been read (exit 1), so a FIFO in its place
# (and in that of its first channel file) tells an accepted option (1) from a refused one (2)
# without rendering anything.
mkfifo "$tmp/out.wav" "$tmp/out_CH0.wav"
exit_of() { timeout 20 "$cli" render "$tmp/notes.txt" -o "$tmp/out.wav" "$@" > /dev/null 2>&1; echo $?; }

rows=$(awk '/^Options of `zavcli render`:/ { on = 1; next } on && /^\| `-/ { print } on && /^$/ && seen { exit } on && /^\|/ { seen = 1 }' "$readme")
[ "$(echo "$rows" | wc -l)" -ge 5 ] || fail "the README's render options table was not found"
while IFS= read -r row; do
    option_cell=$(echo "$row" | cut -d'|' -f2 | tr -d '`' | sed 's/^ *//; s/ *$//')
    meaning=$(echo "$row" | cut -d'|' -f3-)
    opt=${option_cell%% *}
    arg=${option_cell#"$opt"}
    grep -q -- "^ *$opt " "$tmp/help" || fail "$opt is in the README but not in render --help"
    if [ -z "$arg" ]; then
        [ "$(exit_of "$opt")" = 1 ] || fail "$opt is refused"
        continue
    fi
    case $arg in *=*) continue ;; esac  # K=F: checked by cli_render.sh
    for word in $(echo "$meaning" | grep -o '`[^`]*`' | tr -d '`'); do
        [ "$(exit_of "$opt" "$word")" = 1 ] || fail "README: $opt $word is refused by the tool"
    done
    range=$(echo "$meaning" | grep -o '[0-9]\+–[0-9]\+' | head -n1)
    if [ -n "$range" ]; then
        lo=${range%–*} hi=${range#*–}
        for v in "$lo" "$hi"; do [ "$(exit_of "$opt" "$v")" = 1 ] || fail "README: $opt $v is refused by the tool"; done
        [ "$(exit_of "$opt" $((hi + 1)))" = 2 ] || fail "$opt $((hi + 1)) is accepted past the README's range $range"
    fi
done <<< "$rows"

# and the other way round: what the help offers, the README tells
for opt in $(grep -o '^  -[-a-z]*' "$tmp/help"); do
    grep -qE -- "[\` ]$opt[\` ]" "$readme" || fail "$opt of render --help is not in the README"
done
echo "cli readme: ok"
