#!/usr/bin/env bash
# Installs the Debian packages of the groups named, only those that are
# missing:
#   build    what the program needs to build and to run (scripts/run.sh)
#   package  what making and checking the Debian package needs besides
#            (scripts/package.sh)
#   tests    what the tests need besides; they also make the package, so
#            scripts/test.sh names all three
# Sourced by those scripts with its groups (source scripts/deps.sh build), or
# run on its own: bash scripts/deps.sh build package tests.
set -euo pipefail

tarvelon_group_build=(
  cmake g++ make ccache pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libudev-dev qt6-httpserver-dev qt6-websockets-dev
  # Loaded as plugins when the program runs: the window's platform, its icons,
  # French dialogs, the font its window is drawn for, the journal's drivers.
  qt6-qpa-plugins libqt6svg6 qt6-translations-l10n fonts-liberation2
  libqt6sql6-sqlite libqt6sql6-psql
)
tarvelon_group_package=(dpkg-dev file lintian)
tarvelon_group_tests=(
  fonts-dejavu-core poppler-utils desktop-file-utils appstream man-db
  ser2net socat systemd procps
  # The journal's tests start a PostgreSQL server of their own; the floor's
  # load its page in a headless browser.
  postgresql chromium
  # A display for scripts/screenshot.sh.
  xvfb xauth
)

(($#)) || { echo "scripts/deps.sh: name the groups to install: build, package, tests" >&2; exit 2; }
tarvelon_wanted=()
for group in "$@"; do
  case "$group" in
    build) tarvelon_wanted+=("${tarvelon_group_build[@]}") ;;
    package) tarvelon_wanted+=("${tarvelon_group_package[@]}") ;;
    tests) tarvelon_wanted+=("${tarvelon_group_tests[@]}") ;;
    *) echo "scripts/deps.sh: no group $group (build, package or tests)" >&2; exit 2 ;;
  esac
done

missing=()
for package in "${tarvelon_wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
