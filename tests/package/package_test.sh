#!/usr/bin/env bash
# The Debian package: built by cpack, checked by lintian, installed with
# dpkg -i, used from the installed paths, and removed again.
#   package_test.sh <build folder> <version>
set -uo pipefail

build=$1 version=$2
here=$(dirname "$0")
. "$here/../e2e/lib.sh"
# The installed program starts on a display, one at a time with the other
# end-to-end runs (a running kelvarin counts every kelvarin of the user).
e2e_display "$@"

out=$(mktemp -d)
installed=""
cleanup_package() {
  [ -n "$installed" ] && $sudo dpkg --purge kelvarin >/dev/null 2>&1
  rm -rf "$out"
}

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if sudo -n true 2>/dev/null; then sudo="sudo -n"; else sudo=none; fi
fi

step "cpack builds kelvarin_${version}_<arch>.deb"
arch=$(dpkg --print-architecture)
deb=$out/kelvarin_${version}_${arch}.deb
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log"; echo "FAIL: cpack"; exit 1; }
[ -f "$deb" ] || { ls "$out"; echo "FAIL: no $deb"; exit 1; }

step "the control file names the computed dependencies"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libqt6sql6 libqt6multimedia6 libqt6network6 libsodium libical libc6 libqt6sql6-sqlite; do
  grep -q "$lib" <<<"$depends" || { echo "FAIL: Depends lacks $lib"; exit 1; }
done

step "the package holds every file a user needs"
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/kelvarin ./usr/bin/kelvarinctl ./usr/lib/kelvarin/kelvarin \
         ./usr/lib/kelvarin/kelvarinctl ./usr/lib/kelvarin/Zol.mdb \
         ./usr/lib/kelvarin/avviso.wav ./usr/lib/kelvarin/rewind.wav \
         ./usr/lib/kelvarin/kelvarin-sound.so ./usr/lib/kelvarin/kelvarin-net.so \
         ./usr/lib/kelvarin/help/intro.html ./usr/share/applications/kelvarin.desktop \
         ./usr/share/icons/hicolor/64x64/apps/kelvarin.png \
         ./usr/share/man/man1/kelvarin.1.gz ./usr/share/man/man1/kelvarinctl.1.gz \
         ./usr/share/bash-completion/completions/kelvarinctl \
         ./usr/share/doc/kelvarin/copyright ./usr/share/doc/kelvarin/changelog.gz; do
  grep -qx -- "$f" <<<"$contents" || { echo "FAIL: $f missing from the package"; exit 1; }
done

step "lintian reports no error"
lintian --tag-display-limit 0 "$deb" >"$out/lintian.log" 2>&1
cat "$out/lintian.log"
if grep -q '^E:' "$out/lintian.log"; then echo "FAIL: lintian errors"; exit 1; fi

if [ "$sudo" = none ]; then
  echo "installing needs root or sudo without a password: the install steps are skipped"
  exit 0
fi
if dpkg-query -W -f='${Status}' kelvarin 2>/dev/null | grep -q "install ok installed"; then
  echo "a kelvarin package is already installed here: the install steps are skipped"
  exit 0
fi

e2e_home
trap 'cleanup_package; e2e_cleanup' EXIT

step "dpkg -i installs it"
$sudo dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || fail "dpkg -i: $(cat "$work/dpkg.log")"
installed=1

step "kelvarinctl from the installed path"
/usr/bin/kelvarinctl --help | grep -q "^Uso: kelvarinctl" || fail "kelvarinctl --help"
/usr/bin/kelvarinctl --tipi | grep -qx "Fine mese (lavorativo)" || fail "kelvarinctl --tipi"
man -w kelvarinctl >/dev/null 2>&1 || fail "man kelvarinctl not found"
[ "$(/usr/bin/kelvarin --version)" = "Kelvarin $version" ] || fail "kelvarin --version"

step "bash completion offers the options and the kinds"
complete_words() {
  bash -c '. /usr/share/bash-completion/completions/kelvarinctl
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _kelvarinctl; printf "%s\n" "${COMPREPLY[@]}"' _ "$@"
}
complete_words kelvarinctl --esp | grep -qx -- "--esporta" || fail "no completion for --esp"
complete_words kelvarinctl --tipo "Fine" | grep -qxF 'Fine\ mese\ \(lavorativo\)' \
  || fail "no completion of the kind: $(complete_words kelvarinctl --tipo Fine)"

step "the installed program starts and shows its window"
/usr/bin/kelvarin >"$work/kelvarin.log" 2>&1 &
pids+=("$!")
alert_visible() { [ -n "$(xdotool search --onlyvisible --name '^Kelvarin - Avvisi$' | head -n 1)" ]; }
wait_for 20 alert_visible || fail "no alert window from the installed program"
[ -f "$HOME/Documents/Kelvarin_data/Zol.mdb" ] || fail "no database created from the installed template"
kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null

step "dpkg --purge removes it"
$sudo dpkg --purge kelvarin >"$work/dpkg.log" 2>&1 || fail "dpkg --purge: $(cat "$work/dpkg.log")"
installed=""
for f in /usr/bin/kelvarin /usr/bin/kelvarinctl /usr/lib/kelvarin /usr/share/man/man1/kelvarinctl.1.gz; do
  [ -e "$f" ] && fail "$f left after removal"
done
echo "ok"
