#!/usr/bin/env bash
# zavcli trace: event frames of hand-built sequence texts (120 bpm) and the error paths.
set -u
cli=$1
. "$(dirname "$0")/lib.sh"

rep() { local s="" i; for ((i = 0; i < $2; i++)); do s+=$1; done; printf '%s' "$s"; }

# Step words (16 bits, low byte first): state, send, pitch field, retrig-1, volume-1, half cut.
EMPTY=F071
NOTE=C170
ACCENT=C270
CUT=F371
NOTE_R3_HALF=C1F4
NOTE_R4=C176
# Channel line: length/division byte, volume 80, pan 0, tune 0, MUTE byte, fine 0, loop byte,
# DELAY byte, no sends, 16 steps, no reverse.
channel() {  # DIVBYTE MUTEBYTE LOOPBYTE DELAYBYTE STEPS
    printf '%s50%s%s64%s%s0000%s00000000' "$1" 64 "$2" "$3" "$4" "$5"
}
QUIET=$(channel 0F 18 00 00 "$(rep $EMPTY 16)")
NOTES=$(channel 0F 18 00 00 "$(rep $NOTE 16)")

# make_seq FILE SWINGBYTE CH1..CH6 [TIES]
make_seq() {
    local f=$1 swing=$2
    shift 2
    {
        printf '[v]\r\n05\r\n[s]\r\nC0D401%s2700\r\n' "$swing"
        printf '[m]\r\n6432022300003E06005A003223322300003E0600D532\r\n'
        local i
        for i in 1 2 3 4 5 6; do printf '[%d]\r\n%s\r\n' "$i" "$1"; shift; done
        printf '[f]\r\n3803E803900632\r\n[w]\r\n0F%s009603009603\r\n' "$(rep FF 16)"
        if [ $# -gt 0 ]; then printf '[t]\r\n%s\r\n' "$1"; fi
    } > "$f"
}

# expect_lines FILE ARGS... -- LINE...: every LINE is printed by `trace FILE ARGS`
expect_lines() {
    local f=$1
    shift
    local args=()
    while [ "$1" != "--" ]; do args+=("$1"); shift; done
    shift
    "$cli" trace "$f" "${args[@]}" > "$tmp/out" 2> "$tmp/err" || fail "trace $f ${args[*]} exited $?: $(cat "$tmp/err")"
    local l
    for l in "$@"; do grep -qx "$l" "$tmp/out" || fail "$(basename "$f"): missing \"$l\""; done
}

# Straight sixteenths: step 2 on frame 5513; default length is one pattern (16 sixteenths).
make_seq "$tmp/straight.txt" 19 "$NOTES" "$QUIET" "$QUIET" "$QUIET" "$QUIET" "$QUIET"
expect_lines "$tmp/straight.txt" -- "0 1 1 note 1" "5513 1 2 note 1" "11026 1 3 note 1" "82688 1 16 note 1" "0 2 1 empty 1"
[ "$(grep -c ' 1 [0-9]* note 1$' "$tmp/out")" -eq 16 ] || fail "default length is not one pattern"
[ "$(sed -n 1p "$tmp/out")" = "0 1 1 note 1" ] || fail "first line is not channel 1's first hit"
"$cli" trace "$tmp/straight.txt" --frames 5513 | grep -q '^5513 ' && fail "--frames 5513 printed frame 5513"

# Swing 75: odd sixteenths start three quarters into each pair.
make_seq "$tmp/swing.txt" 32 "$NOTES" "$QUIET" "$QUIET" "$QUIET" "$QUIET" "$QUIET"
expect_lines "$tmp/swing.txt" --frames 30320 -- "8269 1 2 note 1" "11026 1 3 note 1" "19294 1 4 note 1" "30319 1 6 note 1"

# Delay 50 at "8th" on channel 2: its step 1 starts one sixteenth late.
make_seq "$tmp/delay.txt" 19 "$QUIET" "$(channel 3F 18 00 32 "$(rep $NOTE 16)")" "$QUIET" "$QUIET" "$QUIET" "$QUIET"
expect_lines "$tmp/delay.txt" --frames 30000 -- "5513 2 1 note 1" "16538 2 2 note 1" "27563 2 3 note 1"
grep -q '^0 2 ' "$tmp/out" && fail "delayed channel played on frame 0"

# Retrig 4 at "4th" with swing 60: the hits follow the swung sixteenths.
make_seq "$tmp/retrig.txt" 23 "$(channel 7F 18 00 00 "$(rep $NOTE_R4 16)")" "$QUIET" "$QUIET" "$QUIET" "$QUIET" "$QUIET"
expect_lines "$tmp/retrig.txt" --frames 22052 -- "0 1 1 note 1" "6616 1 1 note 2" "11026 1 1 note 3" "17641 1 1 note 4" "22051 1 2 note 1"

# Half-note cuts with retrig 3 cut each hit at its middle.
make_seq "$tmp/half.txt" 19 "$(channel 0F 18 00 00 "$NOTE_R3_HALF$NOTE$(rep $EMPTY 14)")" "$QUIET" "$QUIET" "$QUIET" "$QUIET" "$QUIET"
"$cli" trace "$tmp/half.txt" --frames 5514 | grep ' 1 [12] ' > "$tmp/half.out"
printf '%s\n' "0 1 1 note 1" "919 1 1 halfcut 1" "1838 1 1 note 2" "2757 1 1 halfcut 2" "3676 1 1 note 3" \
    "4594 1 1 halfcut 3" "5513 1 2 note 1" | cmp -s - "$tmp/half.out" || fail "half cuts: $(cat "$tmp/half.out")"

# A tie from channel 1 step 4 to channel 4 step 1 restarts channel 4; the tie prints before its hit.
make_seq "$tmp/tie.txt" 19 "$NOTES" "$QUIET" "$QUIET" "$NOTES" "$QUIET" "$QUIET" 010330
"$cli" trace "$tmp/tie.txt" --frames 27565 | grep -E '^(16538|27563|27564) (1|4) ' > "$tmp/tie.out"
printf '%s\n' "16538 4 1 tie 1" "16538 1 4 note 1" "16538 4 1 note 1" "27563 1 6 note 1" "27564 4 3 note 1" |
    cmp -s - "$tmp/tie.out" || fail "tie: $(cat "$tmp/tie.out")"

# Accents, cuts, and a muted channel's hits marked "muted".
make_seq "$tmp/states.txt" 19 "$(channel 0F 18 00 00 "$ACCENT$CUT$(rep $EMPTY 14)")" "$(channel 0F 58 00 00 "$(rep $NOTE 16)")" \
    "$QUIET" "$QUIET" "$QUIET" "$QUIET"
expect_lines "$tmp/states.txt" --frames 5514 -- "0 1 1 accent 1" "5513 1 2 cut 1" "0 2 1 note 1 muted" "5513 2 2 note 1 muted"

# Play from here: channel 1 step 5 starts on frame 0.
expect_lines "$tmp/straight.txt" --from 1:5 --frames 5514 -- "0 1 5 note 1" "5513 1 6 note 1"
[ "$(sed -n 1p "$tmp/out")" = "0 1 5 note 1" ] || fail "--from did not start at the chosen step"

# Errors.
printf '[v]\r\n07\r\n' > "$tmp/bad.txt"
"$cli" trace "$tmp/bad.txt" > "$tmp/o" 2> "$tmp/e"
[ $? -eq 1 ] || fail "damaged file did not exit 1"
grep -qx "this sequence is damaged." "$tmp/e" || fail "damaged message missing"
[ ! -s "$tmp/o" ] || fail "damaged file printed events"
"$cli" trace "$tmp/missing.txt" 2> /dev/null && fail "missing file succeeded"
"$cli" trace "$tmp/straight.txt" --from 7:1 2> /dev/null && fail "--from 7:1 succeeded"
"$cli" trace "$tmp/straight.txt" --from 1:17 2> /dev/null && fail "--from 1:17 succeeded"
"$cli" trace "$tmp/straight.txt" --frames 0 2> /dev/null && fail "--frames 0 succeeded"
"$cli" trace 2> /dev/null && fail "no file succeeded"
"$cli" trace --help | grep -q usage || fail "no usage"
echo "cli trace: ok"
