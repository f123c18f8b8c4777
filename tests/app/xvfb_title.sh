#!/usr/bin/env bash
# The window's title reaches the window manager as written under any locale: zav runs under the
# "C" locale, F3 puts the performance figures (with em dashes while nothing plays) into the
# title, and both _NET_WM_NAME and WM_NAME hold exactly that UTF-8 text.
#   xvfb_title.sh ZAV ZAVCLI
set -u
zav=$1
. "$(dirname "$0")/lib.sh"
use_leak_suppressions
need_tools Xvfb xdotool xwininfo xprop

start_display
mkdir -p "$tmp/prog"
LANG=C LC_ALL=C start_zav "$zav" /dev/null --folder "$tmp/prog"
keys F3
sleep 1.5  # the status line is set every 500 ms
# after the memory, the audio output's figures: SDL's buffer, or a JACK server's period and load
want='"zav v0\.9\.391 | BUF: — | DRAW: — | MEM: [0-9,]*\.[0-9]kb\( | \(SDL\|JACK\) [0-9]*: [0-9.]*ms\( | LOAD: [0-9.]*%\)\?\)\?"'
for prop in _NET_WM_NAME WM_NAME; do
  got=$(LC_ALL=C.UTF-8 xprop -id "$win" "$prop")
  grep -qx "$prop(UTF8_STRING) = $want" <<< "$got" || fail "$prop is $got"
done
close_window
echo "xvfb title: ok"
