#!/usr/bin/env bash
# A file name holds anything: a name that would set the clipboard of the
# terminal showing it (OSC 52) reaches no message of either program, on
# standard output or standard error, as it is.
set -u
build=$(cd "$1" && pwd)
dyrload=$build/dyrload
dyrtool=$build/dyrtool
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
fail=0
name=$(printf 'x\033]52;c;aGk=\a')
cp "$build/demo/DEMO.DYR" "$name.DYR" || { echo "FAIL: the demo was not built"; exit 1; }
printf 'not a picture\n' >"$name.png"
# The command, then a phrase its messages must hold.
check() {  # WHAT PHRASE COMMAND...
  local what=$1 phrase=$2
  shift 2
  "$@" >out 2>err </dev/null
  if LC_ALL=C grep -q "$(printf '[\033\a]')" out err; then
    echo "FAIL: $what: a control character of the name reached the terminal: $(cat -v out err | head -3)"
    fail=1
  elif ! grep -qF -- "$phrase" out err; then
    echo "FAIL: $what: \"$phrase\" not in: $(cat out err)"
    fail=1
  else
    echo "ok: $what"
  fi
}
shown='x\x1B]52;c;aGk=\x07'
check "info" "$shown.DYR: DYR0" "$dyrtool" info "$name.DYR"
check "info of a missing file" "no$shown: cannot be opened" "$dyrtool" info "no$name"
check "encode of a text file" "$shown.png" "$dyrtool" encode "$name.png" -o out.DYR
check "export" "$shown" "$dyrtool" export "$name.DYR" -o "$name.gif"
check "export to an existing file" "$shown.gif" "$dyrtool" export "$name.DYR" -o "$name.gif"
check "repair" "$shown" "$dyrtool" repair "$name.DYR" -o "r$name.DYR"
check "sheet" "$shown" "$dyrtool" sheet "$name.DYR" -o "$name.sheet.png"
check "thumbnail of a text file" "$shown.png" "$dyrtool" thumbnail "$name.png" t.png
check "dyrload --dump-screen" "--dump-screen: no/$shown.png" \
  "$dyrload" --display=none --clock=virtual --console=raw --dump-screen="no/$name.png" "$name" /F
check "dyrload --trace" "--trace: $shown.DYR/t.trace" \
  "$dyrload" --display=none --clock=virtual --console=raw --trace="$name.DYR/t.trace" "$name" /F
# The window's screenshot (F12), named after the file, says where it went.
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>display 2>/dev/null &
  xvfb=$!
  for _ in $(seq 1 100); do [ -s display ] && break; sleep 0.1; done
  (
    export DISPLAY=":$(cat display)"
    timeout 30 "$dyrload" --display=window --clock=virtual "$name" /R </dev/null >out 2>err &
    player=$!
    wid=$(timeout 15 xdotool search --sync --onlyvisible --name dyrload | head -n 1)
    # Keys go where the pointer is: the middle of the screen, in the window.
    xdotool mousemove 800 500
    sleep 0.3
    xdotool key F12
    for _ in $(seq 1 50); do grep -q "screenshot saved" err && break; sleep 0.1; done
    xdotool key q
    wait $player
    [ -n "$wid" ] || echo "no window" >>err
  )
  kill $xvfb 2>/dev/null
  wait $xvfb 2>/dev/null
  if LC_ALL=C grep -q "$(printf '[\033\a]')" err; then
    echo "FAIL: the screenshot's message: a control character of the name: $(cat -v err)"
    fail=1
  elif grep -qF "screenshot saved to $shown" err; then
    echo "ok: the window's screenshot message"
  else
    echo "FAIL: the screenshot's message: $(cat err)"
    fail=1
  fi
fi
exit $fail
