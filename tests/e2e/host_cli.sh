#!/usr/bin/env bash
# dyrload's host command line: help, version, usage errors, the display choice.
set -u
build=$1
dyrload=$build/dyrload
fail=0
check() {  # check NAME EXPECTED_STATUS ACTUAL_STATUS
  if [ "$2" != "$3" ]; then echo "FAIL: $1: exit status $3, expected $2"; fail=1; else echo "ok: $1"; fi
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$dyrload" --help >"$tmp/out" 2>"$tmp/err"; check "--help" 0 $?
grep -q -- "--display=window|terminal|none" "$tmp/out" || { echo "FAIL: --help lists no host options"; fail=1; }
grep -q "/R" "$tmp/out" || { echo "FAIL: --help lists no player options"; fail=1; }

"$dyrload" --version >"$tmp/out" 2>&1; check "--version" 0 $?
grep -q "^dyrload [0-9]" "$tmp/out" || { echo "FAIL: --version prints no version"; fail=1; }

"$dyrload" --bogus anim >"$tmp/out" 2>"$tmp/err"; check "--bogus" 2 $?
grep -q -- "--bogus" "$tmp/err" || { echo "FAIL: the usage error does not name the option"; fail=1; }
[ -s "$tmp/out" ] && { echo "FAIL: a usage error wrote to standard output"; fail=1; }

env -u DISPLAY -u WAYLAND_DISPLAY "$dyrload" --display=window anim >"$tmp/out" 2>"$tmp/err"
check "--display=window without a display" 2 $?
grep -q "display" "$tmp/err" || { echo "FAIL: no message for the missing display"; fail=1; }

# Nothing shown: without a display or a terminal the automatic choice plays
# headless and says so on standard error, once, unless --quiet; an explicit
# --display=none asked for that and gets no line.
demo=$build/demo/DEMO.DYR
headless_line="dyrload: played headless: no display and no terminal"
env -u DISPLAY -u WAYLAND_DISPLAY "$dyrload" --clock=virtual "$demo" </dev/null >"$tmp/out" 2>"$tmp/err"
check "headless by default" 0 $?
[ "$(cat "$tmp/err")" = "$headless_line" ] || { echo "FAIL: headless: stderr is '$(cat "$tmp/err")'"; fail=1; }
for quiet in "--quiet" "--display=none"; do
  env -u DISPLAY -u WAYLAND_DISPLAY "$dyrload" $quiet --clock=virtual "$demo" </dev/null >/dev/null 2>"$tmp/err"
  [ -s "$tmp/err" ] && { echo "FAIL: $quiet: stderr is '$(cat "$tmp/err")'"; fail=1; }
done
env -u DISPLAY -u WAYLAND_DISPLAY "$dyrload" </dev/null >/dev/null 2>"$tmp/err"
check "usage text, headless" 1 $?
grep -q "played headless" "$tmp/err" && { echo "FAIL: the usage text is no playback, yet stderr says '$(cat "$tmp/err")'"; fail=1; }

"$dyrload" --display=terminal "$demo" </dev/null >"$tmp/out" 2>"$tmp/err"
check "--display=terminal without a terminal" 2 $?
grep -q "not a terminal" "$tmp/err" || { echo "FAIL: no message for the missing terminal"; fail=1; }

# SDL is loaded only when a window is wanted: never for --version or a
# headless run, even with a display set.
for run in "--version" "--display=none --clock=virtual --console=off $demo"; do
  DISPLAY=:9876 LD_DEBUG=files "$dyrload" $run </dev/null >/dev/null 2>"$tmp/loads"
  grep -q "libSDL2" "$tmp/loads" && { echo "FAIL: dyrload $run loaded SDL"; fail=1; }
done
# Without a usable SDL (here an empty file in its place), a window cannot
# start, as without a display: --display=window says why (naming the
# library) and the automatic choice plays headless.
mkdir "$tmp/nosdl" && : >"$tmp/nosdl/libSDL2-2.0.so.0"
DISPLAY=:9876 LD_LIBRARY_PATH="$tmp/nosdl" "$dyrload" --display=window "$demo" </dev/null >"$tmp/out" 2>"$tmp/err"
check "--display=window without SDL" 2 $?
grep -q "no display is reachable (libSDL2-2.0.so.0 cannot be loaded: .*nosdl/libSDL2-2.0.so.0: " "$tmp/err" ||
  { echo "FAIL: --display=window without SDL: stderr is '$(cat "$tmp/err")'"; fail=1; }
DISPLAY=:9876 LD_LIBRARY_PATH="$tmp/nosdl" "$dyrload" --clock=virtual "$demo" </dev/null >/dev/null 2>"$tmp/err"
check "headless without SDL" 0 $?
[ "$(cat "$tmp/err")" = "$headless_line" ] || { echo "FAIL: headless without SDL: stderr is '$(cat "$tmp/err")'"; fail=1; }

# A signal ends playback at once through the one exit path: the timer is
# stopped, the dumps and the trace's exit line are written, status 128 + N.
# SIGPIPE sent as a signal is taken like the others (a closed standard
# output is tried in outputs.sh).
if [ -f "$demo" ]; then
  for sig in TERM INT HUP USR1 USR2 PIPE; do
    "$dyrload" --display=none --console=off --dump-state="$tmp/$sig.state" --trace="$tmp/$sig.trace" \
      "$demo" /R </dev/null >/dev/null 2>&1 &
    pid=$!
    sleep 0.5
    kill -s $sig $pid
    status=0
    timeout 10 tail --pid=$pid -f /dev/null || { echo "FAIL: SIG$sig did not end dyrload"; fail=1; kill -9 $pid; }
    wait $pid; status=$?
    expected=$((128 + $(kill -l $sig)))
    check "SIG$sig during playback" $expected $status
    [ "$(stat -c %s "$tmp/$sig.state" 2>/dev/null)" = 128048 ] || { echo "FAIL: SIG$sig: no state dump"; fail=1; }
    tail -n 1 "$tmp/$sig.trace" | grep -q " exit $expected\$" || { echo "FAIL: SIG$sig: the trace has no exit line"; fail=1; }
  done
else
  echo "FAIL: the demo was not built"; fail=1
fi

exit $fail
