#!/usr/bin/env bash
# MIDI through a JACK server of the test's own (jackd's dummy driver), with our partner client
# (tests/platform/jack_midi) on the other end, every frame on the server's count:
#  - clock out: Start on the frame of the first step, ticks exactly 44100*60/(tempo*24) frames
#    apart with the fraction carried (tick k on frame ceil(k * 110250000 / tempo) after Start),
#    Stop when play ends; from a step, Song Position Pointer and Continue on that step's frame;
#  - pads: a note-on at frame f of a period sounds on frame f; velocity and channel filter;
#  - clock in: Start, ticks and Stop from the partner drive play at 100, 128.5 and 174 bpm, with
#    and without 1 ms of jitter, and over a ramp; the straight sixteenths sound on the frames of
#    their ticks.
#   jack_midi.sh ZAVCLI JACK_MIDI
set -u
cli=$1
partner=$2
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_jack.sh"
need_tools jackd jack_wait jack_lsp jack_connect
trap 'pkill -P $$ -f "zavcli play|jack_midi" 2>/dev/null; sleep 0.2; jack_cleanup; cleanup' EXIT

what="options"
for bad in "--sync alsa x.txt" "--midi-channel 17 x.txt" "--from 7:1 x.txt" "--from 1:17 x.txt" "--from 1 x.txt" "--midi-to"; do
  "$cli" play $bad > /dev/null 2>&1
  [ $? -eq 2 ] || fail "'$bad' did not exit 2"
done
"$cli" play --help | grep -q -- "--midi-clock" || fail "--help says nothing of --midi-clock"

"$partner" --click "$tmp/click.wav" || fail "no click"
# Waits (up to 30 s) until the partner's ports can be connected.
wait_partner() {
  local i
  for i in $(seq 600); do
    [ -e "$tmp/log.ready" ] && return 0
    sleep 0.05
  done
  fail "the partner never became ready: $(cat "$tmp/rec.log")"
}
"$cli" seq --default | sed 's/F071/C170/g' > "$tmp/notes.txt"   # a note on every step of every channel
"$cli" seq --default > "$tmp/empty.txt"

# Clock out from the top: the log's first MIDI message is Start, on the frame of the first
# sound, with the first tick; then tick k on frame start + ceil(k * 110250000 / tempo), the frame
# at or after its exact time, as the sequence's own steps.
clock_out() { # PERIOD [FROM]
  what="clock out at period $1${2:+ from $2}"
  rm -f "$tmp/log.ready"
  "$partner" --frames 132300 --ports 1 --log "$tmp/log" > "$tmp/rec.log" 2>&1 &
  local rp=$!
  wait_partner
  "$cli" play "$tmp/notes.txt" --slot 0="$tmp/click.wav" --seconds 2 --audio jack --no-connect \
    --connect mrec:in_1,mrec:in_1 --midi-clock --midi-to mrec:in ${2:+--from $2} 2> "$tmp/play.log" ||
    fail "play exited $?: $(cat "$tmp/play.log")"
  wait $rp || fail "the partner failed: $(cat "$tmp/rec.log")"
  local tempo
  tempo=$(grep -o '[0-9]*\.[0-9]* bpm' "$tmp/play.log" | tail -1 | tr -d '. bpm')
  [ -n "$tempo" ] || fail "no tempo in the status line: $(cat "$tmp/play.log")"
  awk -v tempo="$tempo" -v want="${3:-250}" -v spp="${4:-}" '
    $1 == "onset" && !sound { sound = $3 }
    $1 == "midi" && $3 == 248 { tick[n++] = $2 }
    $1 == "midi" && ($3 == 250 || $3 == 251) && !begin { begin = $2; kind = $3 }
    $1 == "midi" && $3 == 242 { pos = $4 + 128 * $5; spp_frame = $2 }
    $1 == "midi" && $3 == 252 { stop = $2 }
    END {
      if (!begin) { print "no Start or Continue"; exit 1 }
      if (kind != want) { print "began with " kind ", not " want; exit 1 }
      if (begin != sound) { print "Start/Continue on " begin ", the first sound on " sound; exit 1 }
      if (tick[0] != begin) { print "first tick on " tick[0] ", not with Start on " begin; exit 1 }
      if (spp != "" && pos != spp) { print "song position " pos ", not " spp; exit 1 }
      if (spp != "" && spp_frame > begin) { print "song position after Continue"; exit 1 }
      if (n < 90) { print "only " n " ticks"; exit 1 }
      for (k = 1; k < n; ++k) {
        want_frame = begin + int((k * 110250000 + tempo - 1) / tempo)
        if (tick[k] != want_frame) { print "tick " k " on " tick[k] ", not " want_frame; exit 1 }
      }
      if (!stop || stop < tick[n - 1]) { print "no Stop after the last tick"; exit 1 }
    }' "$tmp/log" || fail "$(tail -3 "$tmp/play.log")"
}

