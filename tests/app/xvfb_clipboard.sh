#!/usr/bin/env bash
# A sequence copied with Ctrl+C still pastes after zav has closed, where a clipboard manager runs:
# at exit zav hands the clipboard to the manager (X11's CLIPBOARD_MANAGER / SAVE_TARGETS), here
# clip_keeper, the tests' own smallest manager, and xclip reads it back after the window has gone.
# Without a manager the text goes with the window, as it does for every X11 program; and a
# clipboard someone else has taken since zav's copy is not zav's to hand over.
#   xvfb_clipboard.sh ZAV ZAVCLI CLIP_KEEPER
set -u
zav=$1
cli=$2
keeper=$3
. "$(dirname "$0")/lib.sh"
need_tools Xvfb xdotool xwininfo xclip
[ -x "$keeper" ] || skip "clip_keeper is not built (no X11 development files)"
use_leak_suppressions
keeper_pid=
other_pid=
clipboard_cleanup() {
  [ -n "$keeper_pid" ] && kill "$keeper_pid" 2>/dev/null
  [ -n "$other_pid" ] && kill "$other_pid" 2>/dev/null
  cleanup
}
trap clipboard_cleanup EXIT
start_display

dir=$tmp/folder
mkdir -p "$dir/KITS/T/SYN" "$dir/SEQS/T"
printf '[k]\r\n[c1] SYNTH\r\n[c2] SYNTH\r\n[c3] SYNTH SYNTH\r\n[c4] NULL\r\n[c5] NULL\r\n[c6] NULL\r\n' > "$dir/KITS/T/SYN/KIT.TXT"
"$cli" seq --default | sed 's/F071/C170/g' > "$dir/SEQS/T/SYN.TXT"
"$cli" seq "$dir/SEQS/T/SYN.TXT" > "$tmp/expected.txt" || fail "zavcli seq exited $?"
paste_text() { xclip -o -selection clipboard 2> /dev/null; }
# What the clipboard holds, normalised as a sequence ("none" when it holds no text).
clip_sequence() {
  paste_text > "$tmp/clip.txt" && [ -s "$tmp/clip.txt" ] || { echo none; return; }
  "$cli" seq - < "$tmp/clip.txt" 2>&1 | md5sum
}
want=$(md5sum < "$tmp/expected.txt")

copy_and_close() { # [BEFORE-CLOSE-COMMAND...]
  start_zav "$zav" "$tmp/out.raw" --folder "$dir" T SYN
  keys ctrl+c
  [ "$(clip_sequence)" = "$want" ] || fail "the clipboard holds \"$(head -c 80 "$tmp/clip.txt")\" while zav runs"
  "$@"
  close_window
}

what="no clipboard manager"
copy_and_close
[ "$(clip_sequence)" = none ] || fail "something kept the clipboard: \"$(head -c 80 "$tmp/clip.txt")\""

what="with a clipboard manager"
"$keeper" > "$tmp/keeper.out" 2>&1 &
keeper_pid=$!
for _ in $(seq 100); do grep -q '^ready' "$tmp/keeper.out" && break; sleep 0.1; done
grep -q '^ready' "$tmp/keeper.out" || fail "clip_keeper did not start: $(cat "$tmp/keeper.out")"
copy_and_close
grep -q '^saved ' "$tmp/keeper.out" || fail "the manager was not handed the clipboard: $(cat "$tmp/keeper.out")"
[ "$(clip_sequence)" = "$want" ] || fail "after the close the clipboard holds \"$(head -c 80 "$tmp/clip.txt")\""
echo "pasted after the close: $(head -c 40 "$tmp/clip.txt" | tr -d '\r' | tr '\n' ' ')..."

what="copied elsewhere since"
copy_elsewhere() {
  printf 'not a sequence' | xclip -i -selection clipboard -quiet > /dev/null 2>&1 &
  other_pid=$!
  for _ in $(seq 100); do [ "$(paste_text)" = "not a sequence" ] && break; sleep 0.1; done
  [ "$(paste_text)" = "not a sequence" ] || fail "xclip did not take the clipboard"
}
copy_and_close copy_elsewhere
[ "$(grep -c '^saved ' "$tmp/keeper.out")" -eq 1 ] || fail "zav handed over a clipboard that was no longer its own"
[ "$(paste_text)" = "not a sequence" ] || fail "the other program's text is gone: \"$(paste_text)\""
echo "xvfb clipboard: ok"
