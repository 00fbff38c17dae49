#!/usr/bin/env bash
# The window on a real X server (Xvfb): it shows exactly the monitor picture
# that --dump-screen writes, at scale 1 and 2; its keys reach the program as
# PC-98 key bytes; the host keys (F12, Pause) work; closing it ends the
# process at once with status 1, even in the middle of a long frame, and so
# does a quit key while paused; a window too large for the screen is brought
# down with a note, a resized one is filled; start-up is silent; the
# early ends open no window; a headless run needs no X server.
set -u
build=$1
dyrload=$(cd "$build" && pwd)/dyrload

for tool in Xvfb xdotool xev import convert compare identify; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (the README's test set-up installs xvfb, xdotool," \
      "imagemagick and x11-utils)"
    exit 77
  fi
done

fail=0
ok() { echo "ok: $1"; }
bad() { echo "FAIL: $1"; fail=1; }
expect_status() {  # NAME EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then ok "$1"; else bad "$1: exit status $3, expected $2"; fi
}

tmp=$(mktemp -d)
xvfb_pid=""
player=""
xev_pid=""
cleanup() {
  for pid in $player $xev_pid $xvfb_pid; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# --- fixtures: a small picture of all 16 colours --------------------------------

bytes() { [ $# -gt 0 ] && printf "$(printf '\\x%02x' "$@")"; }
word() { bytes $(($1 & 255)) $((($1 >> 8) & 255)); }
zeros() { head -c "$1" /dev/zero; }

# A 128 x 32 picture (16 bytes by 32 lines in four planes) and a palette of
# 16 different colours, as the first record (delay DELAY ticks, or 0).
first_record() {  # [DELAY]
  word "${1:-0}"
  bytes 0
  word 0; word 0; word 127; word 31
  local y k x line
  for ((y = 0; y < 32; y++)); do
    for ((k = 0; k < 4; k++)); do
      line=()
      for ((x = 0; x < 16; x++)); do line+=($(((x * 29 + y * 11 + k * 71) & 255))); done
      bytes "${line[@]}"
    done
  done
  word 0
  local i
  for ((i = 0; i < 16; i++)); do bytes $i $((15 - i)) $(((i * 5 + 3) & 15)); done
}
header() {  # FRAME_COUNT
  printf 'DYR06'
  zeros 92
  word 128; word 32
  bytes "$1"
}
long_wait() { word 65535; bytes 1; }  # 655 seconds of a record that only waits

{ header 3; first_record; word 0; bytes 3 0 255 255; printf 'WINDOW TEST'; bytes 0; long_wait; } \
  >"$tmp/WAIT.DYR"
{ header 2; first_record; long_wait; } >"$tmp/PLAIN.DYR"
{ header 3; first_record 50; word 0; bytes 3 0 255 255; printf 'LATER'; bytes 0; long_wait; } \
  >"$tmp/LATE.DYR"
{ header 2; first_record; word 0; bytes 4; } >"$tmp/PAUSE.DYR"

# --- the X server ------------------------------------------------------------------

Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
if ! [ -s "$tmp/display" ]; then
  bad "Xvfb did not start: $(cat "$tmp/xvfb.log")"
  exit 1
fi
export DISPLAY=":$(cat "$tmp/display")"
unset WAYLAND_DISPLAY

# A window manager's close button sends WM_DELETE_WINDOW; Xvfb has no window
# manager, so a few lines of Xlib send it.
wm_close=$tmp/wm_close
if ! cc -x c - -o "$wm_close" -lX11 2>"$tmp/cc.log" <<'EOF'
#include <X11/Xlib.h>
#include <stdlib.h>
int main(int argc, char** argv) {
  Display* d = XOpenDisplay(NULL);
  if (d == NULL || argc < 2) return 2;
  Window w = strtoul(argv[1], NULL, 0);
  XEvent e = {0};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = XInternAtom(d, "WM_DELETE_WINDOW", False);
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
  XCloseDisplay(d);
  return 0;
}
EOF
then
  bad "cannot build the WM_DELETE_WINDOW sender (Xlib headers?): $(cat "$tmp/cc.log")"
  exit 1
fi

# --- helpers -------------------------------------------------------------------------

start() {  # ARGS...: dyrload in the background, time-limited
  timeout 60 "$dyrload" "$@" >"$tmp/out" 2>"$tmp/err" &
  player=$!
}
finish() {  # waits for the player (not in a subshell: it is this shell's child)
  status=0
  wait "$player" || status=$?
  player=""
}
find_window() {  # prints the id of the visible dyrload window
  timeout 15 xdotool search --sync --onlyvisible --name 'dyrload' 2>/dev/null | head -n 1
}
# Captures the window into FILE once two captures in a row agree (the first
# frames may not have been drawn yet) and the picture is not blank.
capture() {  # WID FILE
  local i
  rm -f "$tmp/previous.png"
  for i in $(seq 1 60); do
    if import -window "$1" "$2" 2>/dev/null && [ "$(identify -format %k "$2")" -gt 2 ]; then
      if [ -f "$tmp/previous.png" ] &&
        [ "$(compare -metric AE "$tmp/previous.png" "$2" null: 2>&1)" = "0" ]; then
        return 0
      fi
      cp "$2" "$tmp/previous.png"
    fi
    sleep 0.2
  done
  return 1
}
differing_pixels() {  # A B: 0 when they are the same picture
  compare -metric AE "$1" "$2" null: 2>&1
}
size_of() { identify -format '%wx%h' "$1"; }

# --- the picture, scale 1 and 2 ------------------------------------------------------

# At scale 2 the text comes half a second after the first picture, once the
# window has shown that and sleeps: it must wake for the change.
for scale in 1 2; do
  name="scale $scale"
  file=WAIT.DYR
  [ "$scale" = 2 ] && file=LATE.DYR
  start --display=window --scale=$scale --console=raw --dump-screen="$tmp/dump$scale.png" \
    "$tmp/$file"
  wid=$(find_window)
  if [ -z "$wid" ]; then
    bad "$name: no window appeared"
    kill "$player"
    finish
    continue
  fi
  [ "$(xdotool getwindowname "$wid")" = "$file — dyrload" ] && ok "$name: title" ||
    bad "$name: title is '$(xdotool getwindowname "$wid")'"
  # What window managers show: UTF-8 in _NET_WM_NAME.
  net_name=$(xprop -id "$wid" _NET_WM_NAME)
  [ "$net_name" = "_NET_WM_NAME(UTF8_STRING) = \"$file — dyrload\"" ] &&
    ok "$name: _NET_WM_NAME is the UTF-8 title" || bad "$name: $net_name"
  [ "$file" = LATE.DYR ] && sleep 1
  capture "$wid" "$tmp/window$scale.png" || bad "$name: the window never showed a stable picture"
  "$wm_close" "$wid"
  finish
  expect_status "$name: closing the window during a 655 s frame" 1 "$status"
  if ! [ -f "$tmp/dump$scale.png" ]; then
    bad "$name: no --dump-screen file after the window was closed (stderr: $(cat "$tmp/err"))"
    continue
  fi
  convert "$tmp/dump$scale.png" -sample "$((640 * scale))x$((400 * scale))!" "$tmp/expected$scale.png"
  [ "$(size_of "$tmp/window$scale.png")" = "$((640 * scale))x$((400 * scale))" ] ||
    bad "$name: window is $(size_of "$tmp/window$scale.png")"
  diff=$(differing_pixels "$tmp/window$scale.png" "$tmp/expected$scale.png")
  [ "$diff" = "0" ] && ok "$name: the window shows the dumped screen" ||
    bad "$name: $diff pixels differ from --dump-screen"
done

# 4:3: the height stretched to 480 lines, nearest-neighbour: no blended colour.
start --display=window --scale=1 --aspect=4:3 --dump-screen="$tmp/dump43.png" "$tmp/WAIT.DYR"
wid=$(find_window)
if [ -n "$wid" ] && capture "$wid" "$tmp/window43.png"; then
  "$wm_close" "$wid"
  finish
  expect_status "4:3: closed" 1 "$status"
  [ "$(size_of "$tmp/window43.png")" = "640x480" ] && ok "4:3: 640x480" ||
    bad "4:3: window is $(size_of "$tmp/window43.png")"
  [ "$(identify -format %k "$tmp/window43.png")" = "$(identify -format %k "$tmp/dump43.png")" ] &&
    ok "4:3: the same colours as the dump, none blended" ||
    bad "4:3: $(identify -format %k "$tmp/window43.png") colours, the dump has $(identify -format %k "$tmp/dump43.png")"
else
  bad "4:3: no window or no stable picture"
  kill "$player" 2>/dev/null
  finish
fi

# --- keys -------------------------------------------------------------------------------

# At the pause prompt: a quit key ends with status 1, any other key continues
# to the normal end. The trace shows the byte the program was given.
for case in "x 78 0" "q 71 1" "shift+q 51 1" "Escape 1B 1" "Return 0D 0" "space 20 0" "Tab 09 0"; do
  set -- $case
  start --display=window --trace="$tmp/keys.trace" "$tmp/PAUSE.DYR"
  wid=$(find_window)
  if [ -z "$wid" ]; then
    bad "key $1: no window"
    kill "$player"
    finish
    continue
  fi
  # Keys go to the focused window; without a window manager, focus it here.
  xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
  # The prompt must be up before the key (a steady picture), or the key
  # point between the frames would take the key and drop it.
  capture "$wid" "$tmp/prompt.png" || bad "key $1: no steady picture"
  xdotool key "$1"
  finish
  expect_status "key $1 at the pause" "$3" "$status"
  grep -q " key $2\$" "$tmp/keys.trace" && ok "key $1 gives $2h" ||
    bad "key $1: the program did not get $2h ($(grep ' key ' "$tmp/keys.trace" | tr '\n' ' '))"
done

# --- host keys: F12 screenshot, Pause ----------------------------------------------------

mkdir -p "$tmp/shots"
(cd "$tmp/shots" && exec timeout 60 "$dyrload" --display=window --dump-screen="$tmp/plain.png" \
  ../WAIT.DYR >"$tmp/out" 2>"$tmp/err") &
player=$!
wid=$(find_window)
if [ -n "$wid" ] && capture "$wid" "$tmp/plain_window.png"; then
  xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
  xdotool key F12
  xdotool key F12
  for _ in $(seq 1 50); do [ -f "$tmp/shots/PLAIN-002.png" ] && break; sleep 0.1; done
  xdotool key Pause
  sleep 0.5
  paused_title=$(xdotool getwindowname "$wid")
  # The pause sign in the picture's top right corner, and only while paused.
  import -window "$wid" "$tmp/paused.png"
  xdotool key Pause
  sleep 0.5
  thawed_title=$(xdotool getwindowname "$wid")
  "$wm_close" "$wid"
  finish
  expect_status "host keys: closed" 1 "$status"
  [ "$paused_title" = "WAIT.DYR — dyrload (paused)" ] && ok "Pause freezes (title says so)" ||
    bad "Pause: title '$paused_title'"
  [ "$thawed_title" = "WAIT.DYR — dyrload" ] && ok "Pause again thaws" ||
    bad "Pause again: title '$thawed_title'"
  corner=$(differing_pixels "$tmp/paused.png" "$tmp/plain_window.png")
  [ "$corner" != "0" ] && ok "Pause shows its sign in the picture ($corner pixels)" ||
    bad "Pause: no sign in the picture"
  if [ -f "$tmp/shots/WAIT-001.png" ] && [ -f "$tmp/shots/WAIT-002.png" ]; then
    ok "F12 saves WAIT-001.png, then WAIT-002.png"
    grep -q "WAIT-001.png" "$tmp/err" && grep -q "WAIT-002.png" "$tmp/err" &&
      ok "F12 names its files on standard error" || bad "F12: stderr: $(cat "$tmp/err")"
    # The text screen is part of the picture: the screenshot is the dump.
    diff=$(differing_pixels "$tmp/shots/WAIT-001.png" "$tmp/plain.png")
    [ "$diff" = "0" ] && ok "F12: the screenshot is the dumped screen, text included" ||
      bad "F12: $diff pixels differ from --dump-screen"
  else
    bad "F12: no screenshots in the current folder ($(ls "$tmp/shots"))"
  fi
else
  bad "host keys: no window or no stable picture (stderr: $(cat "$tmp/err"))"
  kill "$player" 2>/dev/null
  finish
fi

# --- a quit key during the host's Pause ends at once ---------------------------------------

start --display=window "$tmp/PLAIN.DYR"
wid=$(find_window)
if [ -n "$wid" ] && capture "$wid" "$tmp/before_pause.png"; then
  xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
  xdotool key Pause
  sleep 0.3
  started=$(date +%s%N)
  xdotool key q
  finish
  took=$((($(date +%s%N) - started) / 1000000))
  expect_status "q while paused" 1 "$status"
  [ "$took" -lt 5000 ] && ok "q while paused ends at once ($took ms of a 655 s frame)" ||
    bad "q while paused took $took ms"
else
  bad "pause and quit: no window"
  kill "$player" 2>/dev/null
  finish
fi

# --- a window that would not fit the screen; a resized window is filled --------------------

# 4:3 at scale 3 is 1920 x 1440: on this 1600 x 1200 screen it opens at scale 2, and says so.
start --display=window --scale=3 --aspect=4:3 "$tmp/WAIT.DYR"
wid=$(find_window)
if [ -n "$wid" ] && capture "$wid" "$tmp/fit.png"; then
  [ "$(size_of "$tmp/fit.png")" = "1280x960" ] && ok "scale 3 at 4:3 brought down to 1280x960" ||
    bad "scale 3 at 4:3: the window is $(size_of "$tmp/fit.png")"
  grep -q "does not fit the screen's 1600x1200; it opens at scale 2" "$tmp/err" &&
    ok "the window says why its scale is smaller" || bad "no note on the scale: $(cat "$tmp/err")"
  "$wm_close" "$wid"
  finish
else
  bad "fit: no window"
  kill "$player" 2>/dev/null
  finish
fi
start --display=window --scale=1 --dump-screen="$tmp/resize_dump.png" "$tmp/WAIT.DYR"
wid=$(find_window)
if [ -n "$wid" ] && capture "$wid" "$tmp/before_resize.png"; then
  # Resized to 1000 x 700: the picture fills 1000 x 625 (sharp: nearest to
  # twice the size, then smoothed down), with bars above and below.
  xdotool windowsize --sync "$wid" 1000 700 2>/dev/null || xdotool windowsize "$wid" 1000 700
  sleep 0.5
  capture "$wid" "$tmp/resized.png"
  convert "$tmp/resized.png" -crop 1000x625+0+37 +repage "$tmp/resized_picture.png"
  "$wm_close" "$wid"
  finish
  convert "$tmp/resize_dump.png" -filter point -resize 1280x800! \
    -filter triangle -resize 1000x625! "$tmp/resized_expected.png" 2>/dev/null
  [ "$(size_of "$tmp/resized.png")" = "1000x700" ] && ok "resized to 1000x700" ||
    bad "resize: the window is $(size_of "$tmp/resized.png")"
  error=$(compare -metric RMSE "$tmp/resized_picture.png" "$tmp/resized_expected.png" null: 2>&1 |
    sed 's/.*(\(.*\))/\1/')
  awk "BEGIN { exit !($error < 0.08) }" && ok "a resized window is filled, sharp (RMSE $error)" ||
    bad "a resized window: the picture differs (RMSE $error)"
  bars=$(convert "$tmp/resized.png" -fill black -draw "rectangle 0,37 999,661" \
    -format '%[fx:maxima.r+maxima.g+maxima.b]' info:)
  [ "$bars" = "0" ] && ok "a resized window: black bars above and below" ||
    bad "a resized window: bars not black ($bars)"
else
  bad "resize: no window"
  kill "$player" 2>/dev/null
  finish
fi

# --- start-up says nothing when the desktop session has no bus ------------------------------

mkdir -p "$tmp/bin"
printf '#!/bin/sh\ntouch "%s/dbus-launch-ran"\nexit 1\n' "$tmp" >"$tmp/bin/dbus-launch"
chmod +x "$tmp/bin/dbus-launch"
env -u XDG_RUNTIME_DIR -u DBUS_SESSION_BUS_ADDRESS PATH="$tmp/bin:$PATH" \
  timeout 30 "$dyrload" --display=window --clock=virtual "$tmp/LATE.DYR" \
  >/dev/null 2>"$tmp/quiet_err"
expect_status "no bus, no XDG_RUNTIME_DIR: plays to its end" 0 $?
[ ! -e "$tmp/dbus-launch-ran" ] && ok "no dbus-launch is started" || bad "dbus-launch was run"
[ ! -s "$tmp/quiet_err" ] && ok "start-up writes nothing on standard error" ||
  bad "start-up wrote: $(cat "$tmp/quiet_err")"

# --- a lost X connection ends the process through the exit path ---------------------------

start --display=window --dump-screen="$tmp/killed.png" "$tmp/PLAIN.DYR"
wid=$(find_window)
if [ -n "$wid" ]; then
  capture "$wid" "$tmp/killed_window.png"
  xdotool windowkill "$wid"
  finish
  expect_status "the X connection killed" 1 "$status"
  [ -f "$tmp/killed.png" ] && ok "the X connection killed: the dump is still written" ||
    bad "the X connection killed: no dump"
else
  bad "kill: no window"
  kill "$player"
  finish
fi

# --- early ends open no window -----------------------------------------------------------

xev -root -event substructure >"$tmp/xev.log" 2>&1 &
xev_pid=$!
sleep 0.5
start
finish
expect_status "no argument" 1 "$status"
[ -s "$tmp/out" ] && ok "no argument: the usage text" || bad "no argument: no usage text"
start "$tmp/MISSING"
finish
expect_status "missing file" 1 "$status"
grep -q "Cannot open input file." "$tmp/out" && ok "missing file: the message" ||
  bad "missing file: stdout '$(cat "$tmp/out")'"
sleep 0.5
kill "$xev_pid"
wait "$xev_pid" 2>/dev/null
xev_pid=""
if grep -q "MapNotify\|CreateNotify" "$tmp/xev.log"; then
  bad "an early end opened a window: $(grep -m1 -A2 'MapNotify\|CreateNotify' "$tmp/xev.log")"
else
  ok "the early ends opened no window"
fi

# --- headless needs no X server -------------------------------------------------------------

env -u DISPLAY timeout 30 "$dyrload" --display=none --clock=virtual "$tmp/WAIT.DYR" \
  >/dev/null 2>&1
expect_status "--display=none without DISPLAY" 0 $?
env -u DISPLAY timeout 30 "$dyrload" --clock=virtual "$tmp/WAIT.DYR" >/dev/null 2>&1
expect_status "no DISPLAY: headless by default" 0 $?
DISPLAY=:9999 timeout 30 "$dyrload" --display=none --clock=virtual "$tmp/WAIT.DYR" \
  >/dev/null 2>&1
expect_status "--display=none with an unreachable DISPLAY" 0 $?

exit $fail
