#!/usr/bin/env bash
# zavcli play through a JACK server of the test's own (jackd's dummy driver): the master pair our
# recorder takes from out_L/out_R equals, sample for sample, `zavcli render --no-normalize` of the
# same sequence, kit, seed and length, at periods of 64, 128, 256 and 1024 frames. Both are
# compared from their first non-silent frame; zavcli play connects to the recorder (--connect)
# before its first note. Also: the ports, the server going away, a server at another rate, one
# that refuses the client, and no server at all.
#   jack_play.sh ZAVCLI JACK_RECORD
set -u
cli=$1
rec=$2
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_jack.sh"
need_tools jackd jack_wait jack_lsp jack_connect
lib=$(dirname "$cli")

# options
what="options"
"$cli" play --help | grep -q "^usage: zavcli play SEQ" || fail "no usage"
for bad in "" "--audio pulse x.txt" "--connect onlyone x.txt" "--seconds 0 x.txt" "--volume 101 x.txt" "a.txt b.txt"; do
  "$cli" play $bad > /dev/null 2>&1
  [ $? -eq 2 ] || fail "'$bad' did not exit 2"
done
"$cli" play "$tmp/missing.txt" 2> "$tmp/e"
[ $? -eq 1 ] || fail "a missing file did not exit 1"

frames=88200  # 2 s: less than the 64 sixteenths rendered at any factory tempo
live_equals_render() { # PERIOD NAME
  local p=$1 name=$2 kit="$lib/KITS/FACTORY/$2" seq="$lib/SEQS/FACTORY/$2.TXT"
  what="$name at period $p"
  "$cli" render "$seq" --kit "$kit" --mode steps --repeats 64 --no-normalize --seed 11 -o "$tmp/$name.wav" ||
    fail "render exited $?"
  "$rec" --ports 2 --frames $frames --expect "$tmp/$name.wav" > "$tmp/rec.log" 2>&1 &
  local rp=$!
  wait_port rec:in_2
  "$cli" play "$seq" --kit "$kit" --seed 11 --seconds 3 --audio jack --no-connect \
    --connect rec:in_1,rec:in_2 2> "$tmp/play.log" || fail "play exited $?: $(cat "$tmp/play.log")"
  wait $rp || fail "the recording differs: $(cat "$tmp/rec.log") (play: $(cat "$tmp/play.log"))"
  grep -q "jack $p" "$tmp/play.log" || fail "the status line does not name jack $p: $(cat "$tmp/play.log")"
}

for p in 64 128 256 1024; do
  start_jack $p
  for name in DUB AURA; do live_equals_render $p $name; done
  [ $p = 64 ] && for name in SWING TIES BASIC; do live_equals_render $p $name; done
done

# The ports zav offers while it plays, and none connected by itself with --no-connect.
what="ports"
"$cli" seq --default | sed 's/F071/C170/g' > "$tmp/notes.txt"
"$cli" play "$tmp/notes.txt" --slot 0=SYNTH --seconds 3 --audio jack --no-connect 2> "$tmp/play.log" &
pp=$!
wait_port zav:out_R
jack_lsp > "$tmp/ports"
for port in out_L out_R ch1_L ch1_R ch2_L ch2_R ch3_L ch3_R ch4_L ch4_R ch5_L ch5_R ch6_L ch6_R; do
  grep -qx "zav:$port" "$tmp/ports" || fail "no port zav:$port"
