#!/usr/bin/env bash
# CPU time per second of playback: the demo in repeat play on the real clock,
# in the window at scale 1 (640x400) and scale 2 (1280x800), on an X server
# of its own (Xvfb, unless USE_DISPLAY=1 keeps the current one), and
# headless. Each run ends itself with a scripted q after SECONDS of machine
# time.
#
#   bash bench/bench_window_cpu.sh [BUILD_DIR] [SECONDS] [BASELINE_BUILD_DIR]
#
# When mpv is installed it plays the same animation (the GIF that dyrtool
# exports of the demo, looping) in a window of the same size for the same
# time, and the window's CPU time is given as a ratio against mpv's. mpv
# draws with --vo=x11: like the window under Xvfb it scales in software
# (nearest neighbour, --sws-scaler=point, as the window does) and puts the
# picture in a shared memory image; its OpenGL output (--vo=gpu) would go
# through Mesa's software rasteriser on such a server and cost it about
# twice as much. Its configuration, audio and on-screen controls are off.
#
# With a baseline build (another checkout's build folder, or a copy of its
# dyrload and demo/DEMO.DYR), it plays too and gets the same ratios.
#
# The players take turns, two turns each, so that a change in the machine's
# load falls on all of them; each one's figure is the sum of its turns.
# The X server's own work (copying the pictures to its screen) is not
# counted for any of them. Under Xvfb everything the window draws is done in
# software, so the window figure is an upper bound of what a machine with a
# GPU spends.
set -u
build=${1:-build}
seconds=${2:-10}
baseline=${3:-}
dyrload=$build/dyrload
demo=$build/demo/DEMO.DYR
for f in "$dyrload" "$demo" ${baseline:+"$baseline/dyrload"}; do
  [ -e "$f" ] || { echo "missing $f: build first" >&2; exit 2; }
done
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time (package time)" >&2; exit 2; }

tmp=$(mktemp -d)
xvfb_pid=""
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$tmp"' EXIT
if [ "${USE_DISPLAY:-0}" != 1 ]; then
  command -v Xvfb >/dev/null || { echo "needs Xvfb (or USE_DISPLAY=1)" >&2; exit 2; }
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 1 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$tmp/display")"
fi

gif=""
if command -v mpv >/dev/null; then
  if "$build/dyrtool" export "$demo" -o "$tmp/demo.gif" >/dev/null 2>"$tmp/err"; then
    gif=$tmp/demo.gif
    mkdir -p "$tmp/runtime" && chmod 700 "$tmp/runtime"
  else
    echo "no mpv side: dyrtool export failed: $(cat "$tmp/err")" >&2
  fi
else
  echo "no mpv side: mpv is not installed" >&2
fi

# Each prints "elapsed user system" in seconds for one run.
run() {  # PLAYER ARGS...
  local player=$1
  shift
  /usr/bin/time -f "%e %U %S" -o "$tmp/time" timeout $((seconds * 3 + 30)) "$player" \
    --console=off --keys="$((seconds * 1000)):q" "$@" "$demo" /R >/dev/null 2>"$tmp/err"
  local status=$?
  [ "$status" = 1 ] || { echo "run $* ended with status $status: $(cat "$tmp/err")" >&2; }
  tail -n 1 "$tmp/time"
}
run_mpv() {  # SCALE
  local size="$((640 * $1))x$((400 * $1))"
  XDG_RUNTIME_DIR=$tmp/runtime /usr/bin/time -f "%e %U %S" -o "$tmp/time" \
    timeout -s TERM "$seconds" mpv --no-config --vo=x11 --sws-scaler=point --geometry="$size" \
    --loop-file=inf --no-audio --no-osc --no-input-default-bindings --really-quiet \
    "$gif" >/dev/null 2>"$tmp/err"
  local status=$?
  [ "$status" = 124 ] || { echo "mpv at $size ended with status $status: $(cat "$tmp/err")" >&2; }
  tail -n 1 "$tmp/time"
}

report() {  # NAME "elapsed user system"
  set -- "$1" $2
  awk -v n="$1" -v e="$2" -v u="$3" -v s="$4" 'BEGIN {
    printf "%-30s %6.2f s of playback, CPU %6.2f s user + %5.2f s system = %5.1f ms per second (%4.1f%% of a core)\n",
      n, e, u, s, (u + s) * 1000 / e, (u + s) * 100 / e }'
}
cpu_per_second() {  # "elapsed user system"
  set -- $1
  awk -v e="$1" -v u="$2" -v s="$3" 'BEGIN { printf "%.6f", (u + s) / e }'
}
add() { set -- $1 $2; echo "$1 $4" "$2 $5" "$3 $6" | awk '{ printf "%s %s %s", $1 + $2, $3 + $4, $5 + $6 }'; }
ratio() {  # NAME TOTAL REFERENCE_TOTAL
  awk -v n="$1" -v a="$(cpu_per_second "$2")" -v b="$(cpu_per_second "$3")" 'BEGIN {
    printf "%-30s %6.3f (CPU per second of playback)\n", n, a / b }'
}

for scale in 1 2; do
  now_total="0 0 0"
  base_total="0 0 0"
  mpv_total="0 0 0"
  for turn in 1 2; do
    if [ -n "$baseline" ]; then
      t=$(run "$baseline/dyrload" --display=window --scale=$scale)
      report "baseline, scale $scale, turn $turn" "$t"
      base_total=$(add "$base_total" "$t")
    fi
    t=$(run "$dyrload" --display=window --scale=$scale)
    report "window, scale $scale, turn $turn" "$t"
    now_total=$(add "$now_total" "$t")
    if [ -n "$gif" ]; then
      t=$(run_mpv $scale)
      report "mpv, scale $scale, turn $turn" "$t"
      mpv_total=$(add "$mpv_total" "$t")
    fi
  done
  eval "now_$scale=\$now_total base_$scale=\$base_total mpv_$scale=\$mpv_total"
done
report "headless" "$(run "$dyrload" --display=none)"

echo
for scale in 1 2; do
  eval "now=\$now_$scale base=\$base_$scale mpv=\$mpv_$scale"
  [ -n "$baseline" ] && report "baseline window, scale $scale" "$base"
  report "window, scale $scale" "$now"
  [ -n "$gif" ] && report "mpv, scale $scale" "$mpv"
  if [ -n "$gif" ]; then
    ratio "window / mpv, scale $scale" "$now" "$mpv"
    [ -n "$baseline" ] && ratio "baseline / mpv, scale $scale" "$base" "$mpv"
  fi
  [ -n "$baseline" ] && ratio "window / baseline, scale $scale" "$now" "$base"
done
exit 0
