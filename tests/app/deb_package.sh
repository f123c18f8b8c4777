#!/usr/bin/env bash
# The Debian package end to end, as root on the machine itself (CI's is fresh; a developer's is
# left as it was found, also when a check fails): cpack makes zav_<version>_amd64.deb from the
# build, lintian finds no error in it, dpkg -i installs it, and a throwaway user (made here and
# removed after) runs `zavcli --version`, reads `man zavcli` and starts /usr/bin/zav on a
# virtual display: the first start copies the factory library into ~/.local/share/zav, plays the
# factory demo into SDL's disk audio driver, and writes its settings and session there at the
# close. dpkg -r then removes the package and leaves nothing of it under /usr.
#   deb_package.sh BUILD-DIR
set -u
build=$1
. "$(dirname "$0")/lib.sh"
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
need_tools cpack dpkg dpkg-deb lintian useradd userdel runuser flock man Xvfb xdotool
[ -x "$build/zav" ] || skip "the window program is not built (ZAV_WINDOW=OFF)"
use_leak_suppressions

# one package test at a time on the machine, whichever build folder it runs from
exec 9> /tmp/zav-deb-package-test.lock
flock 9

if dpkg -s zav > /dev/null 2>&1; then
  fail "a zav package is installed already; this test would replace it (dpkg -r zav first)"
fi
user=zavpkg$$
home=/tmp/$user.home
! id "$user" > /dev/null 2>&1 || fail "user $user exists already"
installed=
made_user=
package_cleanup() {
  if [ -n "$zav_pid" ]; then  # runuser hands the signal on to zav
    kill "$zav_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$zav_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$zav_pid" 2>/dev/null
    zav_pid=
  fi
  [ -n "$made_user" ] && { userdel -r -f "$user" > /dev/null 2>&1; rm -rf "$home"; }
  [ -n "$installed" ] && dpkg -r zav > /dev/null 2>&1
  cleanup
}
trap package_cleanup EXIT

# ---- the package ----
what="cpack"
cpack --config "$build/CPackConfig.cmake" -B "$tmp/pkg" > "$tmp/cpack.log" 2>&1 || fail "$(cat "$tmp/cpack.log")"
version=$("$build/zavcli" --version | sed -n 's/^zavcli v\([0-9.]*\) .*/\1/p')
arch=$(dpkg --print-architecture)
deb=$tmp/pkg/zav_${version}_${arch}.deb
[ -s "$deb" ] || fail "no $(basename "$deb"): $(ls "$tmp/pkg")"
what="the package's fields"
[ "$(dpkg-deb -f "$deb" Package)" = zav ] || fail "Package: $(dpkg-deb -f "$deb" Package)"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libsdl2-2.0-0 libjack; do
  grep -q "$lib" <<< "$depends" || fail "Depends lacks $lib: $depends"
done
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' > "$tmp/files"
for f in /usr/bin/zav /usr/bin/zavcli /usr/share/zav/KITS/FACTORY/BASIC/KIT.TXT /usr/share/zav/SEQS/FACTORY/BASIC.TXT \
         /usr/share/zav/THEMES/PAPER.TXT /usr/share/applications/zav.desktop /usr/share/icons/hicolor/256x256/apps/zav.png \
         /usr/share/man/man1/zav.1.gz /usr/share/man/man1/zavcli.1.gz /usr/share/doc/zav/copyright; do
  grep -qx "$f" "$tmp/files" || fail "$f is not in the package"
done
grep -v '^/usr/' "$tmp/files" | grep -vx '/' | grep -q . && fail "files outside /usr: $(grep -v '^/usr/' "$tmp/files" | head)"
what="lintian"
lintian "$deb" > "$tmp/lintian" 2>&1
grep -q '^E: ' "$tmp/lintian" && fail "errors: $(cat "$tmp/lintian")"
sed 's/^/  lintian: /' "$tmp/lintian"