done
[ -z "$(jack_lsp -c zav:out_L | sed 1d)" ] || fail "--no-connect connected out_L"
# channel 1 (the synth in slot 0) sounds on its own pair; channel 2 is silent on its pair (the
# recorder takes half a second from the first sound: room to connect the second port after the first)
"$rec" --ports 2 --frames 22050 --out "$tmp/ch1.raw" > "$tmp/rec.log" 2>&1 &
rp=$!
wait_port rec:in_2
connect_port zav:ch1_L rec:in_1 && connect_port zav:ch1_R rec:in_2 || fail "couldn't connect ch1"
wait $rp || fail "nothing on ch1_L/ch1_R: $(cat "$tmp/rec.log")"
wait $pp || fail "play exited $?"
# JACKCONNECT's default: out_L and out_R go to the first two playback ports.
"$cli" play "$tmp/notes.txt" --slot 0=SYNTH --seconds 3 --audio jack 2> "$tmp/play.log" &
pp=$!
wait_port zav:out_R
for i in $(seq 100); do jack_lsp -c zav:out_R | grep -q system:playback_2 && break; sleep 0.05; done
jack_lsp -c zav:out_L | grep -q "system:playback_1" || fail "out_L is not connected to system:playback_1"
jack_lsp -c zav:out_R | grep -q "system:playback_2" || fail "out_R is not connected to system:playback_2"
wait $pp || fail "play exited $?"

# The server goes away while zav plays: said, and SDL plays on until the end.
what="server stops"
SDL_AUDIODRIVER=dummy "$cli" play "$tmp/notes.txt" --slot 0=SYNTH --seconds 3 --audio jack 2> "$tmp/play.log" &
pp=$!
wait_port zav:out_R
sleep 0.5
stop_jack
wait $pp || fail "play exited $?: $(cat "$tmp/play.log")"
grep -qx "the jack server stopped." "$tmp/play.log" || fail "no message: $(cat "$tmp/play.log")"
grep "^step" "$tmp/play.log" | tail -1 | grep -q "sdl 1024" || fail "not on sdl at the end: $(cat "$tmp/play.log")"

# Another rate: said, and SDL plays instead.
what="48000 Hz"
start_jack 256 48000
SDL_AUDIODRIVER=dummy "$cli" play "$tmp/notes.txt" --slot 0=SYNTH --seconds 1 --audio jack 2> "$tmp/play.log" ||
  fail "play exited $?"
grep -qx "the jack server runs at 48000 hz and zav only at 44100 hz. zav plays through sdl." "$tmp/play.log" ||
  fail "no rate message: $(cat "$tmp/play.log")"
grep -q "sdl 1024" "$tmp/play.log" || fail "not played through sdl: $(cat "$tmp/play.log")"
stop_jack

# A server that refuses the client (room for 8 ports, zav needs 14): said, and SDL plays.
what="refused"
JACKD_OPTS="-p 8" start_jack 128
SDL_AUDIODRIVER=dummy "$cli" play "$tmp/notes.txt" --slot 0=SYNTH --seconds 1 --audio jack 2> "$tmp/play.log" ||
  fail "play exited $?"
grep -qx "the jack server refused zav. zav plays through sdl." "$tmp/play.log" || fail "no message: $(cat "$tmp/play.log")"
grep -q "sdl 1024" "$tmp/play.log" || fail "not played through sdl: $(cat "$tmp/play.log")"
stop_jack

# No server: --audio jack says so and plays through SDL; the default (auto) says nothing.
what="no server"
export JACK_DEFAULT_SERVER="zavtest_$$_none"
SDL_AUDIODRIVER=dummy "$cli" play "$tmp/notes.txt" --slot 0=SYNTH --seconds 1 --audio jack 2> "$tmp/play.log" ||
  fail "play exited $?"
grep -qx "no jack server is running. zav plays through sdl." "$tmp/play.log" || fail "no message: $(cat "$tmp/play.log")"
SDL_AUDIODRIVER=dummy "$cli" play "$tmp/notes.txt" --slot 0=SYNTH --seconds 1 2> "$tmp/play.log" || fail "play exited $?"
grep -q "jack" "$tmp/play.log" && fail "auto spoke of jack: $(cat "$tmp/play.log")"
grep -q "sdl 1024" "$tmp/play.log" || fail "auto did not play through sdl: $(cat "$tmp/play.log")"
echo ok
