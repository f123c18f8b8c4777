#!/usr/bin/env bash
# zavcli render never writes over one of its own inputs: an output that is the sequence file, the
# state file, a file of the kit or a slot's sample, under any spelling, hard link or link, is
# refused before anything is written.
set -u
cli=$1
. "$(dirname "$0")/lib.sh"

"$cli" seq --default > "$tmp/notes.txt" || fail "seq --default exited $?"
"$cli" render "$tmp/notes.txt" -o "$tmp/snare.wav" --mode steps --repeats 1 --slot 0=SYNTH --seed 7 || fail "sample render exited $?"
mkdir "$tmp/sub" "$tmp/kit"
cp "$tmp/snare.wav" "$tmp/kit/kick.wav"  # the kit names it KICK.WAV
printf '[k]\r\n[c1] KICK.WAV\r\n[c2] NULL\r\n[c3] SYNTH NULL\r\n[c4] NULL\r\n[c5] NULL\r\n[c6] NULL\r\n' > "$tmp/kit/KIT.TXT"
cp "$tmp/snare.wav" "$tmp/kit/other.wav"  # in the kit's folder, but not one of its files
printf 'a state' > "$tmp/STATE.BIN"
ln "$tmp/notes.txt" "$tmp/hard.wav"
ln -s notes.txt "$tmp/sym.wav"
ln "$tmp/snare.wav" "$tmp/take_CH2.wav"

# output | other arguments (SEQ first, or --state) | what it would overwrite
cases="$tmp/notes.txt|$tmp/notes.txt|the sequence file
$tmp/sub/../notes.txt|$tmp/notes.txt|the sequence file
$tmp/./notes.txt|$tmp/notes.txt --kit $tmp/kit|the sequence file
$tmp/hard.wav|$tmp/notes.txt|the sequence file
$tmp/sym.wav|$tmp/notes.txt|the sequence file
$tmp/notes.txt|-|the sequence file
$tmp/STATE.BIN|--state $tmp/STATE.BIN|the state file
$tmp/kit/kick.wav|$tmp/notes.txt --kit $tmp/kit|a sample of the kit
$tmp/kit/KIT.TXT|$tmp/notes.txt --kit $tmp/kit|the kit's KIT.TXT
$tmp/snare.wav|$tmp/notes.txt --slot 1=$tmp/snare.wav|a sample file
$tmp/take_CH2.wav|$tmp/notes.txt --channels --slot 1=$tmp/sub/../snare.wav|a sample file"
sums() { find "$tmp" ! -name e ! -name before.sums -exec ls -ld --time-style=+ {} + | sort; find "$tmp" -type f ! -name e ! -name before.sums -exec md5sum {} + | sort; }
sums > "$tmp/before.sums"
while IFS='|' read -r out args input; do
    o=$out
    shown=$out
    # with --channels the chosen name is take.wav and its third channel file is the input
    case $args in *--channels*) o=$tmp/take.wav ;; esac
    # shellcheck disable=SC2086
    if [ "${args%% *}" = - ]; then "$cli" render - -o "$o" --seed 7 < "$tmp/notes.txt" 2> "$tmp/e"
    else "$cli" render $args -o "$o" --seed 7 2> "$tmp/e"; fi
    rc=$?
    [ $rc -eq 1 ] || fail "-o $out with $args: exit $rc ($(cat "$tmp/e"))"
    grep -qxF "zavcli render: $shown would overwrite $input." "$tmp/e" || fail "-o $out with $args: message $(cat "$tmp/e")"
done <<< "$cases"
sums | diff "$tmp/before.sums" - > /dev/null || fail "a refused render changed a file: $(sums | diff "$tmp/before.sums" -)"

# The same inputs render into files that are not among them.
"$cli" render "$tmp/notes.txt" --kit "$tmp/kit" --slot 1="$tmp/snare.wav" -o "$tmp/kit/other.wav" --seed 7 ||
    fail "an unrelated file of the kit's folder was refused"
"$cli" render - -o "$tmp/fresh.wav" --seed 7 < "$tmp/notes.txt" || fail "a sequence from stdin was refused"
echo "cli render inputs: ok"
