#!/usr/bin/env bash
# zavcli render: file length from the pattern and repeats, seeded runs repeat exactly, errors.
set -u
cli=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$cli" seq --default > "$tmp/default.txt" || fail "seq --default exited $?"
# every step a note (the empty step word F071 becomes the note word C170)
sed 's/F071/C170/g' "$tmp/default.txt" > "$tmp/notes.txt"

# 120 bpm, 16 sixteenths, 4 repeats: 352800 frames, 1411200 data bytes after the 44-byte header.
"$cli" render "$tmp/notes.txt" -o "$tmp/a.wav" --slot 0=SYNTH --slot 2=synth --seed 7 || fail "render exited $?"
[ "$(wc -c < "$tmp/a.wav")" -eq 1411244 ] || fail "4 repeats: wrong size $(wc -c < "$tmp/a.wav")"
head -c 4 "$tmp/a.wav" | grep -q RIFF || fail "no RIFF header"
# the synth channels make sound: some data byte is not zero
[ "$(tail -c +45 "$tmp/a.wav" | tr -d '\0' | wc -c)" -gt 0 ] || fail "render is silent"

"$cli" render "$tmp/notes.txt" -o "$tmp/b.wav" --slot 0=SYNTH --slot 2=synth --seed 7 || fail "second render exited $?"
cmp -s "$tmp/a.wav" "$tmp/b.wav" || fail "same seed gave a different file"

"$cli" render "$tmp/notes.txt" -o "$tmp/c.wav" --repeats 1 --volume 0 --slot 0=SYNTH --seed 7 || fail "repeats 1 exited $?"
[ "$(wc -c < "$tmp/c.wav")" -eq 352844 ] || fail "1 repeat: wrong size"
[ "$(tail -c +45 "$tmp/c.wav" | tr -d '\0' | wc -c)" -eq 0 ] || fail "volume 0 is not silent"

printf '[v]\r\n07\r\n' > "$tmp/bad.txt"
"$cli" render "$tmp/bad.txt" -o "$tmp/d.wav" 2> "$tmp/e"
[ $? -eq 1 ] || fail "damaged sequence did not exit 1"
grep -qx "this sequence is damaged." "$tmp/e" || fail "damaged message missing"
[ ! -e "$tmp/d.wav" ] || fail "damaged sequence left a file"
"$cli" render "$tmp/notes.txt" -o "$tmp/e.wav" --slot 0="$tmp/missing.wav" 2> /dev/null && fail "missing sample succeeded"
[ ! -e "$tmp/e.wav" ] || fail "failed load left a file"
"$cli" render "$tmp/notes.txt" -o "$tmp/nodir/f.wav" 2> "$tmp/e" && fail "unwritable path succeeded"
grep -q "couldn't make f.wav" "$tmp/e" || fail "unwritable path message: $(cat "$tmp/e")"
"$cli" render "$tmp/notes.txt" -o "$tmp/g.wav" --slot 7=SYNTH 2> /dev/null && fail "slot 7 succeeded"
"$cli" render "$tmp/notes.txt" -o "$tmp/g.wav" --repeats 0 2> /dev/null && fail "repeats 0 succeeded"
"$cli" render "$tmp/notes.txt" -o "$tmp/g.wav" --volume 101 2> /dev/null && fail "volume 101 succeeded"
"$cli" render "$tmp/notes.txt" 2> /dev/null && fail "no -o succeeded"
"$cli" render "$tmp/notes.txt" -o "$tmp/g.wav" --kit "$tmp" 2> "$tmp/e" && fail "--kit succeeded"
grep -q "not available yet" "$tmp/e" || fail "--kit message missing"
"$cli" render --help | grep -q usage || fail "no usage"
echo "cli render: ok"
