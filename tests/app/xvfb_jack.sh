#!/usr/bin/env bash
# The window program with AUDIO=JACK on a virtual X display, against a JACK server of the test's
# own (jackd's dummy driver): zav plays into it (our recorder hears out_L/out_R), and when the
# server goes away zav says "the jack server stopped." and plays on through SDL's disk driver.
# With no server, AUDIO=JACK says so and plays through SDL; AUTO plays through SDL and says nothing.
#   xvfb_jack.sh ZAV ZAVCLI JACK_RECORD
set -u
zav=$1
cli=$2
rec=$3
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_jack.sh"
need_tools Xvfb xdotool xwininfo jackd jack_wait jack_lsp jack_connect
start_display

"$cli" seq --default > "$tmp/default.txt" || fail "zavcli seq --default exited $?"
library() { # DIR AUDIO
  mkdir -p "$1/KITS/T/SYN" "$1/SEQS/T"
  printf '[zav]\r\nAUDIO=%s\r\nJACKCONNECT=0\r\n' "$2" > "$1/ZAV.INI"
  printf '[k]\r\n[c1] SYNTH\r\n[c2] SYNTH\r\n[c3] SYNTH SYNTH\r\n[c4] NULL\r\n[c5] NULL\r\n[c6] NULL\r\n' > "$1/KITS/T/SYN/KIT.TXT"
  sed 's/F071/C170/g' "$tmp/default.txt" > "$1/SEQS/T/SYN.TXT"
}

# The server plays; then it stops.
what="AUDIO=JACK with a server"
dir=$tmp/jack
library "$dir" JACK
start_jack 128
"$rec" --ports 2 --frames 22050 --out "$tmp/heard.raw" > "$tmp/rec.log" 2>&1 &
rp=$!
wait_port rec:in_2
start_zav "$zav" "$dir/sdl.raw" --folder "$dir" --play T SYN
wait_port zav:out_R
connect_port zav:out_L rec:in_1 && connect_port zav:out_R rec:in_2 || fail "couldn't connect zav to the recorder"
wait $rp || fail "the recorder heard nothing: $(cat "$tmp/rec.log")"
[ "$(tr -d '\0' < "$tmp/heard.raw" | wc -c)" -gt 0 ] || fail "silence recorded"
[ ! -s "$dir/sdl.raw" ] || fail "SDL played as well"
grep -q "jack" "$zav_log" && fail "a message at start: $(cat "$zav_log")"
what="the server stops"
stop_jack
wait_size "$dir/sdl.raw" 44100 "SDL after the server stopped"
grep -qx "zav: the jack server stopped." "$zav_log" || fail "no message: $(cat "$zav_log")"
keys Return  # the message box
close_window
zav_pid=

# No server: AUDIO=JACK says so (and the box waits for a key before --play plays); AUTO is silent.
export JACK_DEFAULT_SERVER="zavtest_$$_none"
what="AUDIO=JACK without a server"
dir=$tmp/nojack
library "$dir" JACK
start_zav "$zav" "$dir/sdl.raw" --folder "$dir" --play T SYN
grep -qx "zav: no jack server is running. zav plays through sdl." "$zav_log" || fail "no message: $(cat "$zav_log")"
keys Return
wait_size "$dir/sdl.raw" 44100 "SDL"
close_window
zav_pid=
what="AUDIO=AUTO without a server"
dir=$tmp/auto
library "$dir" AUTO
start_zav "$zav" "$dir/sdl.raw" --folder "$dir" --play T SYN
wait_size "$dir/sdl.raw" 44100 "SDL"
grep -q "jack" "$zav_log" && fail "AUTO spoke of jack: $(cat "$zav_log")"
close_window
echo ok
