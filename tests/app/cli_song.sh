#!/usr/bin/env bash
# zavcli render --song and trace --song: a three-entry song of factory demos (two with kits of
# their own, one with --kit's sounds) renders to the sum of its entries' pattern lengths, each
# entry taking over on the frame trace names, playing there as it plays alone, its first entry
# sample for sample its own render; and the song's error paths.
set -u
cli=$1
dir=$(dirname "$cli")
. "$(dirname "$0")/lib.sh"

lib=$tmp/lib
mkdir -p "$lib/SONGS/LIVE" "$lib/SEQS/SET" "$lib/KITS"
cp "$dir/SEQS/FACTORY/BASIC.TXT" "$lib/SEQS/SET/A.TXT"
cp "$dir/SEQS/FACTORY/SWING.TXT" "$lib/SEQS/SET/B.TXT"
cp "$dir/SEQS/FACTORY/DUB.TXT" "$lib/SEQS/c.txt"  # found ignoring letter case
cp -r "$dir/KITS/FACTORY" "$lib/KITS/FACTORY"
cat > "$lib/SONGS/LIVE/GIG.TXT" << 'EOF'
# a short set
SET/A x2 KIT FACTORY/BASIC
SET/B    KIT FACTORY/SWING   # one pass
/C x3
EOF

frames_of() { wav_frames "$1"; }
# The pattern length of N passes of a sequence, as the pattern render counts it.
pattern() { "$cli" render "$1" --mode pattern --repeats "$2" --no-normalize --seed 1 -o "$tmp/p.wav" \
    --kit "$dir/KITS/FACTORY/BASIC" || fail "render $1"; frames_of "$tmp/p.wav"; }

fa=$(pattern "$lib/SEQS/SET/A.TXT" 2)
fb=$(pattern "$lib/SEQS/SET/B.TXT" 1)
fc=$(pattern "$lib/SEQS/c.txt" 3)
b1=$fa
b2=$((fa + fb))
total=$((fa + fb + fc))

"$cli" trace --song "$lib/SONGS/LIVE/GIG.TXT" > "$tmp/trace" 2> "$tmp/err" || fail "trace --song: $(cat "$tmp/err")"
grep ' switch ' "$tmp/trace" > "$tmp/switches"
printf '0 switch 1 SET/A\n%s switch 2 SET/B\n%s switch 3 /C\n' "$b1" "$b2" | diff - "$tmp/switches" > /dev/null ||
    fail "switch lines: $(cat "$tmp/switches"), want 0, $b1, $b2"
last=$(grep -v ' switch ' "$tmp/trace" | tail -1 | cut -d' ' -f1)
[ "$last" -lt "$total" ] || fail "trace runs past the song's $total frames by default ($last)"

# Between its switch and the next, entry 2 plays exactly as a fresh trace of its sequence.
"$cli" trace "$lib/SEQS/SET/B.TXT" --frames "$fb" > "$tmp/alone" || fail "trace B"
awk -v a="$b1" -v b="$b2" '$2 != "switch" && $1 >= a && $1 < b { $1 -= a; print }' "$tmp/trace" | diff - "$tmp/alone" > /dev/null ||
    fail "entry 2 does not play as its sequence does alone"

# The render: one file of the summed length, named outputs, and the first entry its own render.
"$cli" render --song "$lib/SONGS/LIVE/GIG.TXT" --kit "$dir/KITS/FACTORY/DUB" --no-normalize --seed 7 -o "$tmp/song.wav" \
    2> "$tmp/err" || fail "render --song: $(cat "$tmp/err")"
[ "$(frames_of "$tmp/song.wav")" -eq "$total" ] || fail "song of $(frames_of "$tmp/song.wav") frames, want $fa + $fb + $fc = $total"
"$cli" render "$lib/SEQS/SET/A.TXT" --repeats 2 --kit "$lib/KITS/FACTORY/BASIC" --no-normalize --seed 7 -o "$tmp/a.wav" ||
    fail "render A"
