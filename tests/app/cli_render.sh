#!/usr/bin/env bash
# zavcli render: file lengths of the three modes, seeded runs repeat exactly, tails, channel
# files, normalising, kits, Ctrl+C, errors.
set -u
cli=$1
. "$(dirname "$0")/lib.sh"

"$cli" seq --default > "$tmp/default.txt" || fail "seq --default exited $?"
# every step a note (the empty step word F071 becomes the note word C170)
sed 's/F071/C170/g' "$tmp/default.txt" > "$tmp/notes.txt"

# 120 bpm, 16 sixteenths, 4 repeats: 352800 frames, 1411200 data bytes after the 44-byte header,
# then the tag chunks.
"$cli" render "$tmp/notes.txt" -o "$tmp/a.wav" --slot 0=SYNTH --slot 2=synth --seed 7 || fail "render exited $?"
[ "$(wc -c < "$tmp/a.wav")" -eq $((1411244 + render_tags)) ] || fail "4 repeats: wrong size $(wc -c < "$tmp/a.wav")"
head -c 4 "$tmp/a.wav" | grep -q RIFF || fail "no RIFF header"
# the synth channels make sound: some data byte is not zero
[ "$(wav_data "$tmp/a.wav" | tr -d '\0' | wc -c)" -gt 0 ] || fail "render is silent"

"$cli" render "$tmp/notes.txt" -o "$tmp/b.wav" --slot 0=SYNTH --slot 2=synth --seed 7 || fail "second render exited $?"
cmp -s "$tmp/a.wav" "$tmp/b.wav" || fail "same seed gave a different file"

"$cli" render "$tmp/notes.txt" -o "$tmp/c.wav" --repeats 1 --volume 0 --slot 0=SYNTH --seed 7 || fail "repeats 1 exited $?"
[ "$(wc -c < "$tmp/c.wav")" -eq $((352844 + render_tags)) ] || fail "1 repeat: wrong size"
[ "$(wav_data "$tmp/c.wav" | tr -d '\0' | wc -c)" -eq 0 ] || fail "volume 0 is not silent"

printf '[v]\r\n07\r\n' > "$tmp/bad.txt"
"$cli" render "$tmp/bad.txt" -o "$tmp/d.wav" 2> "$tmp/e"
[ $? -eq 1 ] || fail "damaged sequence did not exit 1"
grep -qx "this sequence is damaged." "$tmp/e" || fail "damaged message missing"
[ ! -e "$tmp/d.wav" ] || fail "damaged sequence left a file"
"$cli" render "$tmp/notes.txt" -o "$tmp/e.wav" --slot 0="$tmp/missing.wav" 2> /dev/null && fail "missing sample succeeded"
[ ! -e "$tmp/e.wav" ] || fail "failed load left a file"
"$cli" render "$tmp/notes.txt" -o "$tmp/nodir/f.wav" 2> "$tmp/e" && fail "unwritable path succeeded"
grep -q "couldn't make f.wav" "$tmp/e" || fail "unwritable path message: $(cat "$tmp/e")"
"$cli" render "$tmp/notes.txt" -o "$tmp/g.wav" --slot 7=SYNTH 2> /dev/null && fail "slot 7 succeeded"
"$cli" render "$tmp/notes.txt" -o "$tmp/g.wav" --repeats 0 2> /dev/null && fail "repeats 0 succeeded"
"$cli" render "$tmp/notes.txt" -o "$tmp/g.wav" --volume 101 2> /dev/null && fail "volume 101 succeeded"
"$cli" render "$tmp/notes.txt" 2> /dev/null && fail "no -o succeeded"
"$cli" render "$tmp/notes.txt" -o "$tmp/g.wav" --kit "$tmp/nokit" 2> /dev/null && fail "missing kit succeeded"
[ ! -e "$tmp/g.wav" ] || fail "missing kit left a file"
# what is wrong with a --kit folder, said as it is
mkdir "$tmp/emptykit" "$tmp/badkit"
printf '[k]\r\n[c1] NULL\r\n' > "$tmp/badkit/KIT.TXT"
while IFS='|' read -r dir message; do
    "$cli" render "$tmp/notes.txt" -o "$tmp/g.wav" --kit "$dir" 2> "$tmp/e"
    rc=$?
    [ $rc -eq 1 ] || fail "--kit $dir: exit $rc"
    grep -qxF "$message" "$tmp/e" || fail "--kit $dir: message $(cat "$tmp/e")"