for p in 256 64 1024; do
  start_jack $p
  clock_out $p
done
# From step 5 of channel 1 (a sixteenth): Song Position 4, then Continue with the first tick on
# the step's first frame.
clock_out 128 1:5 251 4

# Pads: with zav waiting for a master (stopped) and with it playing a silent pattern, note-ons at
# chosen frames of periods sound on exactly those frames (channel 1's click); a note for another
# MIDI channel, a note-off and a note that maps to nothing do not sound.
pads() { # PLAY-OPTION...
  what="pads $*"
  rm -f "$tmp/log.ready"
  "$partner" --frames 60000 --ports 1 --note 10077:36:90 --note 20000:36:90:2 --note 30000:36:0 --note 40000:50:90 \
    --note 45123:60:127 --log "$tmp/log" > "$tmp/rec.log" 2>&1 &
  local rp=$!
  wait_partner
  "$cli" play "$tmp/empty.txt" --slot 0="$tmp/click.wav" --seconds 3 --audio jack --no-connect "$@" \
    --midi-channel 1 --connect mrec:in_1,mrec:in_1 --midi-from msend:out 2> "$tmp/play.log" &
  local pp=$!
  wait $rp || fail "the partner failed: $(cat "$tmp/rec.log")"
  wait $pp || fail "play exited $?: $(cat "$tmp/play.log")"
  awk '
    $1 == "start" { s = $2 }
    $1 == "onset" { on[n++] = $3 - s }
    END {
      if (n != 2) { print n " sounds, not 2"; exit 1 }
      if (on[0] != 10077 || on[1] != 45123) { print "sounded on " on[0] " and " on[1] ", not 10077 and 45123"; exit 1 }
    }' "$tmp/log" || fail "$(grep -v sent "$tmp/log" | head)"
}
start_jack 256
pads --sync midi
pads
start_jack 64
pads

# Clock in: the partner is the master at 100, 128.5 and 174 bpm, steady and with 1 ms of jitter,
# and ramping from 100 to 140; channel 1 clicks on every sixteenth (heard on its own port), each
# on the frame of its tick (every 6th).
clock_in() { # CLOCK [JITTER]
  what="clock in at $1${2:+ with jitter $2}"
  rm -f "$tmp/log.ready"
  local bpm=${1%%:*}
  local frames=$((8 * 60 * 44100 * 1000 / bpm + 44100))
  "$partner" --frames $frames --ports 1 --clock "$1" --beats 8 ${2:+--jitter $2} --seed 3 --log "$tmp/log" > "$tmp/rec.log" 2>&1 &
  local rp=$!
  wait_partner
  "$cli" play "$tmp/notes.txt" --slot 0="$tmp/click.wav" --seconds $((frames / 44100 + 2)) --audio jack --no-connect --sync midi \
    --midi-from msend:out 2> "$tmp/play.log" &
  local pp=$! i
  wait_port zav:ch1_L
  for i in 1 2 3 4 5 6; do connect_port zav:ch1_L mrec:in_1 && break; done  # zav may be slow to activate
  jack_lsp -c zav:ch1_L | grep -q mrec:in_1 || fail "couldn't connect ch1_L"
  wait $rp || fail "the partner failed: $(cat "$tmp/rec.log")"
  wait $pp || fail "play exited $?: $(cat "$tmp/play.log")"
  awk '
    $1 == "sent" && $3 == 248 { tick[n++] = $2 }
    $1 == "onset" { on[m++] = $3 }
    END {
      if (m < 32) { print "only " m " sixteenths sounded"; exit 1 }
      for (k = 0; k < 32; ++k) {
        if (on[k] != tick[6 * k]) { print "sixteenth " k " on " on[k] ", its tick on " tick[6 * k]; exit 1 }
      }
    }' "$tmp/log" || fail "$(grep -c onset "$tmp/log") onsets"
}
for bpm in 100000 128500 174000; do
  clock_in $bpm
  clock_in $bpm 44
done
clock_in 100000:140000 44
echo ok
