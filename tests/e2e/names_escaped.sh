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
exit $fail