done <<EOF2
$tmp/nokit|there is no kit folder $tmp/nokit.
$tmp/notes.txt|$tmp/notes.txt is not a folder.
$tmp/emptykit|$tmp/emptykit has no KIT.TXT.
$tmp/badkit|the KIT.TXT is damaged.
EOF2
[ ! -e "$tmp/g.wav" ] || fail "a kit that failed left a file"
"$cli" render "$tmp/notes.txt" -o "$tmp/g.wav" --mode bars 2> /dev/null; [ $? -eq 2 ] || fail "bad mode not a usage error"
"$cli" render "$tmp/notes.txt" -o "$tmp/g.wav" --trailing 65536 2> /dev/null; [ $? -eq 2 ] || fail "trailing 65536 accepted"
"$cli" render "$tmp/notes.txt" -o "$tmp/$(printf 'n%.0s' $(seq 300)).wav" 2> "$tmp/e" && fail "long path succeeded"
grep -qx "the file path is too long." "$tmp/e" || fail "long path message: $(cat "$tmp/e")"

# "steps" 1 is one sixteenth: 5513 frames at 120 bpm; swing 60 stretches an odd third one
"$cli" render "$tmp/notes.txt" -o "$tmp/s.wav" --mode steps --repeats 1 --slot 0=SYNTH --seed 7 || fail "steps exited $?"
[ "$(wc -c < "$tmp/s.wav")" -eq $((44 + 4 * 5513 + render_tags)) ] || fail "steps 1: wrong size $(wc -c < "$tmp/s.wav")"

# normalising is on by default and --no-normalize keeps the level as played
"$cli" render "$tmp/notes.txt" -o "$tmp/n.wav" --slot 0=SYNTH --slot 2=synth --seed 7 --no-normalize || fail "--no-normalize exited $?"
[ "$(wc -c < "$tmp/n.wav")" -eq $((1411244 + render_tags)) ] || fail "--no-normalize: wrong size"
cmp -s "$tmp/a.wav" "$tmp/n.wav" && fail "normalising changed nothing"

# a tail: at least the nominal length, at most 90 s more
"$cli" render "$tmp/notes.txt" -o "$tmp/t.wav" --repeats 1 --trailing 1 --slot 0=SYNTH --seed 7 || fail "trailing exited $?"
size=$(wc -c < "$tmp/t.wav")
[ "$size" -ge $((44 + 4 * 93713 + render_tags)) ] && [ "$size" -le $((44 + 4 * (93713 + 3969000) + render_tags)) ] || fail "tail: size $size"

# one file per channel, all of one length, beside the chosen name (which is not written)
"$cli" render "$tmp/notes.txt" -o "$tmp/ch.wav" --channels --repeats 1 --trailing 2 --slot 0=SYNTH --slot 2=SYNTH --seed 7 \
    || fail "--channels exited $?"
[ ! -e "$tmp/ch.wav" ] || fail "--channels wrote the mix"
sizes=$(for c in 0 1 2 3 4 5; do wc -c < "$tmp/ch_CH$c.wav" || echo missing; done | sort -u)
[ "$(echo "$sizes" | wc -l)" -eq 1 ] && [ "$sizes" != missing ] || fail "channel files differ: $sizes"

