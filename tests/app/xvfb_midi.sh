#!/usr/bin/env bash
# The window program following a MIDI master and recording pads, on a virtual X display against a
# JACK server of the test's own: with SYNC=MIDI in "ZAV.INI" and recording on ([F4]), our partner
# client (tests/platform/jack_midi) plays Start, a clock at 128.5 bpm and four pad notes; the
# tempo box shows the master's tempo while the pads land in their nearest steps, and the session
# zav writes at exit holds those notes and its own tempo, unchanged.
#   xvfb_midi.sh ZAV ZAVCLI JACK_MIDI
set -u
zav=$1
cli=$2
partner=$3
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_jack.sh"
need_tools Xvfb xdotool xwininfo jackd jack_wait jack_lsp jack_connect
trap 'pkill -P $$ -f "jack_midi" 2>/dev/null; sleep 0.2; jack_cleanup; cleanup' EXIT
start_display

what="setup"
"$cli" seq --default > "$tmp/default.txt" || fail "zavcli seq --default exited $?"
dir=$tmp/lib
mkdir -p "$dir/KITS/T/SYN" "$dir/SEQS/T"
printf '[zav]\r\nAUDIO=JACK\r\nJACKCONNECT=0\r\nSYNC=MIDI\r\n' > "$dir/ZAV.INI"
printf '[k]\r\n[c1] SYNTH\r\n[c2] SYNTH\r\n[c3] SYNTH SYNTH\r\n[c4] NULL\r\n[c5] NULL\r\n[c6] NULL\r\n' > "$dir/KITS/T/SYN/KIT.TXT"
cp "$tmp/default.txt" "$dir/SEQS/T/SYN.TXT"
start_jack 256
start_zav "$zav" "$dir/sdl.raw" --folder "$dir" T SYN
wait_port zav:midi_in
keys F4

# Start at frame 200 of the partner's count; a sixteenth is 5147.86 frames at 128.5 bpm, so the
# notes at 30000, 41000, 52000 and 63000 are nearest to sixteenths 6, 8, 10 and 12.
what="following"
"$partner" --frames 150000 --clock 128500 --beats 14 --note 30000:36:90 --note 41000:38:120 --note 52000:42:90 \
  --note 63000:36:90 --log "$tmp/log" > "$tmp/rec.log" 2>&1 &
rp=$!
for i in $(seq 600); do [ -e "$tmp/log.ready" ] && break; sleep 0.05; done
[ -e "$tmp/log.ready" ] || fail "the partner never became ready: $(cat "$tmp/rec.log")"
connect_port msend:out zav:midi_in && connect_port zav:midi_out mrec:in || fail "couldn't connect the partner"
wait $rp || fail "the partner failed: $(cat "$tmp/rec.log")"
screenshot "$tmp/following.png"
close_window

what="the session"
state=$dir/STATE.BIN
[ -s "$state" ] || fail "no STATE.BIN"
lines=$(grep -a -o '0F5064186400000000[0-9A-F]*' "$state" | head -6)
step() { # CHANNEL STEP: the step's 4 hex digits in the live sequence's text
  echo "$lines" | sed -n "${1}p" | cut -c $((19 + 4 * $2))-$((22 + 4 * $2))
}
[ "$(step 1 6)" = C170 ] || fail "channel 1 step 7 is $(step 1 6), not a note: $lines"
[ "$(step 1 12)" = C170 ] || fail "channel 1 step 13 is $(step 1 12), not a note"
[ "$(step 2 8)" = C270 ] || fail "channel 2 step 9 is $(step 2 8), not an accent"
[ "$(step 3 10)" = C170 ] || fail "channel 3 step 11 is $(step 3 10), not a note (the closed hat)"
[ "$(echo "$lines" | sed -n 1p | grep -o C170 | wc -l)" -eq 2 ] || fail "channel 1 has other notes: $lines"
# The live sequence comes first in the file: its song line (tempo, swing, slide) is the default's.
want=$(tr -d '\r' < "$tmp/default.txt" | grep -m1 -A1 '^\[s\]' | tail -1)
got=$(tr -d '\r' < "$state" | grep -a -m1 -A1 '\[s\]' | tail -1)
[ -n "$want" ] && [ "$got" = "$want" ] || fail "the stored tempo changed: $got, not $want"
echo ok
