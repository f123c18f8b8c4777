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
. "$(dirname "$0")/lib.sh"
need_tools Xvfb xdotool xwininfo import
[ -s "$build/KITS/FACTORY/BASIC/KIT.TXT" ] && [ -s "$build/SEQS/FACTORY/BASIC.TXT" ] ||
  fail "no factory library in $build (the factory target writes it)"
start_display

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

# Starts DIR/zav with no options, takes a screenshot, presses [SPACE] and closes the window with
# Alt+F4 once a second of audio is out. Sets PEAK.
run_zav() { # DIR NAME
  local dir=$1
  what=$2
  zav_log=$dir/log
  rm -f "$dir/out.raw"
  (cd "$dir" && exec env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/out.raw" ./zav) > "$zav_log" 2>&1 &
  zav_pid=$!
  wait_window
  sleep 0.5  # the first frames
  if [ -n "${ZAV_SHOTS:-}" ]; then
    screenshot "$ZAV_SHOTS/first-run-$what.png" || fail "no screenshot"
  fi
  keys space
  PEAK=$(peak_of "$dir/out.raw" 176400)  # the loudest sample of the first second
  close_window "a message box open?"
  head -c 8 "$dir/STATE.BIN" 2>/dev/null | grep -q ZAVSTATE || fail "no session file"
  what=
  zav_log=
}
identity() { # DIR: kit folder/name, sequence folder/name of the session written at the close
  local s=$1/STATE.BIN
  echo "$(state_field "$s" 28)/$(state_field "$s" 12) $(state_field "$s" 60)/$(state_field "$s" 44)"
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
