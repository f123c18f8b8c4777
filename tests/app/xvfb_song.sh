#!/usr/bin/env bash
# A song in the window: the sequence menu's SONGS row opens with the keyboard, Enter on GIG
# (quarter notes for a bar with the kit loaded at the start, eighth notes for two with a kit of
# their own, over and over) starts it; the disk audio has the entries on their bar lines and the
# song starting over, the session's kit is the start's again in the first entry. Stopped, the
# render dialog renders the whole song: the same file zavcli renders from the song with that kit.
# At close SONGPOS.TXT keeps the song.
#   xvfb_song.sh ZAV ZAVCLI
set -u
zav=$1
cli=$2
. "$(dirname "$0")/lib.sh"
use_leak_suppressions
need_tools Xvfb xdotool xwininfo od awk cmp
kick=$(factory_kick "$zav") || exit 1

bar=88200  # 120 BPM
dir=$tmp/prog
mkdir -p "$dir/KITS/T/A" "$dir/KITS/T/B" "$dir/SEQS/T" "$dir/SONGS" "$tmp/out"
cp "$kick" "$dir/KITS/T/A/BOOM.WAV"
cp "$(dirname "$kick")/SNARE.WAV" "$dir/KITS/T/B/BOOM.WAV"
for k in A B; do
    printf '[k]\r\n[c1] BOOM.WAV\r\n[c2] NULL\r\n[c3] NULL NULL\r\n[c4] NULL\r\n[c5] NULL\r\n[c6] NULL\r\n' > "$dir/KITS/T/$k/KIT.TXT"
done
beat_seq() { # STEP FILE: notes on channel 1 every STEP sixteenths
    "$cli" seq --default | awk -v step="$1" 'prev ~ /^\[1\]/ { for (s = 0; s < 16; s += step) { p = 19 + 4 * s; $0 = substr($0, 1, p - 1) "C170" substr($0, p + 4) } } { print; prev = $0 }' > "$2"
}
beat_seq 4 "$dir/SEQS/T/A.TXT"
beat_seq 2 "$dir/SEQS/T/B.TXT"
printf '# a test set\nT/A\nT/B x2 KIT T/B\n' > "$dir/SONGS/GIG.TXT"

start_display
start_zav "$zav" "$tmp/audio.raw" --folder "$dir" T A

# The sequence menu: rows T, A, B, then SONGS at the end; Right opens it, Down goes to GIG.
click_at 410 16
sleep 0.3
keys End Right Down Return
# Two rounds of the song (six bars) and a little more.
wait_size "$tmp/audio.raw" $((4 * (6 * bar + 30000))) "two rounds of the song"
keys space
sleep 0.5

# "render" with the options as they are; the file name typed into the save dialog.
click_at 575 16
keys Return
for _ in $(seq 40); do xdotool key BackSpace; done
type_text "$tmp/out/gig.wav"
keys Return
wait_size "$tmp/out/gig.wav" $((44 + 4 * 3 * bar)) "the rendered song"
wait_closed "$tmp/out/gig.wav"
sleep 0.5
keys Return
close_window
wait_closed "$tmp/audio.raw"

# The sound: bar 0 quarters, bars 1-2 eighths, bar 3 quarters again, bars 4-5 eighths.
bytes=$(stat -c %s "$tmp/audio.raw")
found=$(onsets "$tmp/audio.raw" 0 "$bytes")
echo "$found" | awk -v bar=$bar '
    $1 == "end" { next }
    { t[n++] = $1 }
    END {
        if (n < 10) { print "FAIL: only " n " onsets"; exit 1 }
        t0 = t[0]
        for (i = 0; i < n; i++) {
            rel = t[i] - t0
            if (rel >= 6 * bar - 4096) break
            k = int((rel + 2048) / 11025)
            e = rel - k * 11025
            if (e < -1024 || e > 1024) { print "FAIL: onset at " rel " is off the eighth grid"; exit 1 }
            b = int(k / 8)
            if (k % 2 == 1) { if (b % 3 == 0) { print "FAIL: an eighth at " rel " in a bar of entry 1"; exit 1 } else odd[b]++ }
        }
        for (b = 0; b < 6; b++) if (b % 3 != 0 && odd[b] != 4) { print "FAIL: bar " b " has " odd[b] + 0 " off-beat eighths, want 4"; exit 1 }
        print "entries on their bars over two rounds"
    }' || fail "the song was not heard as it should be: $found"

# The window's render of the song is zavcli's.
[ "$(wav_frames "$tmp/out/gig.wav")" -eq $((3 * bar)) ] || fail "the rendered song is not three bars"
"$cli" render --song "$dir/SONGS/GIG.TXT" --kit "$dir/KITS/T/A" -o "$tmp/cli.wav" --seed 1 > "$tmp/cli.log" 2>&1 ||
    fail "zavcli render --song exited $?: $(cat "$tmp/cli.log")"
cmp -s "$tmp/out/gig.wav" "$tmp/cli.wav" || fail "the window's song render differs from zavcli's ($(cmp "$tmp/out/gig.wav" "$tmp/cli.wav" 2>&1))"

grep -qx '/GIG 1' "$dir/SONGPOS.TXT" || fail "SONGPOS.TXT does not keep the song at its first entry: $(cat "$dir/SONGPOS.TXT" 2>&1)"
[ "$(state_field "$dir/STATE.BIN" 12)" = A ] || fail "the session's kit is $(state_field "$dir/STATE.BIN" 12), not the start's A"
echo "xvfb song: ok"
