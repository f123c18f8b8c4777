#!/usr/bin/env bash
# The window program end to end on a virtual X display: window size at zoom 1 and 2 (from ZAV.INI),
# a screenshot of each (the zoom 2 picture is the zoom 1 picture with every pixel doubled), a
# sequence named on the command line played with [SPACE] into SDL's disk audio driver, closing
# with Alt+F4, and the settings and session written at the close. A start-up failure exits 1.
#   xvfb_window.sh ZAV ZAVCLI      (ZAV_SHOTS=DIR also keeps the screenshots in DIR)
set -u
zav=$1
cli=$2
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
for tool in Xvfb xdotool xwininfo import convert compare; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (tools/packages.txt lists what .ci/run installs)"
done

tmp=$(mktemp -d)
xvfb_pid=
zav_pid=
cleanup() {
  [ -n "$zav_pid" ] && kill "$zav_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# a display of our own: Xvfb picks a free number and tells it on fd 3
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
export DISPLAY=":$(head -n1 "$tmp/display")"

# a library with a kit of synths and a sequence of notes
"$cli" seq --default > "$tmp/default.txt" || fail "zavcli seq --default exited $?"

run_at_zoom() { # ZOOM
  local z=$1 dir="$tmp/z$1"
  mkdir -p "$dir/KITS/T/SYN" "$dir/SEQS/T"
  printf '[zav]\r\nZOOM=%s\r\n' "$z" > "$dir/ZAV.INI"
  printf '[k]\r\n[c1] SYNTH\r\n[c2] SYNTH\r\n[c3] SYNTH SYNTH\r\n[c4] NULL\r\n[c5] NULL\r\n[c6] NULL\r\n' > "$dir/KITS/T/SYN/KIT.TXT"
  sed 's/F071/C170/g' "$tmp/default.txt" > "$dir/SEQS/T/SYN.TXT"

  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/out.raw" "$zav" --folder "$dir" T SYN > "$dir/log" 2>&1 &
  zav_pid=$!
  local win=
  for _ in $(seq 100); do
    win=$(xdotool search --name '^zav v' 2>/dev/null | head -n1)
    [ -n "$win" ] && break
    kill -0 "$zav_pid" 2>/dev/null || fail "zoom $z: zav ended at start: $(cat "$dir/log")"
    sleep 0.1
  done
  [ -n "$win" ] || fail "zoom $z: no window"
  sleep 0.5  # the first frames
  local info w h x y
  info=$(xwininfo -id "$win")
  w=$(awk '/Width:/ {print $2}' <<< "$info")
  h=$(awk '/Height:/ {print $2}' <<< "$info")
  x=$(awk '/Absolute upper-left X:/ {print $4}' <<< "$info")
  y=$(awk '/Absolute upper-left Y:/ {print $4}' <<< "$info")
  [ "$w" -eq $((784 * z)) ] && [ "$h" -eq $((490 * z)) ] || fail "zoom $z: window is ${w}x${h}"
  [ "$(xwininfo -id "$win" | grep -c .)" -gt 0 ] || true
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$tmp/zoom$z.png" || fail "zoom $z: no screenshot"
  [ "$(convert "$tmp/zoom$z.png" -format %k info:)" -gt 4 ] || fail "zoom $z: the screenshot is nearly blank"
  [ -n "${ZAV_SHOTS:-}" ] && cp "$tmp/zoom$z.png" "$ZAV_SHOTS/window-zoom$z.png"

  xdotool windowfocus --sync "$win" key space || fail "zoom $z: couldn't press space"
  local size=0
  for _ in $(seq 100); do  # a second of sound: 176400 bytes
    size=$(stat -c %s "$dir/out.raw" 2>/dev/null || echo 0)
    [ "$size" -ge 176400 ] && break
    sleep 0.1
  done
  [ "$size" -ge 176400 ] || fail "zoom $z: only $size bytes of audio"
  [ "$(head -c 176400 "$dir/out.raw" | tr -d '\0' | wc -c)" -gt 0 ] || fail "zoom $z: the audio is silent"
  [ -n "${ZAV_SHOTS:-}" ] && import -window root -crop "${w}x${h}+${x}+${y}" +repage "$ZAV_SHOTS/window-zoom$z-playing.png"

  xdotool windowfocus --sync "$win" key alt+F4 || fail "zoom $z: couldn't press Alt+F4"
  local rc=
  for _ in $(seq 100); do
    kill -0 "$zav_pid" 2>/dev/null || { wait "$zav_pid"; rc=$?; break; }
    sleep 0.1
  done
  [ -n "$rc" ] || fail "zoom $z: the window didn't close"
  zav_pid=
  [ "$rc" -eq 0 ] || fail "zoom $z: exit code $rc: $(cat "$dir/log")"
  tr -d '\r' < "$dir/ZAV.INI" | grep -qx "ZOOM=$z" || fail "zoom $z: ZOOM not written: $(cat "$dir/ZAV.INI")"
  tr -d '\r' < "$dir/ZAV.INI" | grep -qx "VOL=70" || fail "zoom $z: VOL not written"
  head -c 8 "$dir/STATE.BIN" 2>/dev/null | grep -q ZAVSTATE || fail "zoom $z: no session file"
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
