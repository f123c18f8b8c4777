#!/usr/bin/env bash
# The first minute, as `./zav.sh run` gives it: the window program started without options from a
# folder that holds the factory library but no session. It comes up with the factory kit and
# demo FACTORY/BASIC, so that [SPACE] plays a beat at once (heard through SDL's disk audio
# driver); the same start from a folder without the library stays silent and loads nothing, and
# says nothing either (a message box would keep the window from closing). A later start restores
# the session instead.
#   xvfb_first_run.sh ZAV     (the factory library is taken from ZAV's build folder;
#                              ZAV_SHOTS=DIR keeps a screenshot of the first start in DIR)
set -u
zav=$1
build=$(cd "$(dirname "$zav")" && pwd)
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
for tool in Xvfb xdotool xwininfo import; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (tools/packages.txt lists what .ci/run installs)"
done
[ -s "$build/KITS/FACTORY/BASIC/KIT.TXT" ] && [ -s "$build/SEQS/FACTORY/BASIC.TXT" ] ||
  fail "no factory library in $build (the factory target writes it)"

tmp=$(mktemp -d)
xvfb_pid=
zav_pid=
cleanup() {
  [ -n "$zav_pid" ] && kill "$zav_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
export DISPLAY=":$(head -n1 "$tmp/display")"

# A program folder of its own: the program file, and the library when asked for.
make_folder() { # DIR WITH-LIBRARY
  mkdir -p "$1"
  cp "$zav" "$1/zav"
  if [ "$2" = yes ]; then
    mkdir -p "$1/KITS" "$1/SEQS" "$1/THEMES"
    cp -r "$build/KITS/FACTORY" "$1/KITS/"
    cp -r "$build/SEQS/FACTORY" "$1/SEQS/"
    cp "$build"/THEMES/*.TXT "$1/THEMES/"
  fi
}

# The loudest sample of the first second of the disk audio, once a second has been written.
peak_of_first_second() { # RAW
  local size=0
  for _ in $(seq 100); do
    size=$(stat -c %s "$1" 2>/dev/null || echo 0)
    [ "$size" -ge 176400 ] && break
    sleep 0.1
  done
  [ "$size" -ge 176400 ] || fail "only $size bytes of audio"
  od -An -td2 -v -N 176400 "$1" | tr -s ' ' '\n' | awk 'BEGIN { m = 0 } $1 != "" { v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m }'
}

# Starts DIR/zav with no options, takes a screenshot, presses [SPACE] and closes the window with
# Alt+F4 once a second of audio is out. Sets PEAK.
run_zav() { # DIR NAME
  local dir=$1 name=$2
  rm -f "$dir/out.raw"
  (cd "$dir" && exec env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/out.raw" ./zav) > "$dir/log" 2>&1 &
  zav_pid=$!
  local win=
  for _ in $(seq 100); do
    win=$(xdotool search --name '^zav v' 2>/dev/null | head -n1)
    [ -n "$win" ] && break
    kill -0 "$zav_pid" 2>/dev/null || fail "$name: zav ended at start: $(cat "$dir/log")"
    sleep 0.1
  done
  [ -n "$win" ] || fail "$name: no window"
  sleep 0.5  # the first frames
  if [ -n "${ZAV_SHOTS:-}" ]; then
    local info w h x y
    info=$(xwininfo -id "$win")
    w=$(awk '/Width:/ {print $2}' <<< "$info")
    h=$(awk '/Height:/ {print $2}' <<< "$info")
    x=$(awk '/Absolute upper-left X:/ {print $4}' <<< "$info")
    y=$(awk '/Absolute upper-left Y:/ {print $4}' <<< "$info")
    import -window root -crop "${w}x${h}+${x}+${y}" +repage "$ZAV_SHOTS/first-run-$name.png" || fail "$name: no screenshot"
  fi
  xdotool windowfocus --sync "$win" key space || fail "$name: couldn't press space"
  PEAK=$(peak_of_first_second "$dir/out.raw")
  xdotool windowfocus --sync "$win" key alt+F4 || fail "$name: couldn't press Alt+F4"
  local rc=
  for _ in $(seq 100); do
    kill -0 "$zav_pid" 2>/dev/null || { wait "$zav_pid"; rc=$?; break; }
    sleep 0.1
  done
  [ -n "$rc" ] || fail "$name: the window didn't close (a message box open?)"
  zav_pid=
  [ "$rc" -eq 0 ] || fail "$name: exit code $rc: $(cat "$dir/log")"
  head -c 8 "$dir/STATE.BIN" 2>/dev/null | grep -q ZAVSTATE || fail "$name: no session file"
}
field() { # FILE OFFSET: a 16-byte name of the session file's identity
  dd if="$1" bs=1 skip="$2" count=16 2>/dev/null | tr -d '\0'
}
identity() { # DIR: kit folder/name, sequence folder/name of the session written at the close
  local s=$1/STATE.BIN
  echo "$(field "$s" 28)/$(field "$s" 12) $(field "$s" 60)/$(field "$s" 44)"
}

# the first start with the factory library: a beat at once
prog=$tmp/prog
make_folder "$prog" yes
run_zav "$prog" factory
[ "$PEAK" -ge 1000 ] || fail "the first start played no beat (peak $PEAK)"
[ "$(identity "$prog")" = "FACTORY/BASIC FACTORY/BASIC" ] || fail "the first start loaded $(identity "$prog")"

# the empty default: no library, nothing loaded, nothing heard
empty=$tmp/empty
make_folder "$empty" no
run_zav "$empty" empty
[ "$PEAK" -eq 0 ] || fail "the empty default sounds (peak $PEAK)"
[ "$(identity "$empty")" = "/ /" ] || fail "the empty default loaded $(identity "$empty")"

# a later start restores the session: without the kit in the library, the beat still plays
rm -r "$prog/KITS/FACTORY/BASIC"
run_zav "$prog" later
[ "$PEAK" -ge 1000 ] || fail "the restored session played no beat (peak $PEAK)"
[ "$(identity "$prog")" = "FACTORY/BASIC FACTORY/BASIC" ] || fail "the later start has $(identity "$prog")"
echo "xvfb first run: ok"
