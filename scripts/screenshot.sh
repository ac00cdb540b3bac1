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
tools=(Xvfb twm import)
((editor)) && tools+=(xdotool)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "needs Xvfb, twm, imagemagick, xdotool and qt6ct (apt-get install xvfb twm imagemagick xdotool qt6ct)"; exit 1; }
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

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 "${SCREENSHOT_SCREEN:-1024x768}x24" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
sleep 1
DISPLAY=$display twm >/dev/null 2>&1 &
sleep 0.5
(cd "$work" && DISPLAY=$display exec env "${environment[@]}" ./tarvelon) &
program=$!
sleep "${SCREENSHOT_DELAY:-3}"
if ((editor)); then
  DISPLAY=$display xdotool key alt+e
  sleep 1
fi
DISPLAY=$display import -window root "$out"
kill $program 2>/dev/null || true
echo "$out"
