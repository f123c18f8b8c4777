#!/usr/bin/env bash
# An installation into a prefix that nobody may write: cmake --install lays out the programs, the
# factory library, the desktop entry and the icons; the installed zav, started without options on
# a virtual X display, keeps its settings, session and library in the user's data folder
# ($XDG_DATA_HOME/zav, else ~/.local/share/zav), copies the factory library there on its first
# start, loads the factory kit and demo, and writes nothing into the prefix.
#   install_readonly.sh ZAVCLI     (the build folder is the one ZAVCLI lies in)
set -u
cli=$1
build=$(cd "$(dirname "$cli")" && pwd)
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
[ -x "$build/zav" ] || skip "the window program is not built (ZAV_WINDOW=OFF)"
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (tools/packages.txt lists what .ci/run installs)"
done

tmp=$(mktemp -d)
xvfb_pid=
zav_pid=
cleanup() {
  [ -n "$zav_pid" ] && kill "$zav_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  chmod -R u+w "$tmp" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# ---- the installed files ----
prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" > "$tmp/install.log" 2>&1 || fail "cmake --install: $(cat "$tmp/install.log")"
for f in bin/zav bin/zavcli; do
  [ -x "$prefix/$f" ] || fail "$f is not installed"
done
share=$prefix/share/zav
for f in KITS/FACTORY/BASIC/KIT.TXT KITS/FACTORY/FOLDER.INI SEQS/FACTORY/BASIC.TXT THEMES/PAPER.TXT; do
  [ -s "$share/$f" ] || fail "share/zav/$f is not installed"
done
# only the factory content: the same files as the build folder's own FACTORY library
(cd "$build" && find KITS/FACTORY SEQS/FACTORY -type f | sort) > "$tmp/factory.list"
(cd "$share" && find KITS SEQS -type f | sort) > "$tmp/share.list"
diff -q "$tmp/factory.list" "$tmp/share.list" > /dev/null || fail "share/zav is not the factory library: $(diff "$tmp/factory.list" "$tmp/share.list")"
desktop=$prefix/share/applications/zav.desktop
[ -s "$desktop" ] || fail "no desktop entry"
head -n1 "$desktop" | grep -qx '\[Desktop Entry\]' || fail "the desktop entry has no [Desktop Entry] group"
for line in Type=Application Exec=zav Icon=zav Terminal=false; do
  grep -qx "$line" "$desktop" || fail "the desktop entry lacks $line"
done
if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
fi
for size in 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/zav.png
  [ -s "$png" ] || fail "no ${size}x${size} icon"
  # the PNG signature, then the IHDR chunk with width and height (big-endian)
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "the ${size}x${size} icon is no PNG"
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$dims" = "$size $size" ] || fail "the ${size}x${size} icon is $dims"
done

# nobody may write the prefix from here on; note every file's size, time and checksum
chmod -R a-w "$prefix"
snapshot() { (cd "$prefix" && find . -printf '%p %s %T@ %m\n' | sort && find . -type f -exec md5sum {} + | sort); }
snapshot > "$tmp/before"

# ---- the installed zav, as a user who starts it from the desktop ----
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
export DISPLAY=":$(head -n1 "$tmp/display")"

home=$tmp/home
mkdir -p "$home"
start_zav() { # ENV-ARGS...: what env is given before the other variables
  (cd "$home" && exec env "$@" HOME="$home" SDL_AUDIODRIVER=dummy "$prefix/bin/zav") > "$tmp/log" 2>&1 &
  zav_pid=$!
  local win=
  for _ in $(seq 100); do
    win=$(xdotool search --name '^zav v' 2>/dev/null | head -n1)
    [ -n "$win" ] && break
    kill -0 "$zav_pid" 2>/dev/null || fail "zav ended at start: $(cat "$tmp/log")"
    sleep 0.1
  done
  [ -n "$win" ] || fail "no window"
  sleep 0.5
  xdotool windowfocus --sync "$win" key alt+F4 || fail "couldn't press Alt+F4"
  local rc=
  for _ in $(seq 100); do
    kill -0 "$zav_pid" 2>/dev/null || { wait "$zav_pid"; rc=$?; break; }
    sleep 0.1
  done
  [ -n "$rc" ] || fail "the window didn't close"
  zav_pid=
  [ "$rc" -eq 0 ] || fail "exit code $rc: $(cat "$tmp/log")"
}
field() { # FILE OFFSET: a 16-byte name of the session file's identity
  dd if="$1" bs=1 skip="$2" count=16 2>/dev/null | tr -d '\0'
}
check_data_folder() { # DIR
  local d=$1
  [ -d "$d" ] || fail "no data folder $d (home: $(cd "$home" && find . | head -20))"
  for f in $(cat "$tmp/share.list") THEMES/PAPER.TXT THEMES/NIGHT.TXT THEMES/EMBER.TXT; do
    cmp -s "$share/$f" "$d/$f" || fail "$f was not copied to $d"
  done
  [ -s "$d/ZAV.INI" ] || fail "no ZAV.INI in $d"
  head -c 8 "$d/STATE.BIN" 2>/dev/null | grep -q ZAVSTATE || fail "no STATE.BIN in $d"
  [ "$(field "$d/STATE.BIN" 12)/$(field "$d/STATE.BIN" 28)" = "BASIC/FACTORY" ] || fail "the session's kit is not FACTORY/BASIC"
  [ "$(field "$d/STATE.BIN" 44)/$(field "$d/STATE.BIN" 60)" = "BASIC/FACTORY" ] || fail "the session's sequence is not FACTORY/BASIC"
  # the copies are the user's own
  [ -z "$(find "$d" ! -perm -u+w | head -n1)" ] || fail "read-only copies in $d: $(find "$d" ! -perm -u+w | head -n3)"
}

# with XDG_DATA_HOME
start_zav XDG_DATA_HOME="$home/xdg"
check_data_folder "$home/xdg/zav"
# without it: ~/.local/share/zav
start_zav -u XDG_DATA_HOME
check_data_folder "$home/.local/share/zav"
# a later start restores the session and copies nothing again
rm "$home/.local/share/zav/KITS/FACTORY/DUB/KIT.TXT"
start_zav -u XDG_DATA_HOME
[ -e "$home/.local/share/zav/KITS/FACTORY/DUB/KIT.TXT" ] && fail "a later start copied the factory library again"

snapshot > "$tmp/after"
diff -q "$tmp/before" "$tmp/after" > /dev/null || fail "the prefix changed: $(diff "$tmp/before" "$tmp/after" | head -n 10)"
echo "install read-only: ok"
