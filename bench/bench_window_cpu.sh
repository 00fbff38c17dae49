#!/usr/bin/env bash
# CPU time per second of playback: the demo in repeat play on the real clock,
# in the window at scale 2 (on an X server of its own, Xvfb, unless
# USE_DISPLAY=1 keeps the current one) and headless. Each run ends itself
# with a scripted q after SECONDS of machine time.
#
#   bash bench/bench_window_cpu.sh [BUILD_DIR] [SECONDS] [BASELINE_BUILD_DIR]
#
# With a baseline build (another checkout's build folder, or a copy of its
# dyrload and demo/DEMO.DYR), the window runs of the two take turns and
# the window's CPU time is given as a ratio against the baseline's.
#
# Under Xvfb everything the window draws is done in software (Mesa's
# llvmpipe or SDL's software renderer), so the window figure is an upper
# bound of what a machine with a GPU spends.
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

# Prints "elapsed user system" in seconds for one run of the program $player.
player=$dyrload
run() {
  /usr/bin/time -f "%e %U %S" -o "$tmp/time" timeout $((seconds * 3 + 30)) "$player" \
    --console=off --keys="$((seconds * 1000)):q" "$@" "$demo" /R >/dev/null 2>"$tmp/err"
  local status=$?
  [ "$status" = 1 ] || { echo "run $* ended with status $status: $(cat "$tmp/err")" >&2; }
  tail -n 1 "$tmp/time"
}

report() {  # NAME "elapsed user system"
  set -- "$1" $2
  awk -v n="$1" -v e="$2" -v u="$3" -v s="$4" 'BEGIN {
    printf "%-22s %6.2f s of playback, CPU %6.2f s user + %5.2f s system = %5.1f ms per second (%4.1f%% of a core)\n",
      n, e, u, s, (u + s) * 1000 / e, (u + s) * 100 / e }'
}

cpu_per_second() {  # "elapsed user system"
  set -- $1
  awk -v e="$1" -v u="$2" -v s="$3" 'BEGIN { printf "%.6f", (u + s) / e }'
}

if [ -z "$baseline" ]; then
  report "window, scale 2" "$(run --display=window --scale=2)"
  report "headless" "$(run --display=none)"
  exit 0
fi

# Two turns each, alternating, so that a change in the machine's load
# falls on both; each side's figure is the sum of its turns.
now_total="0 0 0"
base_total="0 0 0"
add() { set -- $1 $2; echo "$1 $4" "$2 $5" "$3 $6" | awk '{ printf "%s %s %s", $1 + $2, $3 + $4, $5 + $6 }'; }
for turn in 1 2; do
  player=$baseline/dyrload
  t=$(run --display=window --scale=2)
  report "baseline window, turn $turn" "$t"
  base_total=$(add "$base_total" "$t")
  player=$dyrload
  t=$(run --display=window --scale=2)
  report "window, turn $turn" "$t"
  now_total=$(add "$now_total" "$t")
done
player=$dyrload
report "headless" "$(run --display=none)"
report "baseline window" "$base_total"
report "window" "$now_total"
awk -v b="$(cpu_per_second "$base_total")" -v n="$(cpu_per_second "$now_total")" 'BEGIN {
  printf "window CPU per second of playback: %.3f of the baseline run (%.1fx less)\n", n / b, b / n }'
