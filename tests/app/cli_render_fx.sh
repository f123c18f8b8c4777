#!/usr/bin/env bash
# zavcli render with the send effects in use: echo, distortion, chorus, reverb, band-pass, slew
# and the aura in each style, then all at once with the modifier on two destinations. Each render
# must sound, stay within range, differ from the dry song and repeat byte for byte with its seed.
set -u
cli=$1
. "$(dirname "$0")/lib.sh"

# ---- sequence text writer ----
# Sections of bit fields, least significant bit first, written as upper-case hex bytes.
bits=""
put() {  # value width
    local v=$1 w=$2 i
    for ((i = 0; i < w; i++)); do bits+=$(((v >> i) & 1)); done
}
flush() {
    local out="" i j b
    while ((${#bits} % 8)); do bits+=0; done
    for ((i = 0; i < ${#bits}; i += 8)); do
        b=0
        for ((j = 0; j < 8; j++)); do ((b |= ${bits:i+j:1} << j)); done
        out+=$(printf %02X "$b")
    done
    bits=""
    printf '%s\r\n' "$out"
}

# Settings rows in their stored order: name bits quantum origin (limiter_speed and the reserved
# bit are written by hand).
m_rows="accent_boost 8 1 100|dist_output 8 1 0|echo_division 3 1 0|limiter_speed|slew 1 1 0|reserved|\
echo_feedback 8 1 0|echo_low_cut 16 10 20|echo_high_cut 16 10 20|limiter_drive 7 1 0|bit12 1 1 0|\
reverb_decay 16 10 100|reverb_tone 8 1 0|reverb_mix 8 1 0|mod_flavour 8 1 0|mod_feedback 8 1 0|\
dist_shape 8 1 0|dist_to_echo 8 1 0|dist_high_cut 16 10 20|echo_tape 7 1 0|three_band 1 1 0|\
echo_time 7 1 0|echo_sync 1 1 0|echo_mix 8 1 0"
f_rows="bandpass 1 1 0|aura 1 1 0|aura_style 2 1 0|aura_reset 4 1 1|sweep_rate 8 1 1|sweep_center 16 1 0|\
sweep_range 16 1 0|sweep_resonance 8 1 0"

declare -A V
reset_seq() {
    V=([tempo]=120000 [swing]=50 [slide_time]=40 [accent_boost]=200 [dist_output]=50 [echo_division]=2
        [limiter_speed]=4 [slew]=0 [echo_feedback]=35 [echo_low_cut]=20 [echo_high_cut]=16000
        [limiter_drive]=0 [bit12]=0 [reverb_decay]=1000 [reverb_tone]=50 [reverb_mix]=35 [mod_flavour]=50
        [mod_feedback]=35 [dist_shape]=0 [dist_to_echo]=0 [dist_high_cut]=16000 [echo_tape]=0
        [three_band]=0 [echo_time]=85 [echo_sync]=1 [echo_mix]=50 [bandpass]=0 [aura]=0 [aura_style]=2
        [aura_reset]=4 [sweep_rate]=4 [sweep_center]=1000 [sweep_range]=1680 [sweep_resonance]=50
        [mod_length]=16 [mod_loop]=0)
    local c i
    for ((c = 0; c < 6; c++)); do
        V[$c.volume]=80 V[$c.pan]=0 V[$c.tune]=0 V[$c.fine]=0 V[$c.delay]=0 V[$c.mod_send]=0
        V[$c.dist_send]=0 V[$c.downsample]=0 V[$c.length]=16 V[$c.division]=0 V[$c.loop_type]=0
        V[$c.choke]=0
        for ((i = 0; i < 16; i++)); do V[$c.$i]="0 0 0"; done  # state send pitch
    done
    for ((i = 0; i < 16; i++)); do V[node.$i]=127 V[hold.$i]=0; done
    V[route.0]="0 50 4" V[route.1]="0 50 4"  # destination amount cycle
}

put_rows() {
    local rows=$1 row name w q o
    IFS='|' read -ra list <<< "$rows"
    for row in "${list[@]}"; do
        read -r name w q o <<< "$row"
        case $name in
            limiter_speed) put $(((V[limiter_speed] + 4) & 7)) 3 ;;
            reserved) put 0 1 ;;
            *) put $(((V[$name] - o + q / 2) / q)) "$w" ;;
        esac
    done
}

seq_text() {
    local c i state send pitch dest amount cycle
    printf '[v]\r\n'; put 5 8; flush
    printf '[s]\r\n'; put "${V[tempo]}" 24; put $((V[swing] - 25)) 8; put $((V[slide_time] - 1)) 16; flush
    printf '[m]\r\n'; put_rows "$m_rows"; flush
    for ((c = 0; c < 6; c++)); do
        printf '[%d]\r\n' $((c + 1))
        put $((V[$c.length] - 1)) 4; put "${V[$c.division]}" 4
        put "${V[$c.volume]}" 7; put "${V[$c.choke]}" 1; put $((V[$c.pan] + 100)) 8; put $((V[$c.tune] + 24)) 6
        put 0 1; put 0 1; put $((V[$c.fine] + 100)) 8; put "${V[$c.downsample]}" 4; put "${V[$c.loop_type]}" 2
        put 0 2; put "${V[$c.delay]}" 8; put "${V[$c.mod_send]}" 8; put "${V[$c.dist_send]}" 8
        for ((i = 0; i < 16; i++)); do
            read -r state send pitch <<< "${V[$c.$i]}"
            put "$state" 2; put "$send" 2
            if ((state == 1 || state == 2)); then put $((pitch + 12)) 5; else put 31 5; fi
            put 0 3; put 7 3; put 0 1  # one hit, full step volume, no half cut
        done
        put 0 32  # nothing reversed
        flush
    done
    printf '[f]\r\n'; put_rows "$f_rows"; flush
    printf '[w]\r\n'; put $((V[mod_length] - 1)) 4; put "${V[mod_loop]}" 4
    for ((i = 0; i < 16; i++)); do
        if ((V[node.$i] == 127)); then put 255 8; else put $((V[node.$i] + 10)) 7; put "${V[hold.$i]}" 1; fi
    done
    for i in 0 1; do
        read -r dest amount cycle <<< "${V[route.$i]}"
        put "$dest" 8; put $((amount + 100)) 8; put $((cycle - 1)) 8
    done
    flush
}

# The writer must agree with the program's own text of the default sequence.
reset_seq
seq_text > "$tmp/mine.txt"
"$cli" seq --default > "$tmp/default.txt" || fail "seq --default exited $?"
cmp -s "$tmp/mine.txt" "$tmp/default.txt" || fail "the script's sequence writer disagrees with zavcli seq"

# ---- a small sound for the sample channels: 4410 frames of mono 16-bit noise ----
wav="$tmp/noise.wav"
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
{
    printf 'RIFF'; le32 $((36 + 8820)); printf 'WAVEfmt '; le32 16
    printf '\x01\x00\x01\x00'; le32 44100; le32 88200; printf '\x02\x00\x10\x00'
    printf 'data'; le32 8820
    head -c 8820 /dev/urandom
} > "$wav"

# The dry song: synth bass on channel 1, noise hits on channels 2, 4 and 5, synth on channel 6.
dry_song() {
    reset_seq
    local i
    for ((i = 0; i < 16; i++)); do
        V[0.$i]="1 0 $(((i * 5) % 13 - 6))"
        ((i % 4 == 0)) && V[1.$i]="2 0 0"
        ((i % 4 == 2)) && V[3.$i]="1 0 3"
        ((i % 3 == 1)) && V[4.$i]="1 0 -5"
        ((i % 8 == 4)) && V[5.$i]="1 0 0"
    done
    V[3.division]=3
    V[4.loop_type]=2
    return 0
}
sends() {  # send on channels 2 and 4 hits: 1 echo, 2 reverb
    local i
    for ((i = 0; i < 16; i++)); do
        ((i % 4 == 0)) && V[1.$i]="2 $1 0"
        ((i % 4 == 2)) && V[3.$i]="1 $1 3"
    done
    return 0
}

render() {  # name seed
    "$cli" render "$tmp/$1.txt" -o "$tmp/$1_$2.wav" --slot 0=SYNTH --slot 1="$wav" --slot 2=SYNTH --slot 3="$wav" \
        --slot 4="$wav" --slot 5="$wav" --slot 6=SYNTH --repeats 1 --seed "$2" || fail "$1: render exited $?"
}

# Non-silent, in range, not stuck at the rails: from the samples of the data chunk.
check_sound() {
    local f=$1 stats
    # channel 4's 16 eighths once: 32 sixteenths, 176400 frames
    [ "$(wc -c < "$f")" -eq $((705644 + render_tags)) ] || fail "$f: wrong size $(wc -c < "$f")"
    stats=$(wav_data "$f" | od -An -v -td2 -w2 | awk '
        { x = $1 < 0 ? -$1 : $1; if (x > peak) peak = x; if (x != 0) loud++; if (x >= 32767) rail++; n++ }
        END { printf "%d %d %d %d", n, loud, rail, peak }')
    read -r n loud rail peak <<< "$stats"
    [ "$n" -eq 352800 ] || fail "$f: $n samples"
    [ "$loud" -gt 35280 ] || fail "$f: almost silent ($loud non-zero samples)"
    [ "$peak" -gt 1000 ] || fail "$f: peak only $peak"
    [ "$rail" -lt 3528 ] || fail "$f: $rail samples at full scale"
    [ -n "${FX_VERBOSE:-}" ] && echo "$f: $stats"
}

dry_song
seq_text > "$tmp/dry.txt"
render dry 5
check_sound "$tmp/dry_5.wav"

variant() {  # name, then the edits as "key=value" words
    local name=$1 kv
    shift
    dry_song
    for kv in "$@"; do
        case $kv in
            sends=*) sends "${kv#sends=}" ;;
            *) V[${kv%%=*}]=${kv#*=} ;;
        esac
    done
    seq_text > "$tmp/$name.txt"
    render "$name" 5
    cmp -s "$tmp/${name}_5.wav" "$tmp/dry_5.wav" && fail "$name: sounds like the dry song"
    check_sound "$tmp/${name}_5.wav"
    mv "$tmp/${name}_5.wav" "$tmp/${name}_first.wav"
    render "$name" 5
    cmp -s "$tmp/${name}_5.wav" "$tmp/${name}_first.wav" || fail "$name: the same seed gave different bytes"
}

variant echo sends=1 echo_feedback=80 echo_tape=40
variant distortion 1.dist_send=70 4.dist_send=40 dist_shape=60 dist_to_echo=30
variant chorus 0.mod_send=60 3.mod_send=40 mod_flavour=20 mod_feedback=60
variant reverb sends=2 reverb_decay=2500 reverb_tone=70
variant bandpass 0.mod_send=70 bandpass=1 sweep_range=4000 sweep_resonance=80
variant slew 0.dist_send=80 slew=1 dist_high_cut=900 dist_shape=50
variant aura_t sends=2 aura=1 aura_style=0 aura_reset=2 reverb_tone=60
variant aura_m1 sends=2 aura=1 aura_style=1 reverb_decay=3000
variant aura_m2 sends=2 aura=1 aura_style=2 reverb_mix=70
# Everything at once: three-band limiter and the modifier on echo feedback and channel 1's cutoff.
variant everything sends=1 0.mod_send=50 4.dist_send=60 dist_to_echo=40 echo_feedback=90 three_band=1 \
    aura=1 aura_style=1 "5.0=1 2 0" node.0=10 node.6=-8 hold.6=1 node.11=2 "route.0=128 -70 4" \
    "route.1=17 100 2"

# A different seed changes the random loop order of channel 5.
render everything 6
cmp -s "$tmp/everything_5.wav" "$tmp/everything_6.wav" && fail "seeds 5 and 6 gave the same bytes"
echo "cli render fx: ok"
