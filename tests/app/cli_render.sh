#!/usr/bin/env bash
# zavcli render: file lengths of the three modes, seeded runs repeat exactly, tails, channel
# files, normalising, kits, Ctrl+C, errors.
set -u
cli=$1
. "$(dirname "$0")/lib.sh"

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
"$cli" render "$tmp/notes.txt" -o "$tmp/g.wav" --kit "$tmp/nokit" 2> /dev/null && fail "missing kit succeeded"
[ ! -e "$tmp/g.wav" ] || fail "missing kit left a file"
"$cli" render "$tmp/notes.txt" -o "$tmp/g.wav" --mode bars 2> /dev/null; [ $? -eq 2 ] || fail "bad mode not a usage error"
"$cli" render "$tmp/notes.txt" -o "$tmp/g.wav" --trailing 65536 2> /dev/null; [ $? -eq 2 ] || fail "trailing 65536 accepted"
"$cli" render "$tmp/notes.txt" -o "$tmp/$(printf 'n%.0s' $(seq 300)).wav" 2> "$tmp/e" && fail "long path succeeded"
grep -qx "the file path is too long." "$tmp/e" || fail "long path message: $(cat "$tmp/e")"

# "steps" 1 is one sixteenth: 5513 frames at 120 bpm; swing 60 stretches an odd third one
"$cli" render "$tmp/notes.txt" -o "$tmp/s.wav" --mode steps --repeats 1 --slot 0=SYNTH --seed 7 || fail "steps exited $?"
[ "$(wc -c < "$tmp/s.wav")" -eq $((44 + 4 * 5513)) ] || fail "steps 1: wrong size $(wc -c < "$tmp/s.wav")"

# normalising is on by default and --no-normalize keeps the level as played
"$cli" render "$tmp/notes.txt" -o "$tmp/n.wav" --slot 0=SYNTH --slot 2=synth --seed 7 --no-normalize || fail "--no-normalize exited $?"
[ "$(wc -c < "$tmp/n.wav")" -eq 1411244 ] || fail "--no-normalize: wrong size"
cmp -s "$tmp/a.wav" "$tmp/n.wav" && fail "normalising changed nothing"

# a tail: at least the nominal length, at most 90 s more
"$cli" render "$tmp/notes.txt" -o "$tmp/t.wav" --repeats 1 --trailing 1 --slot 0=SYNTH --seed 7 || fail "trailing exited $?"
size=$(wc -c < "$tmp/t.wav")
[ "$size" -ge $((44 + 4 * 93713)) ] && [ "$size" -le $((44 + 4 * (93713 + 3969000))) ] || fail "tail: size $size"

# one file per channel, all of one length, beside the chosen name (which is not written)
"$cli" render "$tmp/notes.txt" -o "$tmp/ch.wav" --channels --repeats 1 --trailing 2 --slot 0=SYNTH --slot 2=SYNTH --seed 7 \
    || fail "--channels exited $?"
[ ! -e "$tmp/ch.wav" ] || fail "--channels wrote the mix"
sizes=$(for c in 0 1 2 3 4 5; do wc -c < "$tmp/ch_CH$c.wav" || echo missing; done | sort -u)
[ "$(echo "$sizes" | wc -l)" -eq 1 ] && [ "$sizes" != missing ] || fail "channel files differ: $sizes"

# the factory kit beside the program, when it was built
kits="$(dirname "$cli")/KITS/FACTORY"
if [ -d "$kits" ]; then
    kit=$(ls -d "$kits"/*/ | head -n 1)
    "$cli" render "$tmp/notes.txt" -o "$tmp/k.wav" --kit "$kit" --repeats 1 --seed 7 || fail "--kit exited $?"
    [ "$(tail -c +45 "$tmp/k.wav" | tr -d '\0' | wc -c)" -gt 0 ] || fail "kit render is silent"
fi

# Ctrl+C: 256 sixteenths at 5 bpm (13 minutes) stop, and the file goes. The tempo is the first
# field of the [s] line, 24 bits little-endian.
sed '/^\[s\]/{n;s/^....../881300/}' "$tmp/notes.txt" > "$tmp/slow.txt"
"$cli" render "$tmp/slow.txt" -o "$tmp/slow.wav" --mode steps --repeats 256 --slot 0=SYNTH --seed 7 2> "$tmp/e" &
pid=$!
for _ in $(seq 200); do [ -e "$tmp/slow.wav" ] && break; sleep 0.05; done
kill -INT $pid
wait $pid
rc=$?
[ $rc -eq 130 ] || fail "Ctrl+C exit $rc ($(cat "$tmp/e"))"
grep -qx "render canceled." "$tmp/e" || fail "Ctrl+C message: $(cat "$tmp/e")"
[ ! -e "$tmp/slow.wav" ] || fail "Ctrl+C left the file"
"$cli" render --help | grep -q usage || fail "no usage"
echo "cli render: ok"
