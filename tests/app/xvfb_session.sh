#!/usr/bin/env bash
# The system ending the session against a user's close, on a virtual X display: SIGTERM with a
# modal panel open (the about screen) writes the session with the last edit and ends at once with
# exit code 0; SIGTERM when STATE.BIN cannot be written and the sequence has unsaved changes ends
# without a question; Alt+F4 in the same state still asks "stay" or "quit", and "stay" stays. When
# the X server goes away under the window, the session is written before Xlib ends zav (code 1).
#   xvfb_session.sh ZAV ZAVCLI
set -u
zav=$1
cli=$2
. "$(dirname "$0")/lib.sh"
use_leak_suppressions
need_tools Xvfb xdotool xwininfo od dd

dir=$tmp/prog
make_synth_folder "$dir" "$cli"

# Sends SIG to zav and waits up to 5 seconds for it to end; fails unless it ended with code 0.
end_by_signal() { # SIG
  kill -s "$1" "$zav_pid" || fail "couldn't send $1"
  wait_zav_end "still running 5 seconds after $1"
  [ "$zav_rc" -eq 0 ] || fail "exit code $zav_rc after $1"
}

click_first_step() { click_at $((293 + 11)) $((32 + 33)); }
open_about() { click_at 700 460; sleep 0.3; }  # the logo

start_display

what="a plain start and close"
start_zav "$zav" /dev/null --folder "$dir" T SYN1
close_window
before=$(live_text "$dir/STATE.BIN") || fail "no session file"

what="SIGTERM under a modal panel"
start_zav "$zav" /dev/null --folder "$dir" T SYN1
click_first_step
open_about
end_by_signal TERM
after=$(live_text "$dir/STATE.BIN") || fail "no session file"
[ "$after" != "$before" ] || fail "the edit is not in STATE.BIN"

what="SIGTERM with STATE.BIN unwritable"
rm -f "$dir/STATE.BIN"
mkdir "$dir/STATE.BIN" && touch "$dir/STATE.BIN/keep"  # a rename onto it fails, even for root
rm -f "$dir/ZAV.INI"
start_zav "$zav" /dev/null --folder "$dir" T SYN1
click_first_step
end_by_signal TERM
[ -f "$dir/ZAV.INI" ] || fail "the settings were not written"

what="a user's close with STATE.BIN unwritable"
start_zav "$zav" /dev/null --folder "$dir" T SYN1
click_first_step
keys alt+F4
sleep 1
kill -0 "$zav_pid" 2>/dev/null || fail "it closed without asking"
keys Escape  # "stay"
sleep 0.5
kill -0 "$zav_pid" 2>/dev/null || fail "\"stay\" did not keep it running"
keys alt+F4
sleep 0.5
keys Return  # "quit"
for _ in $(seq 50); do kill -0 "$zav_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$zav_pid" 2>/dev/null && fail "\"quit\" did not end it"
wait "$zav_pid"
rc=$?
zav_pid=
[ "$rc" -eq 0 ] || fail "exit code $rc after \"quit\""
what="the display gone under the window"
rm -rf "$dir/STATE.BIN"
start_zav "$zav" /dev/null --folder "$dir" T SYN1
close_window
before=$(live_text "$dir/STATE.BIN") || fail "no session file"
start_zav "$zav" /dev/null --folder "$dir" T SYN1
click_first_step
sleep 0.3
kill "$xvfb_pid"  # the X server goes: zav's connection breaks
wait_zav_end "still running 5 seconds after its display went"
[ "$zav_rc" -eq 1 ] || fail "exit code $zav_rc after the display went"
after=$(live_text "$dir/STATE.BIN") || fail "no session file"
[ "$after" != "$before" ] || fail "the edit made before the display went is not in STATE.BIN"
echo "xvfb session: ok"
