#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need,
# only those that are missing. Sourced by run.sh and test.sh.
set -euo pipefail

TARVELON_PACKAGES=(
  cmake g++ make ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-translations-l10n libqt6svg6 libgl-dev libudev-dev
  xvfb xauth fonts-dejavu-core fonts-liberation2 poppler-utils
  dpkg-dev file lintian desktop-file-utils appstream man-db
  ser2net socat systemd procps
  libqt6sql6-sqlite libqt6sql6-psql postgresql
  qt6-httpserver-dev qt6-websockets-dev chromium
)

missing=()
for package in "${TARVELON_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
