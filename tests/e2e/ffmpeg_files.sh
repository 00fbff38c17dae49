#!/usr/bin/env bash
# What dyrtool hands to ffmpeg: an encoder input is read as one file, never
# as a playlist or a list that opens other files; names with a colon are
# files.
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

exit $fail
