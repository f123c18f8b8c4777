#!/usr/bin/env bash
# zavcli render's formats by -o's extension: a FLAC render decodes (with flac and with sox) to
# exactly the sample bytes of the WAV render of the same sequence and seed, channel files and
# tails included; an Ogg render decodes to the same length; both carry the tempo as a BPM
# comment; --seamless checks its options; the tag chunks of a WAV render come last.
set -u
cli=$1
. "$(dirname "$0")/lib.sh"
need_tools flac sox od

"$cli" seq --default > "$tmp/default.txt" || fail "seq --default exited $?"
# every step a note, at 97.5 bpm (the tempo is the first field of the [s] line, 24 bits
# little-endian in hex: 97500 = 0x017CDC)
sed 's/F071/C170/g; /^\[s\]/{n;s/^....../DC7C01/}' "$tmp/default.txt" > "$tmp/notes.txt"
sounds=(--slot 0=SYNTH --slot 2=synth --seed 7)

for run in "plain" "tail --trailing 3" "channels --channels --repeats 1"; do
  set -- $run
  what=$1
  shift
  for ext in wav flac ogg; do
    "$cli" render "$tmp/notes.txt" -o "$tmp/$what.$ext" "${sounds[@]}" "$@" || fail "render .$ext exited $?"
  done
  files=$what
  [ "$what" = channels ] && files="${what}_CH0 ${what}_CH3 ${what}_CH5"
  for f in $files; do
    head -c 4 "$tmp/$f.flac" | grep -q fLaC || fail "$f.flac is no FLAC file"
    head -c 4 "$tmp/$f.ogg" | grep -q OggS || fail "$f.ogg is no Ogg file"
    wav_data "$tmp/$f.wav" > "$tmp/$f.pcm"
    flac -d -s -c --force-raw-format --endian=little --sign=signed "$tmp/$f.flac" > "$tmp/$f.flac.pcm" \
      || fail "flac could not decode $f.flac"
    cmp -s "$tmp/$f.pcm" "$tmp/$f.flac.pcm" || fail "$f.flac does not decode to the WAV's samples"
    sox "$tmp/$f.flac" -t raw -e signed -b 16 -L - > "$tmp/$f.sox.pcm" || fail "sox could not decode $f.flac"
    cmp -s "$tmp/$f.pcm" "$tmp/$f.sox.pcm" || fail "sox decodes $f.flac to other samples"
    sox "$tmp/$f.ogg" -t raw -e signed -b 16 -L - > "$tmp/$f.ogg.pcm" || fail "sox could not decode $f.ogg"
    [ "$(wc -c < "$tmp/$f.ogg.pcm")" -eq "$(wc -c < "$tmp/$f.pcm")" ] || fail "$f.ogg is not as long as the WAV"
    for ext in flac ogg; do
      sox --i -a "$tmp/$f.$ext" | grep -qx 'BPM=97.5' || fail "$f.$ext has no BPM=97.5 comment: $(sox --i -a "$tmp/$f.$ext")"
    done
  done
done
what=

# --seamless: whole loops only, no tail
"$cli" render "$tmp/notes.txt" -o "$tmp/x.wav" --seamless --mode pattern 2> /dev/null; [ $? -eq 2 ] || fail "--seamless --mode pattern accepted"
"$cli" render "$tmp/notes.txt" -o "$tmp/x.wav" --seamless --trailing 1 2> /dev/null; [ $? -eq 2 ] || fail "--seamless --trailing accepted"
"$cli" render "$tmp/notes.txt" -o "$tmp/s.wav" --seamless --repeats 1 "${sounds[@]}" || fail "--seamless exited $?"
"$cli" render "$tmp/notes.txt" -o "$tmp/l.wav" --mode loop --repeats 1 "${sounds[@]}" || fail "--mode loop exited $?"
[ "$(wc -c < "$tmp/s.wav")" -eq "$(wc -c < "$tmp/l.wav")" ] || fail "a seamless loop is not one loop long"
[ ! -e "$tmp/x.wav" ] || fail "a refused render left a file"

# A WAV render: RIFF, fmt, data, then smpl, acid and LIST, the RIFF size covering them.
f=$tmp/l.wav
size=$(wc -c < "$f")
[ "$(od -An -tu4 -j 4 -N 4 "$f" | tr -d ' ')" -eq $((size - 8)) ] || fail "the RIFF size does not cover the file"
data=$(od -An -tu4 -j 40 -N 4 "$f" | tr -d ' ')
ids=$(for at in $((44 + data)) $((44 + data + 68)) $((44 + data + 100)); do dd if="$f" bs=1 skip=$at count=4 2>/dev/null; echo; done | tr '\n' ' ')
[ "$ids" = "smpl acid LIST " ] || fail "after the samples: $ids"
exit 0