cmp -s <(head -c $((44 + 4 * fa)) "$tmp/song.wav" | tail -c +45) <(wav_data "$tmp/a.wav") ||
    fail "the song's first entry differs from its own render"
# The third entry plays with --kit's sounds (DUB), not with the SWING kit before it: its first
# pass alone with DUB's kit and with SWING's differ, and the song has the first.
"$cli" render --song "$lib/SONGS/LIVE/GIG.TXT" --kit "$dir/KITS/FACTORY/AURA" --no-normalize --seed 7 -o "$tmp/song2.wav" ||
    fail "render --song with another --kit"
cmp -s <(head -c $((44 + 4 * b2)) "$tmp/song.wav") <(head -c $((44 + 4 * b2)) "$tmp/song2.wav") ||
    fail "--kit changed the entries that have kits of their own"
cmp -s "$tmp/song.wav" "$tmp/song2.wav" && fail "--kit did not give the third entry its sounds"

# Normalised with a tail, the length is the song plus the ring-out.
"$cli" render --song "$lib/SONGS/LIVE/GIG.TXT" --trailing 16 --seed 7 -o "$tmp/tail.wav" || fail "render --song --trailing"
[ "$(frames_of "$tmp/tail.wav")" -ge "$total" ] || fail "the tail made the song shorter"

# --library names the folder when the song lies elsewhere.
cp "$lib/SONGS/LIVE/GIG.TXT" "$tmp/gig.txt"
"$cli" trace --song "$tmp/gig.txt" > /dev/null 2> "$tmp/err" && fail "a song outside SONGS ran without --library"
grep -q 'in no SONGS folder' "$tmp/err" || fail "no word of the missing library: $(cat "$tmp/err")"
"$cli" trace --song "$tmp/gig.txt" --library "$lib" | grep ' switch ' | diff - "$tmp/switches" > /dev/null ||
    fail "--library gives other switches"

# Refusals: a bad line with its number, a missing sequence, a missing kit, options that do not go.
printf 'SET/A\nSET/B x0\n' > "$lib/SONGS/BAD.TXT"
"$cli" render --song "$lib/SONGS/BAD.TXT" -o "$tmp/bad.wav" 2> "$tmp/err" && fail "a bad song rendered"
grep -q 'line 2: the count is x1 to x256.' "$tmp/err" || fail "bad count: $(cat "$tmp/err")"
[ -e "$tmp/bad.wav" ] && fail "a refused song left a file"
printf 'SET/A\nSET/NONE\n' > "$lib/SONGS/GONE.TXT"
"$cli" trace --song "$lib/SONGS/GONE.TXT" > /dev/null 2> "$tmp/err" && fail "a missing sequence ran"
grep -q "SET/NONE: the seq isn't there any more." "$tmp/err" || fail "missing sequence: $(cat "$tmp/err")"
printf 'SET/A KIT NOKIT\n' > "$lib/SONGS/NOKIT.TXT"
"$cli" render --song "$lib/SONGS/NOKIT.TXT" -o "$tmp/nokit.wav" 2> "$tmp/err" && fail "a missing kit rendered"
grep -q 'there is no kit folder' "$tmp/err" || fail "missing kit: $(cat "$tmp/err")"
"$cli" render --song "$lib/SONGS/LIVE/GIG.TXT" --repeats 2 -o "$tmp/x.wav" 2> /dev/null && fail "--song took --repeats"
"$cli" render "$lib/SEQS/SET/A.TXT" --library "$lib" -o "$tmp/x.wav" 2> /dev/null && fail "--library without --song"
"$cli" render --song "$lib/SONGS/LIVE/GIG.TXT" -o "$lib/SEQS/SET/B.TXT" 2> "$tmp/err" && fail "rendered over a sequence of the song"
grep -q 'would overwrite a sequence file of the song' "$tmp/err" || fail "overwrite: $(cat "$tmp/err")"
"$cli" render --help | grep -q -- '--song FILE' || fail "--help does not name --song"
"$cli" trace --help | grep -q -- '--song' || fail "trace --help does not name --song"
echo ok
