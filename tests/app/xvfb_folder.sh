#!/usr/bin/env bash
# The program's folder of a window, on a virtual X display. Two windows on one folder: the second
# says so in the system message box titled "zav" and ends with exit code 1 once the box is
# dismissed, before it touches anything, so after both have ended STATE.BIN holds the first one's
# session. --folder with a folder that does not exist makes it (with its parents) and the session
# is saved there; one that cannot be a folder says so and exits 1.
#   xvfb_folder.sh ZAV ZAVCLI
set -u
zav=$1
cli=$2
. "$(dirname "$0")/lib.sh"
use_leak_suppressions
need_tools Xvfb xdotool xwininfo od dd

dir=$tmp/prog
make_synth_folder "$dir" "$cli"

start_display

what="one window"
start_zav "$zav" /dev/null --folder "$dir" T SYN1
close_window
plain=$(live_text "$dir/STATE.BIN") || fail "no session file"
rm -f "$dir/STATE.BIN" "$dir/ZAV.INI"

what="two windows on one folder"
start_zav "$zav" /dev/null --folder "$dir" T SYN1
first_pid=$zav_pid
first_win=$win
click_at $((293 + 11)) $((32 + 33))  # an edit in the first window
"$zav" --folder "$dir" T SYN1 > "$tmp/second.log" 2>&1 &
second_pid=$!
box=
for _ in $(seq 100); do
  box=$(xwininfo -root -tree | awk '$2 == "\"zav\":" {print $1; exit}')
  [ -n "$box" ] && break
  kill -0 "$second_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$box" ]; then
  # a second window of its own would have the program's title
  [ "$(xdotool search --name '^zav v' 2>/dev/null | wc -l)" -gt 1 ] && { kill "$second_pid"; fail "the second one opened a window"; }
  kill "$second_pid" 2>/dev/null
  fail "the second one showed no message box: $(cat "$tmp/second.log")"
fi
grep -qx "zav couldn't start: another zav window is open on this folder." "$tmp/second.log" ||
  fail "the second one's message: $(cat "$tmp/second.log")"
[ -e "$dir/STATE.BIN" ] && fail "the second one wrote STATE.BIN"
[ -e "$dir/ZAV.INI" ] && fail "the second one wrote ZAV.INI"
xdotool windowfocus --sync "$box" key Return || fail "couldn't answer the message box"
for _ in $(seq 50); do kill -0 "$second_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$second_pid" 2>/dev/null && { kill "$second_pid"; fail "the second one did not end after its message"; }
wait "$second_pid"
[ $? -eq 1 ] || fail "the second one did not exit 1"
zav_pid=$first_pid
win=$first_win
close_window
edited=$(live_text "$dir/STATE.BIN") || fail "no session file"
[ "$edited" != "$plain" ] || fail "STATE.BIN does not hold the first window's edit"
[ -e "$dir/ZAV.LOCK" ] || fail "no ZAV.LOCK in the folder"

what="--folder of a folder that does not exist"
new=$tmp/not/yet/there
start_zav "$zav" /dev/null --folder "$new"
close_window
[ "$(stat -c %a "$tmp/not/yet")" = 755 ] && [ "$(stat -c %a "$new")" = 755 ] || fail "not made with mode 755"
head -c 8 "$new/STATE.BIN" 2>/dev/null | grep -q ZAVSTATE || fail "no session file in the new folder"
[ -f "$new/ZAV.INI" ] || fail "no settings in the new folder"

what="--folder of a file"
: > "$tmp/plain"
for f in "$tmp/plain" "$tmp/plain/below"; do
  env -u DISPLAY "$zav" --folder "$f" 2> "$tmp/err"
  [ $? -eq 1 ] || fail "$f did not exit 1"
done
grep -qx "zav couldn't start: $tmp/plain/below couldn't be made." "$tmp/err" || fail "message: $(cat "$tmp/err")"
env -u DISPLAY "$zav" --folder "$tmp/plain" 2> "$tmp/err"
grep -qx "zav couldn't start: $tmp/plain is not a folder." "$tmp/err" || fail "message: $(cat "$tmp/err")"
echo "xvfb folder: ok"
