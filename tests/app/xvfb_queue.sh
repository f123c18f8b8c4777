#!/usr/bin/env bash
# Queued sequences in the window: while a beat of quarter notes (A) plays, Ctrl+Enter on B in
# the sequence menu queues it; the sequence box shows "> B" until B (eighth notes) takes over on
# a bar line, heard in SDL's disk audio, after which the box and the saved session name B. Then A
# is queued again and Escape cancels it: the eighths go on past the next bar line.
#   xvfb_queue.sh ZAV ZAVCLI
set -u
zav=$1
cli=$2
. "$(dirname "$0")/lib.sh"
use_leak_suppressions
need_tools Xvfb xdotool xwininfo od awk import convert md5sum
kick=$(factory_kick "$zav") || exit 1

# 120 BPM: a bar is 88200 frames, a beat 22050, an eighth 11025.
bar=88200
dir=$tmp/prog
mkdir -p "$dir/KITS/T/A" "$dir/SEQS/T"
cp "$kick" "$dir/KITS/T/A/BOOM.WAV"
printf '[k]\r\n[c1] BOOM.WAV\r\n[c2] NULL\r\n[c3] NULL NULL\r\n[c4] NULL\r\n[c5] NULL\r\n[c6] NULL\r\n' > "$dir/KITS/T/A/KIT.TXT"
# Notes on channel 1 every STEP sixteenths.
beat_seq() { # STEP FILE
    "$cli" seq --default | awk -v step="$1" 'prev ~ /^\[1\]/ { for (s = 0; s < 16; s += step) { p = 19 + 4 * s; $0 = substr($0, 1, p - 1) "C170" substr($0, p + 4) } } { print; prev = $0 }' > "$2"
}
beat_seq 4 "$dir/SEQS/T/A.TXT"
beat_seq 2 "$dir/SEQS/T/B.TXT"

start_display
start_zav "$zav" "$tmp/audio.raw" --folder "$dir" T A
screenshot "$tmp/before.png"

keys space
wait_size "$tmp/audio.raw" $((4 * 22050)) "the first beat"
# The sequence field of the top bar (its text from x 362, its drop-down button at the right).
seq_field_x=410
click_at "$seq_field_x" 16
sleep 0.3
screenshot "$tmp/menu.png"
# The menu opens on A in folder T; Down goes to B; Ctrl+Enter queues it. The queueing falls
# between the two sizes of the sound taken around it (a loaded machine may take a while).
queued_from=$(stat -c %s "$tmp/audio.raw")
keys Down ctrl+Return
queued_at=$(stat -c %s "$tmp/audio.raw")
sleep 0.3
screenshot "$tmp/queued.png"
# Two bars later B has taken over.
wait_size "$tmp/audio.raw" $((queued_at + 4 * 2 * bar)) "two bars after queueing"
screenshot "$tmp/switched.png"

# A queued again and cancelled with Escape.
click_at "$seq_field_x" 16
sleep 0.3
keys Up ctrl+Return
sleep 0.3
screenshot "$tmp/requeued.png"
keys Escape
sleep 0.3
screenshot "$tmp/cancelled.png"
cancelled_at=$(stat -c %s "$tmp/audio.raw")
wait_size "$tmp/audio.raw" $((cancelled_at + 4 * 2 * bar)) "two bars after cancelling"
keys space
sleep 0.3
close_window
wait_closed "$tmp/audio.raw"

[ -n "${KEEP_SHOTS:-}" ] && cp "$tmp"/*.png "$KEEP_SHOTS"/
# The session names B: the window took the switched sequence as its own.
[ "$(state_field "$dir/STATE.BIN" 44)" = B ] || fail "the session's sequence is $(state_field "$dir/STATE.BIN" 44), not B"

# The box: the queued and the requeued screens differ from the switched one (a queued name shows),
# and after Escape it is as it was after the switch.
crop() { convert "$1" -crop "$((60 * zoom))x$((14 * zoom))+$((362 * zoom))+$((9 * zoom))" +repage -depth 8 rgb:- | md5sum; }
[ "$(crop "$tmp/queued.png")" != "$(crop "$tmp/switched.png")" ] || fail "the box showed nothing queued"
[ "$(crop "$tmp/requeued.png")" != "$(crop "$tmp/switched.png")" ] || fail "the box showed nothing queued the second time"
[ "$(crop "$tmp/cancelled.png")" = "$(crop "$tmp/switched.png")" ] || fail "Escape left the box as it was while queued"

# The sound: quarter notes, then from one bar line on eighth notes to the end.
bytes=$(stat -c %s "$tmp/audio.raw")
found=$(onsets "$tmp/audio.raw" 0 "$bytes")
echo "$found" | awk -v bar=$bar -v from=$((queued_from / 4)) -v queued=$((queued_at / 4)) -v cancelled=$((cancelled_at / 4)) '
    $1 == "end" { end = $2; next }
    { t[n++] = $1 }
    END {
        if (n < 8) { print "FAIL: only " n " onsets"; exit 1 }
        t0 = t[0]
        sw = -1
        for (i = 0; i < n; i++) {
            rel = t[i] - t0
            e = rel % 11025; if (e > 11025 / 2) e -= 11025
            if (e < -1024 || e > 1024) { print "FAIL: onset at " t[i] " is off the eighth grid"; exit 1 }
            eighth = int((rel + 2048) / 11025)
            if (eighth % 2 == 1 && sw < 0) sw = (eighth - 1) * 11025 + t0
        }
        if (sw < 0) { print "FAIL: B never took over"; exit 1 }
        if ((sw - t0) % bar != 0) { print "FAIL: B took over at " sw - t0 ", off the bar line"; exit 1 }
        if (sw < from - 2048) { print "FAIL: B took over at " sw " before it was queued (" from ")"; exit 1 }
        if (sw > queued + bar + 16384) { print "FAIL: B took over at " sw ", a bar after the one it was queued in (" queued ")"; exit 1 }
        # from the switch on every eighth sounds, also past the bar line after the cancel
        want = 0; got = 0
        for (i = 0; i < n; i++) if (t[i] >= sw) got++
        for (x = sw; x < end - 8192; x += 11025) want++
        if (got < want - 1) { print "FAIL: " got " onsets after the switch, want " want; exit 1 }
        if (end < cancelled + 2 * bar - 4096) { print "FAIL: less than two bars heard after the cancel"; exit 1 }
        print "switch at " sw - t0 " frames after the first beat, " got " eighths after it"
    }' || fail "the switch was not heard as it should be: $found"
echo "xvfb queue: ok"
