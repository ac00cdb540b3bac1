#!/usr/bin/env bash
# Starts the program on a virtual display with a plain window manager and
# saves a screenshot of the screen:
#   scripts/screenshot.sh [out.png] [--dark] [--large] [--editor]
# --dark: a dark desktop theme (qt6ct's "darker" colours); --large: fonts at
# 1.5 times their size; --editor: the editor window, opened with its Alt key.
# SCREENSHOT_SCREEN=WxH: another screen size than 1024x768.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/screenshot.png
dark=0 large=0 editor=0
for arg in "$@"; do
  case "$arg" in
    --dark) dark=1 ;;
    --large) large=1 ;;
    --editor) editor=1 ;;
    *) out=$arg ;;
  esac
done
out=$(realpath -m "$out")
tools=(Xvfb twm import xwininfo)
((editor)) && tools+=(xdotool)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "needs Xvfb, twm, imagemagick, x11-utils, xdotool and qt6ct (apt-get install xvfb twm imagemagick x11-utils xdotool qt6ct)"; exit 1; }
done
[ -x build/tarvelon ] || { cmake -S . -B build >/dev/null && cmake --build build --target tarvelon -j"$(nproc)"; }

# A copy of the program in a folder of its own, so its settings (and the
# language question of a first start) are the ones given here.
work=$(mktemp -d)
cp build/tarvelon "$work/"
if [ -f build/tarvelon.INI ]; then cp build/tarvelon.INI "$work/"; else printf '[Com]\r\nLangue=1\r\n' >"$work/tarvelon.INI"; fi
environment=(XDG_CONFIG_HOME="$work/config")
if ((dark)); then
  [ -f /usr/share/qt6ct/colors/darker.conf ] || { echo "--dark needs qt6ct (apt-get install qt6ct)"; exit 1; }
  mkdir -p "$work/config/qt6ct"
  printf '[Appearance]\ncolor_scheme_path=/usr/share/qt6ct/colors/darker.conf\ncustom_palette=true\nstyle=Fusion\n' \
    >"$work/config/qt6ct/qt6ct.conf"
  environment+=(QT_QPA_PLATFORMTHEME=qt6ct)
fi
# Fonts only: with high-DPI scaling on, Qt would scale the whole window.
((large)) && environment+=(QT_FONT_DPI=144 QT_ENABLE_HIGHDPI_SCALING=0)

# Waits up to 5 s for a condition; false when it did not come.
within_5s() {
  for _ in $(seq 50); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

n=$((90 + RANDOM % 100))
display=:$n
Xvfb "$display" -screen 0 "${SCREENSHOT_SCREEN:-1024x768}x24" >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
within_5s test -S /tmp/.X11-unix/X$n && kill -0 $xvfb 2>/dev/null ||
  { echo "Xvfb did not start on $display:"; cat "$work/xvfb.log"; exit 1; }

# twm's default fonts are not among those a bare X server has, and without
# them it exits at once: the window would be captured with no frame. "fixed"
# is built into the X server; in the C locale twm needs it for Latin-1 alone.
printf 'TitleFont "fixed"\nResizeFont "fixed"\nMenuFont "fixed"\nIconFont "fixed"\nIconManagerFont "fixed"\n' \
  >"$work/twmrc"
DISPLAY=$display LC_ALL=C twm -f "$work/twmrc" >"$work/twm.log" 2>&1 &
wm=$!
trap 'kill $wm $xvfb 2>/dev/null; rm -rf "$work"' EXIT
wm_failed() { echo "twm, the window manager, $1:"; cat "$work/twm.log"; exit 1; }
# Its own windows on the bare screen tell that it runs: the fonts are loaded
# before they are made.
wm_windows() { DISPLAY=$display xwininfo -root -children 2>/dev/null | grep -Eq '^ +[1-9][0-9]* child'; }
within_5s wm_windows || wm_failed "did not start"

(cd "$work" && DISPLAY=$display exec env "${environment[@]}" ./tarvelon) &
program=$!
trap 'kill $program $wm $xvfb 2>/dev/null; rm -rf "$work"' EXIT
sleep "${SCREENSHOT_DELAY:-3}"
if ((editor)); then
  DISPLAY=$display xdotool key alt+e
  sleep 1
fi
kill -0 $program 2>/dev/null || { echo "the program ended before the screenshot"; exit 1; }
kill -0 $wm 2>/dev/null || wm_failed "ended"
# A window the manager framed is no longer a child of the root window.
if DISPLAY=$display xwininfo -root -children | grep -q '("tarvelon" "Tarvelon")'; then
  echo "the window manager did not frame the program's window:"; cat "$work/twm.log"; exit 1
fi
DISPLAY=$display import -window root "$out"
echo "$out"
