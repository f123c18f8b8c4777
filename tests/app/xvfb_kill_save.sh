#!/usr/bin/env bash
# Kit saves killed with SIGKILL at varied moments: zav starts on kit T/A, the "save kit" button,
# the typed name DRUMS and the answers "save" and "overwrite" write kit A over kit T/DRUMS (a
# copy of another kit), and zav is killed -9 soon after, a little later each round. After every
# kill, T/DRUMS holds a whole kit, the old one or the one saved, file for file; after the next
# start nothing of the save is left beside it, and the user's folder T/DRUMS.old is untouched.
#   xvfb_kill_save.sh ZAV ZAVCLI     (the kits are factory kits from ZAV's build folder)
set -u
zav=$1
cli=$2
build=$(cd "$(dirname "$zav")" && pwd)
. "$(dirname "$0")/lib.sh"
use_leak_suppressions
need_tools Xvfb xdotool xwininfo md5sum
for k in BASIC DUB; do [ -s "$build/KITS/FACTORY/$k/KIT.TXT" ] || fail "no factory kit $k in $build"; done

dir=$tmp/prog
kits=$dir/KITS/T
mkdir -p "$kits" "$dir/SEQS/T"
"$cli" seq --default > "$dir/SEQS/T/A.TXT" || fail "zavcli seq --default failed"
cp -r "$build/KITS/FACTORY/BASIC" "$kits/A"
# Long sounds, so that the save takes long enough for kills to land inside it.
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
noise_wav() { # FILE BYTES: 44100 Hz 16-bit mono noise
  { printf "RIFF$(le32 $(($2 + 36)))WAVEfmt $(le32 16)\\x01\\x00\\x01\\x00$(le32 44100)$(le32 88200)\\x02\\x00\\x10\\x00data$(le32 "$2")"
    head -c "$2" /dev/urandom; } > "$1"
}
for f in KICK SNARE CHAT OHAT CLAP TOM RIM; do noise_wav "$kits/A/$f.WAV" 1500000; done
cp -r "$build/KITS/FACTORY/DUB" "$kits/OLD"
mkdir "$kits/DRUMS.old" && echo mine > "$kits/DRUMS.old/NOTES.TXT"

# The names and contents of the files of a folder, one line each.
fingerprint() { (cd "$1" 2>/dev/null && md5sum -- * 2>/dev/null | sort -k2); }

start_display

# One save: the dialog's name field takes DRUMS; Enter saves and Enter again overwrites.
save_as_drums() {
  click_at 325 16
  keys ctrl+a BackSpace
  type_text DRUMS
  xdotool key Return
  sleep 0.4
  xdotool key Return
}

# The first save, not killed, gives what a finished save writes.
rm -rf "$kits/DRUMS" && cp -r "$kits/OLD" "$kits/DRUMS"
old=$(fingerprint "$kits/DRUMS")
start_zav "$zav" "$tmp/audio.raw" --folder "$dir" T A
save_as_drums
# A slow machine (or a sanitizer build) may take a while over the long sounds.
for _ in $(seq 100); do [ "$(fingerprint "$kits/DRUMS")" != "$old" ] && break; sleep 0.2; done
sleep 0.5
close_window "after the first save"
saved=$(fingerprint "$kits/DRUMS")
[ -n "$saved" ] && [ "$saved" != "$old" ] || fail "the first save did not write kit A over DRUMS"
[ "$(ls -A "$kits" | tr '\n' ' ')" = "A DRUMS DRUMS.old OLD " ] || fail "beside the kit: $(ls -A "$kits" | tr '\n' ' ')"

seen_old=0 seen_saved=0
for round in $(seq 0 11); do
  what="round $round"
  rm -rf "$kits/DRUMS" && cp -r "$kits/OLD" "$kits/DRUMS"
  start_zav "$zav" "$tmp/audio.raw" --folder "$dir" T A
  # What the last kill left has been cleared by this start.
  left=$(ls -A "$kits" | tr '\n' ' ')
  [ "$left" = "A DRUMS DRUMS.old OLD " ] || fail "after the start, beside the kit: $left"
  save_as_drums
  sleep "0.$(printf %03d $((round * 9)))"
  kill -9 "$zav_pid"
  wait "$zav_pid" 2>/dev/null
  zav_pid=
  now=$(fingerprint "$kits/DRUMS")
  if [ "$now" = "$old" ]; then
    seen_old=$((seen_old + 1))
  elif [ "$now" = "$saved" ]; then
    seen_saved=$((seen_saved + 1))
  else
    fail "T/DRUMS is neither the old kit nor the saved one: $(ls -A "$kits/DRUMS" 2>&1 | tr '\n' ' ')"
  fi
  [ "$(cat "$kits/DRUMS.old/NOTES.TXT")" = mine ] || fail "the user's DRUMS.old changed"
done
what=
# The last start clears what the last kill left.
start_zav "$zav" "$tmp/audio.raw" --folder "$dir" T A
close_window
left=$(ls -A "$kits" | tr '\n' ' ')
[ "$left" = "A DRUMS DRUMS.old OLD " ] || fail "after the last start, beside the kit: $left"
echo "xvfb kill save: ok (the old kit after $seen_old kills, the saved one after $seen_saved)"
