#!/usr/bin/env bash
# Full screen under a window manager (Xvfb with openbox): --fullscreen fills
# the screen with the picture letterboxed at the largest integer scale, F11
# and Alt+Enter toggle it, and the picture stays the --dump-screen picture,
# through SDL's software renderer and through OpenGL alike. Without a window
# manager (a second Xvfb) full screen fills the screen too.
set -u
build=$1
dyrload=$(cd "$build" && pwd)/dyrload

for tool in Xvfb openbox xdotool import convert compare; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (the README's test set-up installs it)"
    exit 77
  fi
done

fail=0
ok() { echo "ok: $1"; }
bad() { echo "FAIL: $1"; fail=1; }
tmp=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

bytes() { [ $# -gt 0 ] && printf "$(printf '\\x%02x' "$@")"; }
word() { bytes $(($1 & 255)) $((($1 >> 8) & 255)); }

# A 64 x 16 picture in 16 colours, then a record that waits 655 seconds.
{
  printf 'DYR06'; head -c 92 /dev/zero; word 64; word 16; bytes 2
  word 0; bytes 0; word 0; word 0; word 63; word 15
  for ((y = 0; y < 16; y++)); do
    for ((k = 0; k < 4; k++)); do
      line=()
      for ((x = 0; x < 8; x++)); do line+=($(((x * 37 + y * 13 + k * 59) & 255))); done
      bytes "${line[@]}"
    done
  done
  word 0
  for ((i = 0; i < 16; i++)); do bytes $((15 - i)) $i $(((i * 7) & 15)); done
  word 65535; bytes 1
} >"$tmp/FULL.DYR"

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || { bad "Xvfb did not start"; exit 1; }
export DISPLAY=":$(cat "$tmp/display")"
unset WAYLAND_DISPLAY
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

# The screenshot (screen.png) shows the dump at scale 2 in the middle of
# the screen, with black around it.
check_picture() {  # NAME
  convert "$tmp/dump.png" -filter point -resize 200% "$tmp/dump2.png"
  convert "$tmp/screen.png" -crop 1280x800+160+100 +repage "$tmp/picture.png"
  diff=$(compare -metric AE "$tmp/dump2.png" "$tmp/picture.png" null: 2>&1)
  if [ "$diff" = "0" ]; then ok "$1: full screen shows the dump at scale 2, centred"; else
    bad "$1: full screen picture differs from --dump-screen in $diff pixels"; fi
  # All four bars: the screen without the picture's place is black.
  rest=$(convert "$tmp/screen.png" -fill black -draw "rectangle 160,100 1439,899" \
    -format '%[fx:maxima.r+maxima.g+maxima.b]' info:)
  [ "$rest" = "0" ] && ok "$1: the letterbox is black" || bad "$1: the letterbox is not black ($rest)"
}
position() {  # WID: prints X,Y
  xdotool getwindowgeometry "$1" | awk '/Position/ {print $2}'
}
geometry() {  # WID: prints WIDTHxHEIGHT
  xdotool getwindowgeometry "$1" | awk '/Geometry/ {print $2}'
}
wait_geometry() {  # WID WANTED
  local i
  for i in $(seq 1 50); do
    [ "$(geometry "$1")" = "$2" ] && return 0
    sleep 0.1
  done
  return 1
}

# The largest integer scale that fits 1600 x 1000 is 2: the picture is
# 1280 x 800 at 160, 100, with black around it. With the renderer the window
# picks (on a virtual X server, SDL's software one) and with OpenGL.
for renderer in picked opengl; do
  name="$renderer renderer"
  if [ "$renderer" = picked ]; then unset SDL_RENDER_DRIVER; else export SDL_RENDER_DRIVER=$renderer; fi
  timeout 60 "$dyrload" --fullscreen --scale=1 --dump-screen="$tmp/dump.png" "$tmp/FULL.DYR" \
    </dev/null >/dev/null 2>"$tmp/err" &
  player=$!
  pids+=($player)
  wid=$(timeout 15 xdotool search --sync --onlyvisible --name dyrload | head -n 1)
  [ -n "$wid" ] || { bad "$name: no window appeared ($(cat "$tmp/err"))"; exit 1; }

  if wait_geometry "$wid" 1600x1000; then ok "$name: --fullscreen fills the screen"; else
    bad "$name: --fullscreen: the window is $(geometry "$wid"), not 1600x1000"; fi

  sleep 1
  import -window root "$tmp/screen.png"
  kill -TERM $player; wait $player 2>/dev/null
  check_picture "$name"
done
unset SDL_RENDER_DRIVER

# The toggles.
timeout 60 "$dyrload" --scale=1 "$tmp/FULL.DYR" </dev/null >/dev/null 2>&1 &
player=$!
pids+=($player)
wid=$(timeout 15 xdotool search --sync --onlyvisible --name dyrload | head -n 1)
if [ -n "$wid" ] && wait_geometry "$wid" 640x400; then ok "windowed at scale 1"; else
  bad "windowed: $(geometry "$wid")"; fi
xdotool windowactivate --sync "$wid" 2>/dev/null; xdotool key --window "$wid" F11
if wait_geometry "$wid" 1600x1000; then ok "F11 goes full screen"; else
  bad "F11: $(geometry "$wid")"; fi
xdotool key --window "$wid" F11
if wait_geometry "$wid" 640x400; then ok "F11 again goes back to the window"; else
  bad "F11 back: $(geometry "$wid")"; fi
xdotool key --window "$wid" alt+Return
if wait_geometry "$wid" 1600x1000; then ok "Alt+Enter goes full screen"; else
  bad "Alt+Enter: $(geometry "$wid")"; fi
kill -TERM $player; wait $player 2>/dev/null

# Without a window manager nobody acts on SDL's full-screen request: the
# window covers the screen itself, from the start or with F11, and goes back
# where it stood.
Xvfb -displayfd 4 -screen 0 1600x1000x24 -nolisten tcp 4>"$tmp/display2" 2>"$tmp/xvfb2.log" &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$tmp/display2" ] && break; sleep 0.1; done
[ -s "$tmp/display2" ] || { bad "the second Xvfb did not start"; exit 1; }
export DISPLAY=":$(cat "$tmp/display2")"
timeout 60 "$dyrload" --fullscreen --scale=1 --dump-screen="$tmp/dump.png" "$tmp/FULL.DYR" \
  </dev/null >/dev/null 2>"$tmp/err" &
player=$!
pids+=($player)
wid=$(timeout 15 xdotool search --sync --onlyvisible --name dyrload | head -n 1)
if [ -n "$wid" ] && wait_geometry "$wid" 1600x1000 && [ "$(position "$wid")" = "0,0" ]; then
  ok "no window manager: --fullscreen fills the screen"
else
  bad "no window manager: --fullscreen: the window is $(geometry "$wid") at $(position "$wid")"
fi
sleep 1
import -window root "$tmp/screen.png"
kill -TERM $player; wait $player 2>/dev/null
check_picture "no window manager"

timeout 60 "$dyrload" --scale=1 "$tmp/FULL.DYR" </dev/null >/dev/null 2>&1 &
player=$!
pids+=($player)
wid=$(timeout 15 xdotool search --sync --onlyvisible --name dyrload | head -n 1)
if [ -n "$wid" ] && wait_geometry "$wid" 640x400; then
  at=$(position "$wid")
  # Keys go where the pointer is: into the window.
  xdotool mousemove $((${at%,*} + 100)) $((${at#*,} + 100))
  sleep 0.2
  xdotool key F11
  if wait_geometry "$wid" 1600x1000 && [ "$(position "$wid")" = "0,0" ]; then
    ok "no window manager: F11 fills the screen"
  else
    bad "no window manager: F11: $(geometry "$wid") at $(position "$wid")"
  fi
  xdotool key F11
  if wait_geometry "$wid" 640x400 && [ "$(position "$wid")" = "$at" ]; then
    ok "no window manager: F11 again puts the window back at $at"
  else
    bad "no window manager: F11 back: $(geometry "$wid") at $(position "$wid"), not $at"
  fi
else
  bad "no window manager: windowed: $(geometry "$wid")"
fi
kill -TERM $player; wait $player 2>/dev/null

exit $fail