# the factory kit beside the program, when it was built
kits="$(dirname "$cli")/KITS/FACTORY"
if [ -d "$kits" ]; then
    kit=$(ls -d "$kits"/*/ | head -n 1)
    "$cli" render "$tmp/notes.txt" -o "$tmp/k.wav" --kit "$kit" --repeats 1 --seed 7 || fail "--kit exited $?"
    [ "$(wav_data "$tmp/k.wav" | tr -d '\0' | wc -c)" -gt 0 ] || fail "kit render is silent"
fi

# Ctrl+C (and the system's SIGTERM): 256 sixteenths at 5 bpm (13 minutes) stop, and nothing of
# the render is left; a take that was at the output before is kept as it was. The tempo is the first field of the [s] line,
# 24 bits little-endian. The render writes a temporary file beside the output until it is done.
sed '/^\[s\]/{n;s/^....../881300/}' "$tmp/notes.txt" > "$tmp/slow.txt"
for run in "none INT 130" "old INT 130" "old TERM 143"; do
    set -- $run
    before=$1
    rm -f "$tmp/slow.wav"
    [ $before = old ] && cp "$tmp/c.wav" "$tmp/slow.wav"
    "$cli" render "$tmp/slow.txt" -o "$tmp/slow.wav" --mode steps --repeats 256 --slot 0=SYNTH --seed 7 2> "$tmp/e" &
    pid=$!
    for _ in $(seq 200); do compgen -G "$tmp/.slow.wav.*" > /dev/null && break; sleep 0.05; done
    kill -$2 $pid
    wait $pid
    rc=$?
    [ $rc -eq $3 ] || fail "SIG$2 ($before) exit $rc ($(cat "$tmp/e"))"
    grep -qx "render canceled." "$tmp/e" || fail "Ctrl+C message: $(cat "$tmp/e")"
    if [ $before = old ]; then cmp -s "$tmp/c.wav" "$tmp/slow.wav" || fail "Ctrl+C changed the take that was there"
    else [ ! -e "$tmp/slow.wav" ] || fail "Ctrl+C left the file"; fi
    ! compgen -G "$tmp/.slow.wav.*" > /dev/null || fail "Ctrl+C ($before) left its temporary file"
done

# A render that fails half-way (a full disk: a file size limit of 200 KB) keeps the take that
# was at the output, also through a link, and leaves nothing of its own.
mkdir "$tmp/full"
cp "$tmp/c.wav" "$tmp/full/old.wav"
ln -s old.wav "$tmp/full/link.wav"
for out in old.wav link.wav; do
    (trap '' XFSZ; ulimit -f 200; exec "$cli" render "$tmp/notes.txt" -o "$tmp/full/$out" --slot 0=SYNTH --seed 7) 2> "$tmp/e"
    rc=$?
    [ $rc -eq 1 ] || fail "full disk ($out) exit $rc"
    grep -qx "couldn't write $out. the disk may be full." "$tmp/e" || fail "full disk message: $(cat "$tmp/e")"
    cmp -s "$tmp/c.wav" "$tmp/full/old.wav" || fail "a failed render ($out) changed the take that was there"
    [ "$(ls -A "$tmp/full" | tr '\n' ' ')" = "link.wav old.wav " ] || fail "a failed render left $(ls -A "$tmp/full")"
done
[ "$(readlink "$tmp/full/link.wav")" = old.wav ] || fail "the link was replaced"
# with --channels the message names the channel file that failed, not the chosen name
(trap '' XFSZ; ulimit -f 200; exec "$cli" render "$tmp/notes.txt" -o "$tmp/full/chan.wav" --channels --slot 0=SYNTH --seed 7) 2> "$tmp/e"
grep -qx "couldn't write chan_CH0.wav. the disk may be full." "$tmp/e" || fail "--channels full disk message: $(cat "$tmp/e")"
[ "$(ls -A "$tmp/full" | tr '\n' ' ')" = "link.wav old.wav " ] || fail "a failed --channels render left $(ls -A "$tmp/full")"
# written through the link, the file it leads to gets the take and keeps its permissions
chmod 600 "$tmp/full/old.wav"
"$cli" render "$tmp/notes.txt" -o "$tmp/full/link.wav" --slot 0=SYNTH --slot 2=synth --seed 7 || fail "render through a link exited $?"
[ -L "$tmp/full/link.wav" ] || fail "the link is no longer a link"
cmp -s "$tmp/a.wav" "$tmp/full/old.wav" || fail "the link's file is not the new take"
[ "$(stat -c %a "$tmp/full/old.wav")" = 600 ] || fail "the take lost its permissions"

# Outputs that are not regular files are refused before anything is written, and left as they
# were: a FIFO, a folder, a device, links to these, a link to nothing; also as a channel file.
r=$tmp/refused
mkdir "$r"
mkfifo "$r/pipe.wav"
mkdir "$r/folder.wav"
ln -s /dev/null "$r/null.wav"
ln -s pipe.wav "$r/pipelink.wav"
ln -s nowhere.wav "$r/dangling.wav"
mkfifo "$r/many_CH4.wav"
ls -lA --time-style=full-iso "$r" > "$tmp/before"
for out in pipe.wav folder.wav /dev/null null.wav pipelink.wav dangling.wav "many.wav --channels"; do
    set -- $out
    case $1 in /*) path=$1 ;; *) path=$r/$1 ;; esac
    timeout 20 "$cli" render "$tmp/notes.txt" -o "$path" ${2:-} --slot 0=SYNTH --seed 7 2> "$tmp/e"
    rc=$?
    [ $rc -eq 1 ] || fail "-o $out: exit $rc ($(cat "$tmp/e"))"
    want=$(basename "$path")
    [ "${2:-}" ] && want=many_CH4.wav
    grep -qx "$want isn't a regular file." "$tmp/e" || fail "-o $out: message $(cat "$tmp/e")"
done
ls -lA --time-style=full-iso "$r" | diff "$tmp/before" - > /dev/null || fail "a refused render changed the folder"
[ -c /dev/null ] || fail "/dev/null is no longer a device"
"$cli" render --help | grep -q usage || fail "no usage"
echo "cli render: ok"
