#!/usr/bin/env bash
# Installs every Debian package that building, testing, benchmarking and running
# Kelvarin needs. Safe to run again: it does nothing when all is present.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libqt6sql6-sqlite
  qt6-qpa-plugins qt6-translations-l10n
  libsodium-dev qtkeychain-qt6-dev
  libbenchmark-dev
  sqlite3 tzdata locales
  xvfb xauth xdotool x11-utils imagemagick trayer python3-xlib
  python3 tinyproxy-bin
  libical-dev
  libsqlite3-dev
  remind hyperfine
  openbox
  faketime
  lintian dpkg-dev file man-db
  dbus python3-dbusmock
  time util-linux
  radicale xandikos python3-caldav apache2-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
