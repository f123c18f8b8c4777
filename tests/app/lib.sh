# Helpers of the end-to-end tests that drive the window program on a virtual X display: a temporary
# folder ($tmp) and a display of their own, starting zav and finding its window, screenshots,
# pointing and clicking in the window's logical pixels (784 x 490 at any zoom), closing it, waiting
# for SDL's disk audio output, finding the note onsets in raw 16-bit stereo sound and reading the
# session file. Sourced by xvfb_*.sh, install_readonly.sh and the zavcli tests (cli_*.sh), which
# use only $tmp and fail. Failures name $what first when set, and show zav's output ($zav_log)
# when there is any.

# Under CI (CI=true) nothing a test needs may be missing: a skip fails there.
skip() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: ${what:+$what: }$* (CI must provide it)"
    exit 1
  fi
  echo "SKIP: $*"
  exit 77
}
fail() {
  echo "FAIL: ${what:+$what: }$*"
  [ -n "${zav_log:-}" ] && [ -s "$zav_log" ] && sed 's/^/  zav: /' "$zav_log"
  exit 1
}

# Bytes of the smpl, acid and LIST/INFO chunks that follow the samples of a WAV render.
render_tags=124
# The sample bytes of a WAV file's 44-byte header form: its data chunk, without what follows it.
wav_data() { # FILE
  local n
  n=$(od -An -tu4 -j 40 -N 4 "$1" | tr -d ' ')
  tail -c +45 "$1" | head -c "$n"
}
# The frames of a 16-bit stereo WAV of that form, from its data chunk's size.
wav_frames() { # FILE
  echo $(( $(od -An -tu4 -j 40 -N 4 "$1" | tr -d ' ') / 4 ))
}

need_tools() { # TOOL...
  local t
  for t in "$@"; do
    command -v "$t" >/dev/null 2>&1 || skip "$t is not installed (tools/packages.txt lists what .ci/run installs)"
  done
}

