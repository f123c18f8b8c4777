#!/usr/bin/env bash
# zavcli sample on every format libsndfile reads for us: one sound made by sox as a 16-bit PCM
# WAV and converted to each format loads to the very samples of the WAV (lossless formats) or to
# within a stated error of them (lossy ones), and prints the format's name. sox makes most files;
# RF64 and ALAC come from libsndfile's own converter, Opus from its reference encoder.
set -u
cli=$1
. "$(dirname "$0")/lib.sh"
need_tools sox sndfile-convert opusenc od awk

# Stereo, the two sides different (the mixdown is tested too), loud from the first sample so that
# the leading-silence trim cuts nothing off the reference.
sox -R -n -r 44100 -b 16 -c 2 "$tmp/ref.wav" synth 1.5 sine 300-1200 sine 450 remix 1 2 gain -4 \
  || fail "sox could not make the reference"
sox -R -n -r 96000 -b 16 -c 2 "$tmp/ref96.wav" synth 0.5 sine 300-1200 sine 450 gain -4 \
  || fail "sox could not make the 96 kHz reference"

# The samples zavcli writes with -o, one signed value a line.
samples() { od -An -t d2 -v -j 44 "$1" | tr -s ' ' '\n' | sed '/^$/d'; }

# Error of B against A in dB below A's level, after the best shift of B by 0 to MAX samples (an
# MP3 without a gapless header starts with its encoder's delay); prints "shift error_db".
error_db() { # A.wav B.wav [MAX]
  samples "$1" > "$tmp/a.txt"
  samples "$2" > "$tmp/b.txt"
  awk -v max="${3:-0}" 'NR == FNR { a[n++] = $1; next } { b[m++] = $1 }
       END {
         len = n < m - max ? n : m - max
         best = -1
         for (s = 0; s <= max; s++) {
           e = 0
           for (i = 0; i < len; i += 31) { d = a[i] - b[i + s]; e += d * d }
           if (best < 0 || e < best) { best = e; shift = s }
         }
         e = 0; p = 0
         for (i = 0; i < len; i++) { d = a[i] - b[i + shift]; e += d * d; p += a[i] * a[i] }
         printf "%d %.1f\n", shift, (e > 0 ? 10 * log(p / e) / log(10) : 999)
       }' "$tmp/a.txt" "$tmp/b.txt"
}

load() { # FILE OUT.wav -> prints zavcli's line
  "$cli" sample "$1" -o "$2" || fail "zavcli sample $(basename "$1") exited $?"
}

load "$tmp/ref.wav" "$tmp/ref_out.wav" > /dev/null
load "$tmp/ref96.wav" "$tmp/ref96_out.wav" > /dev/null

# name | how the file is made from the reference | format= | lossless, or the least error in dB
# below the signal | the largest delay a lossy file may start with
while IFS='|' read -r name make format need delay; do
  [ -n "$name" ] || continue
  what=$name
  f=$tmp/$name
  case $make in
    sox96\ *) ref=$tmp/ref96_out.wav; src=$tmp/ref96.wav; make=${make#sox96 } ;;
    *) ref=$tmp/ref_out.wav; src=$tmp/ref.wav ;;
  esac
  case $make in
    sox\ *) eval "sox \"\$src\" ${make#sox } \"\$f\"" ;;
    convert\ *) sndfile-convert ${make#convert } "$src" "$f" ;;
    opusenc) opusenc --quiet "$src" "$f" ;;
  esac > "$tmp/make.log" 2>&1 || fail "could not make the file: $(cat "$tmp/make.log")"
  line=$(load "$f" "$tmp/out_$name.wav")
  case $line in
    *" format=$format "*) ;;
    *) fail "zavcli printed \"$line\", not format=$format" ;;
  esac
  if [ "$need" = lossless ]; then
    cmp -s "$ref" "$tmp/out_$name.wav" || fail "not the samples of the 16-bit WAV: $(error_db "$ref" "$tmp/out_$name.wav")"
  else
    read -r shift db <<< "$(error_db "$ref" "$tmp/out_$name.wav" "$delay")"
    awk -v db="$db" -v need="$need" 'BEGIN { exit !(db >= need) }' \
      || fail "error only $db dB below the signal (at shift $shift), at least $need wanted"
    echo "$name: $db dB below the signal, shift $shift"
  fi
done <<'TABLE'
flac16.flac|sox -b 16|flac16|lossless
flac24.flac|sox -b 24|flac24|lossless
flac96.flac|sox96 sox -b 16|flac16|lossless
aiff16.aiff|sox -b 16|aiff16|lossless
aiff24.aiff|sox -b 24|aiff24|lossless
aifc.aifc|sox -t aifc|aiff16|lossless
caf.caf|sox -b 16|caf16|lossless
w64.w64|sox -b 16|w64_16|lossless
rf64.rf64|convert -pcm16|rf64_16|lossless
au.au|sox -b 16|au16|lossless
float64.wav|sox -e floating-point -b 64|float64|lossless
alac.caf|convert -alac16|caf_alac16|lossless
ulaw.wav|sox -e u-law|ulaw|30|0
alaw.wav|sox -e a-law|alaw|30|0
vorbis.ogg|sox -C 6|vorbis|30|0
opus.opus|opusenc|opus|30|0
mp3.mp3|sox -C 192|mp3|25|1500
TABLE
what=

# A file that is no sound at all keeps the WAV reader's answer.
printf 'not a sound at all, just some text\n' > "$tmp/junk.flac"
"$cli" sample "$tmp/junk.flac" 2> "$tmp/e" && fail "a text file loaded"
grep -qx "junk.flac is damaged or isn't even a wav." "$tmp/e" || fail "junk message: $(cat "$tmp/e")"
# A 16-bit WAV still goes through the WAV reader: its format code, not a name.
"$cli" sample "$tmp/ref.wav" | grep -q ' format=17 ' || fail "the WAV reader no longer reads 16-bit WAVs"
exit 0
