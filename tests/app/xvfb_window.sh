#!/usr/bin/env bash
# The window program end to end on a virtual X display: window size at zoom 1 and 2 (from ZAV.INI),
# a screenshot of each (the zoom 2 picture is the zoom 1 picture with every pixel doubled), a
# sequence named on the command line played with [SPACE] into SDL's disk audio driver, closing
# with Alt+F4, and the settings and session written at the close. A start-up failure exits 1.
#   xvfb_window.sh ZAV ZAVCLI      (ZAV_SHOTS=DIR also keeps the screenshots in DIR)
set -u
zav=$1
cli=$2
. "$(dirname "$0")/lib.sh"
need_tools Xvfb xdotool xwininfo import convert compare
start_display 1920x1200x24  # room for the window at zoom 2

# a library with a kit of synths and a sequence of notes
"$cli" seq --default > "$tmp/default.txt" || fail "zavcli seq --default exited $?"

run_at_zoom() { # ZOOM
  local z=$1 dir="$tmp/z$1"
  mkdir -p "$dir/KITS/T/SYN" "$dir/SEQS/T"
  printf '[zav]\r\nZOOM=%s\r\n' "$z" > "$dir/ZAV.INI"
  printf '[k]\r\n[c1] SYNTH\r\n[c2] SYNTH\r\n[c3] SYNTH SYNTH\r\n[c4] NULL\r\n[c5] NULL\r\n[c6] NULL\r\n' > "$dir/KITS/T/SYN/KIT.TXT"
  sed 's/F071/C170/g' "$tmp/default.txt" > "$dir/SEQS/T/SYN.TXT"

  what="zoom $z"
  zav_log=$dir/log
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/out.raw" "$zav" --folder "$dir" T SYN > "$zav_log" 2>&1 &
  zav_pid=$!
  wait_window
  sleep 0.5  # the first frames
  window_geometry
  [ "$win_w" -eq $((784 * z)) ] && [ "$win_h" -eq $((490 * z)) ] || fail "window is ${win_w}x${win_h}"
  screenshot "$tmp/zoom$z.png" || fail "no screenshot"
  [ "$(convert "$tmp/zoom$z.png" -format %k info:)" -gt 4 ] || fail "the screenshot is nearly blank"
  [ -n "${ZAV_SHOTS:-}" ] && cp "$tmp/zoom$z.png" "$ZAV_SHOTS/window-zoom$z.png"

  keys space
  wait_size "$dir/out.raw" 176400 "a second of sound"
  [ "$(head -c 176400 "$dir/out.raw" | tr -d '\0' | wc -c)" -gt 0 ] || fail "the audio is silent"
  [ -n "${ZAV_SHOTS:-}" ] && screenshot "$ZAV_SHOTS/window-zoom$z-playing.png"

  close_window
  tr -d '\r' < "$dir/ZAV.INI" | grep -qx "ZOOM=$z" || fail "ZOOM not written: $(cat "$dir/ZAV.INI")"
  tr -d '\r' < "$dir/ZAV.INI" | grep -qx "VOL=70" || fail "VOL not written"
  head -c 8 "$dir/STATE.BIN" 2>/dev/null | grep -q ZAVSTATE || fail "no session file"
  what=
  zav_log=
}

run_at_zoom 1
run_at_zoom 2
# nearest-neighbour zoom: halving the zoom 2 picture by sampling gives the zoom 1 picture exactly
convert "$tmp/zoom2.png" -sample 50% "$tmp/half.png"
diff=$(compare -metric AE "$tmp/zoom1.png" "$tmp/half.png" null: 2>&1)
[ "$diff" = "0" ] || fail "zoom 2 is not zoom 1 doubled ($diff pixels differ)"

# a start-up failure: the message on stderr (no display, so no box) and exit code 1
long=$tmp/$(printf 'x%.0s' $(seq 300))
env -u DISPLAY "$zav" --folder "$long" 2> "$tmp/err"
[ $? -eq 1 ] || fail "a too long folder did not exit 1"
grep -qx "zav couldn't start: its own path is too long." "$tmp/err" || fail "fatal message: $(cat "$tmp/err")"
echo "xvfb window: ok"
