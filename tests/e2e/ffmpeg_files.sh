#!/usr/bin/env bash
# What dyrtool hands to ffmpeg: an encoder input is read as one file, never
# as a playlist or a list that opens other files; names with a colon are
# files; the video export leaves nothing behind (in TMPDIR or beside its
# output) on every signal that ends the tool, and ffmpeg is told to end too.
set -u
build=$(cd "$1" && pwd)
dyrtool=$build/dyrtool
command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null ||
  { echo "SKIP: ffmpeg is not installed"; exit 77; }
[ -f "$build/demo/DEMO.DYR" ] || { echo "FAIL: the demo was not built"; exit 1; }
fail=0
ok() { echo "ok: $1"; }
bad() { echo "FAIL: $1"; fail=1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
cp "$build/demo/DEMO.DYR" DEMO.DYR

# --- encode: single files only ------------------------------------------------
mkdir private
ffmpeg -v error -f lavfi -i testsrc=size=64x40:rate=5 -t 1 private/secret.mp4 ||
  { echo "FAIL: ffmpeg cannot make a test video"; exit 1; }
printf '#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1.0,\n%s\n#EXT-X-ENDLIST\n' \
  "$tmp/private/secret.mp4" >innocent.mp4
printf 'ffconcat version 1.0\nfile %s\n' "$tmp/private/secret.mp4" >list.mkv
# NAME KIND: the file is refused, the message names it and its kind, and no
# output is made.
while read -r name kind; do
  "$dyrtool" encode "$name" -o OUT.DYR --fps 5 >out 2>err
  status=$?
  if [ $status = 1 ] && grep -qF "$name: $kind" err && [ ! -e OUT.DYR ]; then
    ok "encode refuses $name as $kind"
  else
    bad "encode $name: status $status, OUT.DYR $([ -e OUT.DYR ] && echo made || echo not made): $(cat err)"
  fi
  rm -f OUT.DYR
done <<'EOF'
innocent.mp4 an HLS playlist
list.mkv a concat list
EOF
# A video of one file, with a colon in its name, is read as before.
cp private/secret.mp4 "clip:1.mp4"
"$dyrtool" encode "clip:1.mp4" -o CLIP.DYR --fps 5 >out 2>err &&
  [ -s CLIP.DYR ] && ok "encode reads clip:1.mp4" || bad "encode clip:1.mp4: $(cat err)"

# --- export: an output name with a colon ----------------------------------------
"$dyrtool" export DEMO.DYR -o 2024-01-01T10:30.mp4 >out 2>err
status=$?
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
  -of csv=p=0 "file:2024-01-01T10:30.mp4" 2>/dev/null)
if [ $status = 0 ] && [ "${frames:-0}" -gt 0 ]; then
  ok "export writes 2024-01-01T10:30.mp4 ($frames frames)"
else
  bad "export to 2024-01-01T10:30.mp4: status $status: $(cat err)"
fi

# --- export: signals during the ffmpeg stage ---------------------------------------
# A stand-in ffmpeg that notes the signal it gets and ends by it, while the
# frames wait in the pipe to it: nothing goes into TMPDIR.
mkdir bin scratch
cat >bin/ffmpeg <<'EOF'
#!/usr/bin/env bash
echo $$ >"$STAND_IN_LOG.pid"
for s in TERM INT HUP USR1; do trap "echo $s >\"$STAND_IN_LOG\"; trap - $s; kill -$s \$\$" $s; done
sleep 60 &
wait $!
echo "not stopped" >"$STAND_IN_LOG"
EOF
chmod +x bin/ffmpeg
# SIGNAL EXPECTED: what the stand-in is told (SIGPIPE comes as SIGTERM).
while read -r sig expected; do
  log=$tmp/stand-in-$sig
  PATH=$tmp/bin:$PATH TMPDIR=$tmp/scratch STAND_IN_LOG=$log \
    "$dyrtool" export DEMO.DYR -o e.mp4 >out 2>err &
  pid=$!
  for _ in $(seq 400); do [ -e "$log.pid" ] && break; sleep 0.025; done
  if [ ! -e "$log.pid" ]; then
    bad "$sig: ffmpeg was never started: $(cat err)"
    kill -KILL $pid 2>/dev/null
    wait $pid 2>/dev/null
    continue
  fi
  kill -"$sig" $pid
  wait $pid
  status=$?
  child=$(cat "$log.pid")
  for _ in $(seq 200); do kill -0 "$child" 2>/dev/null || break; sleep 0.025; done
  told=$(cat "$log" 2>/dev/null)
  left=$(find scratch -mindepth 1 | head -1; find . -maxdepth 1 -name '.e.mp4*' | head -1)
  [ "$told" = "$expected" ] || bad "$sig: ffmpeg was told \"$told\", not $expected"
  kill -0 "$child" 2>/dev/null && { bad "$sig: ffmpeg outlived dyrtool"; kill -KILL "$child"; }
  [ -z "$left" ] || bad "$sig: left behind: $left"
  [ $status = $((128 + $(kill -l "$sig"))) ] || bad "$sig: dyrtool ended with status $status"
  [ -e e.mp4 ] && bad "$sig: an output was made"
  rm -f e.mp4
  [ $fail = 0 ] && ok "$sig during ffmpeg: ffmpeg told $expected, nothing left behind"
done <<'EOF'
TERM TERM
INT INT
HUP HUP
PIPE TERM
EOF

# A failing ffmpeg, and a normal end, leave the scratch folder behind neither.
printf '#!/bin/sh\nexit 3\n' >bin/ffmpeg
PATH=$tmp/bin:$PATH TMPDIR=$tmp/scratch "$dyrtool" export DEMO.DYR -o e.mp4 >out 2>err
status=$?
if [ $status = 1 ] && grep -qF "exit status 3" err && [ -z "$(ls -A scratch)" ]; then
  ok "a failing ffmpeg is reported and leaves no scratch folder"
else
  bad "failing ffmpeg: status $status, scratch: $(ls -A scratch): $(cat err)"
fi
exit $fail
