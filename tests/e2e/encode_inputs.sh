#!/usr/bin/env bash
# dyrtool encode: the files it makes loop with the player's /R (a loop-back
# record unless --no-loop, and info says plainly when /R cannot loop), and
# each input is judged by its bytes, whatever its name: a PNG named .DYR is a
# picture; a DYR file, a text file and bytes ffmpeg cannot read are refused
# with one message of the tool's own (ffmpeg's lines only with -v).
set -u
build=$(cd "$1" && pwd)
dyrtool=$build/dyrtool
dyrload=$build/dyrload
command -v convert >/dev/null || { echo "SKIP: ImageMagick's convert is missing"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
fail=0
ok() { echo "ok: $1"; }
bad() { echo "FAIL: $1"; fail=1; }
convert -size 32x16 xc:gray f1.png && convert -size 32x16 xc:navy f2.png || exit 1

# Played with /R: it repeats until the key at 3 s of machine time.
loops() {  # FILE
  "$dyrload" --display=none --clock=virtual --console=off --keys=3000:q "$1" /R </dev/null 2>err
  local status=$?
  [ $status = 1 ] && ! grep -q "ends inside record" err
}
"$dyrtool" encode -q f1.png f2.png -o LOOP.DYR || bad "encode"
loops LOOP.DYR && ok "an encoded file loops with /R" || bad "the encoded file does not loop: $(cat err)"
"$dyrtool" encode -q f1.png f2.png -o ONCE.DYR --no-loop || bad "encode --no-loop"
"$dyrtool" info ONCE.DYR >info.txt
grep -q "loop-back" info.txt && ! grep -q "^note: no loop-back record, so /R cannot loop it" info.txt &&
  bad "--no-loop: $(cat info.txt)"
grep -q "^note: no loop-back record, so /R cannot loop it" info.txt && ok "info says /R cannot loop a file without one" ||
  bad "info of a file without a loop-back record: $(cat info.txt)"
"$dyrtool" encode f1.png -o X.DYR --loop --no-loop >out 2>&1
[ $? = 2 ] && ok "--loop with --no-loop is refused" || bad "--loop --no-loop: $(cat out)"

if command -v ffmpeg >/dev/null; then
  ffmpeg -v error -f lavfi -i testsrc=size=64x40:rate=10 -t 2 -pix_fmt yuv420p clip.mp4 || exit 1
  "$dyrtool" encode -q clip.mp4 -o CLIP.DYR || bad "encode clip.mp4"
  loops CLIP.DYR && ok "an encoded video loops with /R" || bad "the encoded video does not loop: $(cat err)"
fi

# Judged by the bytes: a PNG named .DYR is a picture.
cp f1.png PICTURE.DYR
"$dyrtool" encode PICTURE.DYR -o P.DYR >out 2>&1 && [ -s P.DYR ] && ok "a PNG named .DYR is encoded as a picture" ||
  bad "a PNG named .DYR: $(cat out)"

# Refused, with one line of the tool's own.
"$dyrtool" export -q LOOP.DYR -o frames/ || bad "export frames/"
head -c 3000 /dev/urandom >junk.bin
while IFS='|' read -r input phrase; do
  "$dyrtool" encode "$input" -o OUT.DYR >out 2>err
  status=$?
  if [ $status = 1 ] && [ "$(wc -l <err)" = 1 ] && grep -qF "$phrase" err && [ ! -e OUT.DYR ]; then
    ok "$input: $phrase"
  else
    bad "$input: status $status, expected 1 and one line saying \"$phrase\": $(cat err)"
  fi
done <<'CASES'
LOOP.DYR|LOOP.DYR: a DYR file; encode makes one from PNG frames, a GIF or a video
frames/timing.txt|frames/timing.txt: a text file, not a picture or a video
junk.bin|junk.bin: not a picture or a video dyrtool can read
CASES
if command -v ffmpeg >/dev/null; then
  "$dyrtool" -v encode junk.bin -o OUT.DYR >out 2>err
  [ "$(wc -l <err)" -gt 1 ] && ok "-v shows ffmpeg's own lines" || bad "-v: $(cat err)"
fi
exit $fail