tmp=$(mktemp -d)
what=
xvfb_pid=
zav_pid=
zav_log=
win=
zoom=1
cleanup() {
  [ -n "$zav_pid" ] && kill "$zav_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  chmod -R u+w "$tmp" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# Under the address sanitizer: leaks kept by the system libraries below the window are not the
# program's (tests/lsan.supp; also when ctest runs without ./zav.sh).
use_leak_suppressions() {
  export LSAN_OPTIONS="suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
}

# A display of our own: Xvfb picks a free number and tells it on fd 3.
start_display() { # [SCREEN] (default 1280x1024x24)
  Xvfb -displayfd 3 -screen 0 "${1:-1280x1024x24}" -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
  xvfb_pid=$!
  local _
  for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
  [ -s "$tmp/display" ] || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
  export DISPLAY=":$(head -n1 "$tmp/display")"
}

# Starts zav with SDL's disk audio writing into RAW and waits for its window; sets win and zoom.
start_zav() { # ZAV RAW ARGS...
  local zav=$1 raw=$2
  shift 2
  zav_log=$tmp/zav.log
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw" "$zav" "$@" > "$zav_log" 2>&1 &
  zav_pid=$!
  wait_window
  local w
  w=$(xwininfo -id "$win" | awk '/Width:/ {print $2}')
  zoom=$((w / 784))
  [ "$zoom" -ge 1 ] && [ $((zoom * 784)) -eq "$w" ] || fail "the window is $w pixels wide"
  sleep 0.5  # the first frames
}

# Waits for the window of the zav started as $zav_pid; sets win.
wait_window() {
  win=
  local _
  for _ in $(seq 100); do
    win=$(xdotool search --name '^zav v' 2>/dev/null | head -n1)
    [ -n "$win" ] && break
    kill -0 "$zav_pid" 2>/dev/null || fail "zav ended at start"
    sleep 0.1
  done
  [ -n "$win" ] || fail "no window"
}

# The window's size and place on the screen: sets win_w, win_h, win_x and win_y.
window_geometry() {
  local info
  info=$(xwininfo -id "$win")
  win_w=$(awk '/Width:/ {print $2}' <<< "$info")
  win_h=$(awk '/Height:/ {print $2}' <<< "$info")
  win_x=$(awk '/Absolute upper-left X:/ {print $4}' <<< "$info")
  win_y=$(awk '/Absolute upper-left Y:/ {print $4}' <<< "$info")
}

# The window as it stands on the screen, into a PNG file.
screenshot() { # FILE
  window_geometry
  import -window root -crop "${win_w}x${win_h}+${win_x}+${win_y}" +repage "$1"
}

# Waits up to SECONDS (default 5) for zav to end: sets zav_rc to its exit code and forgets its
# pid; fails the test with WHY when it still runs.
wait_zav_end() { # WHY [SECONDS]
  local _
  zav_rc=
  for _ in $(seq $((${2:-5} * 10))); do
    kill -0 "$zav_pid" 2>/dev/null || { wait "$zav_pid"; zav_rc=$?; zav_pid=; return 0; }
    sleep 0.1
  done
  fail "$1"
}

# Closes the window with Alt+F4 and waits for zav to end with exit code 0.
close_window() { # [WHY-IT-MIGHT-STAY-OPEN]
  keys alt+F4
  wait_zav_end "the window didn't close${1:+ ($1)}" 10
  [ "$zav_rc" -eq 0 ] || fail "exit code $zav_rc"
}

# The pointer to a logical point of the window, and a click there.
point_at() { xdotool mousemove --window "$win" $(($1 * zoom + zoom / 2)) $(($2 * zoom + zoom / 2)) || fail "couldn't move to $1,$2"; }
click_at() { # X Y [BUTTON]
  point_at "$1" "$2"
  sleep 0.05
  xdotool click "${3:-1}" || fail "couldn't click at $1,$2"
  sleep 0.1
}
keys() { xdotool windowfocus --sync "$win" key --delay 30 "$@" || fail "couldn't press $*"; sleep 0.1; }
type_text() { xdotool windowfocus --sync "$win" type --delay 20 "$1" || fail "couldn't type $1"; sleep 0.1; }

# Waits until FILE holds at least BYTES bytes.
wait_size() { # FILE BYTES WHAT
  local size=0 _
  for _ in $(seq 300); do
    size=$(stat -c %s "$1" 2>/dev/null || echo 0)
    [ "$size" -ge "$2" ] && return 0
    kill -0 "$zav_pid" 2>/dev/null || fail "zav ended while waiting for $3"
    sleep 0.1
  done
  fail "$3: only $size of $2 bytes"
}

# Waits until FILE stops growing (SDL's disk driver writes without pause while the device is open).
wait_closed() { # FILE
  local a b _
  a=$(stat -c %s "$1" 2>/dev/null || echo 0)
  for _ in $(seq 100); do
    sleep 0.3
    b=$(stat -c %s "$1" 2>/dev/null || echo 0)
    [ "$a" = "$b" ] && return 0
    a=$b
  done
  fail "$1 kept growing"
}

# The loudest sample of the first BYTES bytes of raw 16-bit sound, once they have been written.
peak_of() { # FILE BYTES
  wait_size "$1" "$2" "the audio"
  od -An -td2 -v -N "$2" "$1" | tr -s ' ' '\n' | awk 'BEGIN { m = 0 } $1 != "" { v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m }'
}

# Prints the path of the factory kick in the build folder of ZAV (the factory target writes it);
# says why on stderr and returns 1 when it is not there.
factory_kick() { # ZAV
  local k
  k=$(cd "$(dirname "$1")" && pwd)/KITS/FACTORY/BASIC/KICK.WAV
  [ -s "$k" ] || { echo "FAIL: no factory kick in $(dirname "$k") (the factory target writes it)" >&2; return 1; }
  echo "$k"
}

# A program folder at DIR with one kit T/SYN1 (the synth on channel 1, nothing else) and the
# default sequence T/SYN1, made with zavcli CLI.
make_synth_folder() { # DIR CLI
  mkdir -p "$1/KITS/T/SYN1" "$1/SEQS/T"
  printf '[k]\r\n[c1] SYNTH\r\n[c2] NULL\r\n[c3] NULL NULL\r\n[c4] NULL\r\n[c5] NULL\r\n[c6] NULL\r\n' > "$1/KITS/T/SYN1/KIT.TXT"
  "$2" seq --default > "$1/SEQS/T/SYN1.TXT" || fail "zavcli seq --default exited $?"
}

# The live sequence's text in a session file (its length at 1896, after the identity and paths).
live_text() { # STATE.BIN
  local n
  n=$(od -An -tu2 -j 1896 -N 2 "$1" | tr -d ' ')
  [ -n "$n" ] || return 1
  dd if="$1" bs=1 skip=1898 count="$n" 2>/dev/null
}

# A 16-byte name of the session file's identity (kit name at 12, kit folder at 28, sequence name
# at 44, sequence folder at 60).
state_field() { # FILE OFFSET
  dd if="$1" bs=1 skip="$2" count=16 2>/dev/null | tr -d '\0'
}

# The note onsets in BYTES bytes of raw 16-bit stereo sound from offset SKIP, as frame numbers. The
# envelope at a 256-frame block is the left channel's peak over the 1024 frames that end with it
# (longer than a low note's period); an onset is the first block of each rise where the envelope
# is above 300 and more than 9/8 of what it was 1024 frames before. Rises less than nine blocks
# apart are one. The last line is "end" and the frame count.
onsets() { # FILE SKIP BYTES
  od -An -td2 -v -j "$2" -N "$3" "$1" | tr -s ' ' '\n' | awk '
    NF { if (n % 2 == 0) { v = $1 < 0 ? -$1 : $1; b = int(n / 512); if (v > pk[b]) pk[b] = v; last = b } n++ }
    END {
      for (b = 0; b <= last; b++) {
        env[b] = 0
        for (k = b - 3; k <= b; k++) if (k >= 0 && pk[k] > env[b]) env[b] = pk[k]
      }
      prev = -100
      for (b = 0; b <= last; b++) {
        ref = b >= 4 ? env[b - 4] : 0
        if (env[b] > 300 && env[b] * 8 > ref * 9) {
          if (b - prev > 8) print b * 256
          prev = b
        }
      }
      print "end", (last + 1) * 256
    }'
}

# Compares the onsets (from `onsets`, on stdin) with bars of notes at OFFSETS within each
# PERIOD-frame bar, counted from the first onset: every onset must lie within 2048 frames (under
# half a sixteenth) of an expected note, and every expected note up to 4096 frames before the end
# must have its onset. MIN_SPAN frames after the first onset must have been heard. Prints what it found.
expect_onsets() { # LABEL PERIOD OFFSETS MIN_SPAN
  awk -v label="$1" -v period="$2" -v offsets="$3" -v min_span="$4" '
    $1 == "end" { end = $2; next }
    { t[n++] = $1 }
    END {
      if (n == 0) { print label ": no note was heard"; exit 1 }
      first = t[0]
      span = end - first
      if (span < min_span) { printf "%s: only %d frames after the first note\n", label, span; exit 1 }
      m = split(offsets, off, " ")
      k = 0
      for (bar = 0; bar * period <= span; bar++)
        for (i = 1; i <= m; i++) want[k++] = bar * period + off[i]
      got = ""; wanted = ""
      bad = 0
      for (i = 0; i < n; i++) {
        r = t[i] - first
        got = got " " r
        hit = 0
        for (j = 0; j < k; j++) if (r - want[j] >= -2048 && r - want[j] <= 2048) hit = 1
        if (!hit) bad = 1
      }
      for (j = 0; j < k; j++) {
        if (want[j] > span - 4096) continue
        wanted = wanted " " want[j]
        hit = 0
        for (i = 0; i < n; i++) if (t[i] - first - want[j] >= -2048 && t[i] - first - want[j] <= 2048) hit = 1
        if (!hit) bad = 1
      }
      if (bad) { printf "%s: notes at%s, expected at%s (frames from the first)\n", label, got, wanted; exit 1 }
      printf "%s: notes at%s\n", label, got
    }'
}
