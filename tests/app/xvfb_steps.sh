#!/usr/bin/env bash
# Steps clicked on the grid are heard: zav starts on an empty sequence with the synth on channel 1
# (kit and sequence named on the command line), three cells of the first row are clicked, [SPACE]
# plays into SDL's disk audio driver and the notes come at exactly those steps, bar after bar.
# Ctrl+Z takes the last click back: the next recording lacks that note, and so does the sequence
# in the session written at the close (rendered by zavcli from STATE.BIN).
#   xvfb_steps.sh ZAV ZAVCLI
set -u
zav=$1
cli=$2
. "$(dirname "$0")/lib.sh"
use_leak_suppressions
need_tools Xvfb xdotool xwininfo od awk

# 120 BPM: a sixteenth is 5512.5 frames, a bar of sixteen 88200.
steps="0 3 8"
bar=88200
at() { echo $(( ($1 * 11025 + 1) / 2 )); }  # frame of a step, rounded
offsets_all="$(at 0) $(at 3) $(at 8)"
offsets_undone="$(at 0) $(at 3)"

dir=$tmp/prog
make_synth_folder "$dir" "$cli"
grep -q C170 "$dir/SEQS/T/SYN1.TXT" && fail "the default sequence is not empty"

start_display
start_zav "$zav" "$tmp/play.raw" --folder "$dir" T SYN1

# Cell geometry of the step grid: 22 x 67 cells from (293, 32), channel 1 in the first row.
for s in $steps; do click_at $((293 + 22 * s + 11)) $((32 + 33)); done
keys space
wait_size "$tmp/play.raw" $(( (bar + 6 * 5513 + 2 * 44100) * 4 )) "the first recording"
onsets "$tmp/play.raw" 0 $(( (bar + 6 * 5513 + 2 * 44100) * 4 )) |
  expect_onsets "clicked steps $steps" $bar "$offsets_all" $((bar + $(at 3))) || fail "the clicked steps are not what plays"

# Undo the last click while playing, then stop and play again: the disk driver makes its file
# anew each time the device opens.
keys ctrl+z
keys space
wait_closed "$tmp/play.raw"
rm -f "$tmp/play.raw"
keys space
wait_size "$tmp/play.raw" $(( (bar + 6 * 5513 + 2 * 44100) * 4 )) "the second recording"
onsets "$tmp/play.raw" 0 $(( (bar + 6 * 5513 + 2 * 44100) * 4 )) |
  expect_onsets "after ctrl+z" $bar "$offsets_undone" $((bar + $(at 3))) || fail "ctrl+z did not take the last step back"

# Closing writes the session; its sequence has the two remaining notes.
close_window
head -c 8 "$dir/STATE.BIN" 2>/dev/null | grep -q ZAVSTATE || fail "no session file"
"$cli" render --state "$dir/STATE.BIN" -o "$tmp/state.wav" --repeats 2 --no-normalize --seed 1 > "$tmp/render.log" 2>&1 ||
  fail "zavcli render --state exited $?: $(cat "$tmp/render.log")"
[ "$(head -c 4 "$tmp/state.wav")" = RIFF ] && [ "$(dd if="$tmp/state.wav" bs=1 skip=36 count=4 2>/dev/null)" = data ] ||
  fail "the rendered session is no plain WAV"
bytes=$(( $(stat -c %s "$tmp/state.wav") - 44 - render_tags ))  # the tag chunks follow the samples
[ "$bytes" -eq $((2 * bar * 4)) ] || fail "the rendered session holds $bytes bytes of sound, not two bars"
found=$(onsets "$tmp/state.wav" 44 "$bytes")
[ "$(head -n1 <<< "$found")" -lt 1024 ] || fail "the saved sequence's first note is not on the first step"
expect_onsets "saved session" $bar "$offsets_undone" $((bar + $(at 3))) <<< "$found" || fail "the saved sequence is not the undone one"
echo "xvfb steps: ok"
