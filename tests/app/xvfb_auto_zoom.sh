#!/usr/bin/env bash
# The automatic zoom on virtual screens of four sizes: without ZOOM in ZAV.INI the window opens at
# the largest zoom whose window and a 40-pixel title bar fit the screen (1280x800: 1, 1920x1080: 2,
# 2560x1440: 2, 3840x2160: 4; Xvfb without a window manager has the whole screen as usable area)
# and ZOOM=AUTO is written at the close. Ctrl+D chooses a zoom, which is written and then used as
# it is; a set ZOOM is used as it is too.
#   xvfb_auto_zoom.sh ZAV
set -u
zav=$1
. "$(dirname "$0")/lib.sh"
need_tools Xvfb xdotool xwininfo
use_leak_suppressions

stop_display() {
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=
}
ini_zoom() { tr -d '\r' < "$1/ZAV.INI" | sed -n 's/^ZOOM=//p'; }
open_in() { # FOLDER
  zav_log=$1.log
  SDL_AUDIODRIVER=dummy "$zav" --folder "$1" > "$zav_log" 2>&1 &
  zav_pid=$!
  wait_window
  window_geometry
}
expect_zoom() { # ZOOM
  [ "$win_w" -eq $((784 * $1)) ] && [ "$win_h" -eq $((490 * $1)) ] || fail "the window is ${win_w}x${win_h}, not zoom $1"
}

for case in 1280x800:1 1920x1080:2 2560x1440:2 3840x2160:4; do
  size=${case%:*}
  want=${case#*:}
  what="screen $size"
  start_display "${size}x24"
  dir=$tmp/auto-$size
  open_in "$dir"
  expect_zoom "$want"
  echo "$size: zoom $want (${win_w}x${win_h})"
  close_window
  [ "$(ini_zoom "$dir")" = AUTO ] || fail "ZOOM=$(ini_zoom "$dir") written, not AUTO"
  stop_display
done

# Ctrl+D on 1920x1080: from the automatic 2 on to 3, which does not fit, so back to 1; written and
# kept at the next start
what="Ctrl+D"
start_display 1920x1080x24
dir=$tmp/chosen
open_in "$dir"
expect_zoom 2
keys ctrl+d
for _ in $(seq 50); do window_geometry; [ "$win_w" -eq 784 ] && break; sleep 0.1; done
expect_zoom 1
close_window
[ "$(ini_zoom "$dir")" = 1 ] || fail "ZOOM=$(ini_zoom "$dir") written after Ctrl+D, not 1"
open_in "$dir"
expect_zoom 1
close_window

# a set ZOOM is used as it is, also where a larger one would fit
what="ZOOM=3"
stop_display
start_display 3840x2160x24
dir=$tmp/set
mkdir -p "$dir"
printf '[zav]\r\nZOOM=3\r\n' > "$dir/ZAV.INI"
open_in "$dir"
expect_zoom 3
close_window
[ "$(ini_zoom "$dir")" = 3 ] || fail "ZOOM=$(ini_zoom "$dir") written, not 3"
echo "xvfb auto zoom: ok"
