#!/usr/bin/env bash
# Inputs without end: option files that never end are refused after a few
# kilobytes, memory that runs out ends dyrtool with a message and a status
# (never an abort, never a temporary file left), and the thumbnailer gives
# up on a FIFO that gives nothing.
set -u
build=$(cd "$1" && pwd)
dyrtool=$build/dyrtool
[ -f "$build/demo/DEMO.DYR" ] || { echo "FAIL: the demo was not built"; exit 1; }
fail=0
ok() { echo "ok: $1"; }
bad() { echo "FAIL: $1"; fail=1; }

tmp=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
cp "$build/demo/DEMO.DYR" DEMO.DYR
python3 -c "
import struct, zlib
raw = b''.join(b'\0' + bytes(48) for _ in range(8))
def chunk(k, d): return struct.pack('>I', len(d)) + k + d + struct.pack('>I', zlib.crc32(k + d))
open('frame.png', 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 16, 8, 8, 2, 0, 0, 0))
    + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))"
truncate -s 200M huge.txt  # sparse: 200 MB of zero bytes on no disk

# --- option files: COMMAND... | TEXT: refused with TEXT, in little memory ---------
# (150 MB of address space is less than the files, more than the tool needs.)
while IFS='|' read -r args text; do
  # shellcheck disable=SC2086
  (ulimit -v 150000; exec "$dyrtool" $args) >out 2>err
  status=$?
  if [ $status = 1 ] && grep -qF -- "$text" err && [ ! -e o.DYR ]; then
    ok "$args: refused"
  else
    bad "$args: status $status, o.DYR $([ -e o.DYR ] && echo made || echo not made): $(cat err)"
  fi
  rm -f o.DYR
done <<'EOF'
edit DEMO.DYR -o o.DYR --palette /dev/zero|/dev/zero: longer than a palette list can be (more than 16384 bytes)
edit DEMO.DYR -o o.DYR --palette huge.txt|huge.txt: longer than a palette list can be
encode frame.png -o o.DYR --text-file /dev/zero|/dev/zero: longer than a list of text records can be (more than 65536 bytes)
encode frame.png -o o.DYR --text-file huge.txt|huge.txt: longer than a list of text records can be
EOF
# Another animation file is still a palette source, however long it is: only
# its header and first picture are read.
cat DEMO.DYR huge.txt >long.DYR
(ulimit -v 150000; exec "$dyrtool" edit DEMO.DYR -o o.DYR --palette long.DYR) >out 2>err &&
  [ -s o.DYR ] && ok "a long DYR file gives its first palette" ||
  bad "--palette long.DYR: $(cat err)"

# --- memory that runs out ------------------------------------------------------------
# A FIFO that claims 255 frames and goes on: held in memory until the address
# space is used up.
python3 -c "
b = bytearray(open('DEMO.DYR', 'rb').read()); b[101] = 255; open('h255.DYR', 'wb').write(b)"
mkfifo fifo
{ cat h255.DYR; head -c 130000000 /dev/zero; } >fifo 2>/dev/null &
pids+=($!)
(ulimit -v 100000; exec "$dyrtool" thumbnail fifo t.png) >out 2>err
status=$?
if [ $status = 2 ] && grep -qF "fifo: cannot be held in memory" err && [ ! -e t.png ]; then
  ok "thumbnail of a FIFO beyond memory: status 2, $(cat err)"
else
  bad "thumbnail of a FIFO beyond memory: status $status: $(cat err)"
fi
# Under ever less memory each command ends with a status of its own (0, or
# 1 and 2 with a message), never an abort, and leaves no temporary file.
for limit in 15000 30000 60000 100000; do
  for args in "export DEMO.DYR -o o.gif -y" "sheet DEMO.DYR -o s.png -y" "info DEMO.DYR"; do
    # shellcheck disable=SC2086
    (ulimit -v $limit; exec "$dyrtool" $args) >out 2>err
    status=$?
    left=$(find . -maxdepth 1 -name '.*.*' ! -name '.' | head -1)
    if [ $status -ge 3 ] || [ -n "$left" ] || { [ $status != 0 ] && [ ! -s err ]; }; then
      bad "$args under ulimit -v $limit: status $status, left: $left: $(cat err)"
    fi
  done
done
[ $fail = 0 ] && ok "every command under ulimit -v ends with 0, 1 or 2 and leaves nothing"

# --- the thumbnailer and a FIFO that gives nothing --------------------------------------
rm -f fifo
mkfifo fifo
# No writer at all, and a writer that stops after the header.
timeout 60 "$dyrtool" thumbnail --timeout 1 fifo t.png >out 2>err
status=$?
[ $status = 2 ] && grep -qF "fifo: cannot be read (nothing came for 1 s after 0 bytes" err &&
  ok "thumbnail gives up on a FIFO without a writer" ||
  bad "FIFO without a writer: status $status: $(cat err)"
{ head -c 300 DEMO.DYR; exec sleep 30; } >fifo &
pids+=($!)
timeout 60 "$dyrtool" thumbnail --timeout 1 fifo t.png >out 2>err
status=$?
[ $status = 2 ] && grep -qF "nothing came for 1 s after 300 bytes" err && [ ! -e t.png ] &&
  ok "thumbnail gives up on a FIFO that stops" ||
  bad "FIFO that stops: status $status: $(cat err)"
# A writer that is merely late is waited for (on a FIFO of its own: the
# writer before still holds the old one open).
rm -f fifo
mkfifo fifo
{ sleep 0.5; cat DEMO.DYR; } >fifo &
pids+=($!)
timeout 60 "$dyrtool" thumbnail --timeout 5 fifo t.png >out 2>err &&
  [ -s t.png ] && ok "thumbnail waits for a late writer" || bad "late writer: $(cat err)"
exit $fail
