#!/usr/bin/env bash
# An installation into a prefix that nobody may write: cmake --install lays out the programs, the
# factory library, the manual pages, the desktop entry and the icons; the installed zav, started without options on
# a virtual X display, keeps its settings, session and library in the user's data folder
# ($XDG_DATA_HOME/zav, else ~/.local/share/zav), copies the factory library there on its first
# start, loads the factory kit and demo, and writes nothing into the prefix.
#   install_readonly.sh ZAVCLI     (the build folder is the one ZAVCLI lies in)
set -u
cli=$1
build=$(cd "$(dirname "$cli")" && pwd)
. "$(dirname "$0")/lib.sh"
[ -x "$build/zav" ] || skip "the window program is not built (ZAV_WINDOW=OFF)"
need_tools Xvfb xdotool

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
for page in zav zavcli; do
  [ -s "$prefix/share/man/man1/$page.1.gz" ] || fail "no manual page share/man/man1/$page.1.gz"
done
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
start_display

home=$tmp/home
mkdir -p "$home"
start_and_close() { # ENV-ARGS...: what env is given before the other variables
  zav_log=$tmp/log
  (cd "$home" && exec env "$@" HOME="$home" SDL_AUDIODRIVER=dummy "$prefix/bin/zav") > "$zav_log" 2>&1 &
  zav_pid=$!
  wait_window
  sleep 0.5
  close_window
}
check_data_folder() { # DIR
  local d=$1
  [ -d "$d" ] || fail "no data folder $d (home: $(cd "$home" && find . | head -20))"
  for f in $(cat "$tmp/share.list") THEMES/PAPER.TXT THEMES/NIGHT.TXT THEMES/EMBER.TXT; do
    cmp -s "$share/$f" "$d/$f" || fail "$f was not copied to $d"
  done
  [ -s "$d/ZAV.INI" ] || fail "no ZAV.INI in $d"
  head -c 8 "$d/STATE.BIN" 2>/dev/null | grep -q ZAVSTATE || fail "no STATE.BIN in $d"
  [ "$(state_field "$d/STATE.BIN" 12)/$(state_field "$d/STATE.BIN" 28)" = "BASIC/FACTORY" ] || fail "the session's kit is not FACTORY/BASIC"
  [ "$(state_field "$d/STATE.BIN" 44)/$(state_field "$d/STATE.BIN" 60)" = "BASIC/FACTORY" ] || fail "the session's sequence is not FACTORY/BASIC"
  # the copies are the user's own
  [ -z "$(find "$d" ! -perm -u+w | head -n1)" ] || fail "read-only copies in $d: $(find "$d" ! -perm -u+w | head -n3)"
}

# with XDG_DATA_HOME
start_and_close XDG_DATA_HOME="$home/xdg"
check_data_folder "$home/xdg/zav"
# without it: ~/.local/share/zav
start_and_close -u XDG_DATA_HOME
check_data_folder "$home/.local/share/zav"
# a later start restores the session and copies nothing again
rm "$home/.local/share/zav/KITS/FACTORY/DUB/KIT.TXT"
start_and_close -u XDG_DATA_HOME
[ -e "$home/.local/share/zav/KITS/FACTORY/DUB/KIT.TXT" ] && fail "a later start copied the factory library again"

snapshot > "$tmp/after"
diff -q "$tmp/before" "$tmp/after" > /dev/null || fail "the prefix changed: $(diff "$tmp/before" "$tmp/after" | head -n 10)"
echo "install read-only: ok"
