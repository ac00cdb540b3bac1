#!/usr/bin/env bash
# Starts the program on a virtual display with a plain window manager and
# saves a screenshot of the screen: scripts/screenshot.sh [out.png]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/screenshot.png}")
for tool in Xvfb twm import; do
  command -v "$tool" >/dev/null || { echo "needs Xvfb, twm and imagemagick (apt-get install xvfb twm imagemagick)"; exit 1; }
done
[ -x build/tarvelon ] || { cmake -S . -B build >/dev/null && cmake --build build --target tarvelon -j"$(nproc)"; }
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x600x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
sleep 1
DISPLAY=$display twm >/dev/null 2>&1 &
sleep 0.5
DISPLAY=$display ./build/tarvelon &
program=$!
sleep "${SCREENSHOT_DELAY:-3}"
DISPLAY=$display import -window root "$out"
kill $program 2>/dev/null || true
echo "$out"