# ---- installed ----
what="dpkg -i"
find /usr -xdev | sort > "$tmp/usr.before"
installed=1
dpkg -i "$deb" > "$tmp/dpkg.log" 2>&1 || fail "$(cat "$tmp/dpkg.log")"
useradd --create-home --home-dir "$home" --shell /bin/sh "$user" > "$tmp/useradd.log" 2>&1 || fail "useradd: $(cat "$tmp/useradd.log")"
made_user=1
# the sanitizers' settings go along (a sanitized build makes a sanitized package), with the leak
# suppressions in a place the user can read
sanitizers=()
if [ -n "${LSAN_OPTIONS:-}" ]; then
  cp "$(dirname "$0")/../lsan.supp" "$home/lsan.supp" && chmod a+r "$home/lsan.supp"
  sanitizers+=(LSAN_OPTIONS="suppressions=$home/lsan.supp")
fi
[ -n "${ASAN_OPTIONS:-}" ] && sanitizers+=(ASAN_OPTIONS="$ASAN_OPTIONS")
[ -n "${UBSAN_OPTIONS:-}" ] && sanitizers+=(UBSAN_OPTIONS="$UBSAN_OPTIONS")
as_user() { (exec_as_user "$@"); }
exec_as_user() { exec runuser -u "$user" -- env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 "${sanitizers[@]}" "$@"; }

what="zavcli --version"
out=$(as_user zavcli --version 2>&1) || fail "exit code $?: $out"
[ "$out" = "$("$build/zavcli" --version)" ] || fail "the installed zavcli says \"$out\""
what="man zavcli"
as_user env MANWIDTH=80 man zavcli > "$tmp/man" 2>&1 || fail "$(cat "$tmp/man")"
grep -q 'zavcli render' "$tmp/man" || fail "man zavcli shows: $(head "$tmp/man")"

what="the installed zav"
start_display
raw=$home/out.raw
zav_log=$tmp/zav.log
(cd "$home" && exec_as_user DISPLAY="$DISPLAY" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw" /usr/bin/zav --play) > "$zav_log" 2>&1 &
zav_pid=$!
wait_window
[ "$(peak_of "$raw" 352800)" -gt 1000 ] || fail "the factory demo is silent"
sleep 0.5
close_window
data=$home/.local/share/zav
for f in KITS/FACTORY/BASIC/KIT.TXT SEQS/FACTORY/BASIC.TXT THEMES/PAPER.TXT; do
  cmp -s "/usr/share/zav/$f" "$data/$f" || fail "$f was not copied into ~/.local/share/zav"
done
[ -s "$data/ZAV.INI" ] || fail "no ZAV.INI in ~/.local/share/zav"
head -c 8 "$data/STATE.BIN" 2>/dev/null | grep -q ZAVSTATE || fail "no STATE.BIN in ~/.local/share/zav"
[ "$(state_field "$data/STATE.BIN" 44)/$(state_field "$data/STATE.BIN" 60)" = "BASIC/FACTORY" ] || fail "the session's sequence is not FACTORY/BASIC"
[ -z "$(find "$data" ! -user "$user" | head -n1)" ] || fail "files of another user in $data: $(find "$data" ! -user "$user" | head -n3)"

# ---- removed ----
what="dpkg -r"
dpkg -r zav > "$tmp/dpkg.log" 2>&1 || fail "$(cat "$tmp/dpkg.log")"
installed=
dpkg -s zav > /dev/null 2>&1 && fail "zav is still known to dpkg: $(dpkg -s zav | grep Status)"
find /usr -xdev | sort > "$tmp/usr.after"
left=$(comm -13 "$tmp/usr.before" "$tmp/usr.after")
[ -z "$left" ] || fail "left under /usr: $left"
while read -r f; do
  [ "$f" = / ] || [ -d "$f" ] || [ ! -e "$f" ] || fail "$f is left"
done < "$tmp/files"
echo "deb package: ok"
