#!/usr/bin/env bash
# The factory library beside zavcli: every demo sequence renders with its kit to a WAV file of
# its pattern length times 4 that has sound from the start and does not clip.
set -u
cli=$1
dir=$(dirname "$cli")
. "$(dirname "$0")/lib.sh"

# name   frames of 4 passes of the longest pattern at the demo's tempo
demos="
BASIC 705600
SWING 460174
TIES 330750
DUB 358780
AURA 336000
"
# BASIC: a two-bar tom at "8th", 128 sixteenths at 120 bpm = 128 x 5512.5 frames.
# SWING: one bar, 64 sixteenths at 92 bpm = 460173.9 frames.   TIES: 64 x 5167.97 at 128 bpm.
# DUB: 64 sixteenths at 118 bpm = 358779.7 frames.              AURA: 64 x 5250 at 126 bpm.

[ "$(ls "$dir/SEQS/FACTORY/"*.TXT | wc -l)" -eq 5 ] || fail "SEQS/FACTORY does not hold the five demos"

# Largest absolute sample of the 16-bit data from byte offset $2 on, over $3 bytes (all when empty).
peak() {
    local count=${3:+-N $3}
    od -An -v -td2 -j "$2" $count "$1" | awk '{for (i = 1; i <= NF; i++) {v = $i < 0 ? -$i : $i; if (v > m) m = v}} END {print m + 0}'
}

# the level as played: a render that raises its peak to full scale would hide clipping
level=()
"$cli" render --help | grep -q -- --no-normalize && level=(--no-normalize)

echo "$demos" | while read -r name frames; do
    [ -n "$name" ] || continue
    kit="$dir/KITS/FACTORY/$name"
    seq="$dir/SEQS/FACTORY/$name.TXT"
    [ -f "$kit/KIT.TXT" ] || fail "$name: no KIT.TXT"
    [ -f "$seq" ] || fail "$name: no sequence file"
    # slot arguments from the kit's lines, in slot order (channel 3 names two sounds)
    args=()
    slot=0
    for entry in $(tr -d '\r' < "$kit/KIT.TXT" | grep -i '^\[c[1-6]\]' | cut -d' ' -f2-); do
        case "$entry" in
            NULL) ;;
            SYNTH) args+=(--slot "$slot=SYNTH") ;;
            *) args+=(--slot "$slot=$kit/$entry") ;;
        esac
        slot=$((slot + 1))
    done
    [ "$slot" -eq 7 ] || fail "$name: KIT.TXT names $slot slots"
    out="$tmp/$name.wav"
    "$cli" render "$seq" -o "$out" --seed 7 "${level[@]}" "${args[@]}" || fail "$name: render exited $?"
    size=$(wc -c < "$out")
    [ "$size" -eq $((44 + 4 * frames + render_tags)) ] || fail "$name: $size bytes, expected $((44 + 4 * frames + render_tags))"
    p=$(peak "$out" 44 $((4 * frames)))
    [ "$p" -gt 12000 ] || fail "$name: peak $p, the render is (nearly) silent"
    [ "$p" -lt 32000 ] || fail "$name: peak $p, the render clips"
    p=$(peak "$out" 44 88200)
    [ "$p" -gt 6000 ] || fail "$name: the first half second is (nearly) silent (peak $p)"

    # the same kit loaded as a kit folder sounds the same, once zavcli render takes --kit
    "$cli" render "$seq" -o "$tmp/kit.wav" --seed 7 "${level[@]}" --kit "$kit" 2> "$tmp/err"
    rc=$?
    if [ $rc -eq 0 ]; then
        cmp -s "$out" "$tmp/kit.wav" || fail "$name: --kit renders differently from --slot"
    elif ! grep -q "not available" "$tmp/err"; then
        fail "$name: --kit exited $rc: $(cat "$tmp/err")"
    fi
done || exit 1
echo "cli factory: ok"
