#!/usr/bin/env bash
# A sample loaded through the menus and a render through the render dialogs, by keyboard as far
# as it goes: zav starts on a beat for channel 1 whose slot is empty; a click on the channel's
# "load sample..." field opens the sample menu, the arrow keys and Enter pick "browse...", the
# sample's full path is typed into the file dialog; then the "render" button, Enter on the
# options, a typed file name in the save dialog and Enter on the result. The WAV written has the
# options' length (four bars), the sample on every beat, and is the very file zavcli renders from
# the same sequence and sample.
#   xvfb_menus.sh ZAV ZAVCLI     (the sample is the factory kick from ZAV's build folder)
set -u
zav=$1
cli=$2
. "$(dirname "$0")/lib.sh"
use_leak_suppressions
need_tools Xvfb xdotool xwininfo od awk cmp
kick=$(factory_kick "$zav") || exit 1

# 120 BPM, a note on every beat of channel 1: a bar is 88200 frames, a beat 22050.
bar=88200
dir=$tmp/prog
mkdir -p "$dir/KITS/T/EMPTY" "$dir/SEQS/T" "$tmp/samples" "$tmp/out"
cp "$kick" "$tmp/samples/BOOM.WAV"
printf '[k]\r\n[c1] NULL\r\n[c2] NULL\r\n[c3] NULL NULL\r\n[c4] NULL\r\n[c5] NULL\r\n[c6] NULL\r\n' > "$dir/KITS/T/EMPTY/KIT.TXT"
"$cli" seq --default | awk 'prev ~ /^\[1\]/ { for (s = 0; s < 16; s += 4) { p = 19 + 4 * s; $0 = substr($0, 1, p - 1) "C170" substr($0, p + 4) } } { print; prev = $0 }' > "$dir/SEQS/T/EMPTY.TXT"
[ "$(grep -o C170 "$dir/SEQS/T/EMPTY.TXT" | wc -l)" -eq 4 ] || fail "the test sequence has no four notes"

start_display
start_zav "$zav" "$tmp/audio.raw" --folder "$dir" T EMPTY

# The sample menu on channel 1's field (8..122 x 34..49): FAVES, EDIT and UNLOAD are greyed for an
# empty slot, so Down lands on SYNTH and Down again on "browse...".
click_at 65 41
keys Down Down Return
type_text "$tmp/samples/BOOM.WAV"
keys Return

# "render" in the top bar; the options as they are; the save dialog's suggested name goes (its
# backspaces at the empty line only climb folders) for a typed absolute path.
click_at 575 16
keys Return
for _ in $(seq 40); do xdotool key BackSpace; done
type_text "$tmp/out/beat.wav"
keys Return
wait_size "$tmp/out/beat.wav" $((44 + 4 * bar * 4)) "the rendered file"
wait_closed "$tmp/out/beat.wav"
sleep 0.5    # the progress panel gives way to the result at the next frame
keys Return  # the result panel's "ozav"

close_window

wav=$tmp/out/beat.wav
[ "$(head -c 4 "$wav")" = RIFF ] && [ "$(dd if="$wav" bs=1 skip=8 count=8 2>/dev/null)" = "WAVEfmt " ] || fail "not a WAV file"
[ "$(od -An -tu2 -j 20 -N 4 "$wav" | tr -s ' ')" = " 1 2" ] || fail "not 16-bit PCM stereo: $(od -An -tu2 -j 20 -N 4 "$wav")"
[ "$(od -An -tu4 -j 24 -N 4 "$wav" | tr -d ' ')" = 44100 ] || fail "not 44100 Hz"
[ "$(od -An -tu2 -j 34 -N 2 "$wav" | tr -d ' ')" = 16 ] || fail "not 16 bits"
[ "$(dd if="$wav" bs=1 skip=36 count=4 2>/dev/null)" = data ] || fail "no data chunk at 36"
bytes=$(od -An -tu4 -j 40 -N 4 "$wav" | tr -d ' ')
[ "$bytes" -eq $((4 * bar * 4)) ] || fail "$bytes bytes of sound, not four bars"
# the samples, then the smpl, acid and LIST/INFO chunks
[ "$(stat -c %s "$wav")" -eq $((44 + bytes + render_tags)) ] || fail "the file size doesn't match its data chunk and tags"
found=$(onsets "$wav" 44 "$bytes")
[ "$(head -n1 <<< "$found")" -lt 1024 ] || fail "the first beat is not at the start"
expect_onsets "rendered" $bar "0 22050 44100 66150" $((3 * bar)) <<< "$found" || fail "the loaded sample doesn't play on the beats"

# The same sequence and sample through zavcli: the same file.
"$cli" render "$dir/SEQS/T/EMPTY.TXT" --slot "0=$tmp/samples/BOOM.WAV" -o "$tmp/cli.wav" --seed 1 > "$tmp/cli.log" 2>&1 ||
  fail "zavcli render exited $?: $(cat "$tmp/cli.log")"
cmp -s "$wav" "$tmp/cli.wav" || fail "the window's render differs from zavcli's ($(cmp "$wav" "$tmp/cli.wav" 2>&1))"
echo "xvfb menus: ok"
