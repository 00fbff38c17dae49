#!/usr/bin/env bash
# One set of conventions for every dyrtool command: -o OUT and --force to
# replace (thumbnail too), a DYR file named as the player names it (CLIP for
# CLIP.DYR) or read from standard input as -, --text=I:WORDS in encode as in
# edit, and a one-line summary of what export wrote (none with -q).
set -u
build=$(cd "$1" && pwd)
dyrtool=$build/dyrtool
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
fail=0
ok() { echo "ok: $1"; }
bad() { echo "FAIL: $1"; fail=1; }
cp "$build/demo/DEMO.DYR" CLIP.DYR || { echo "FAIL: the demo was not built"; exit 1; }

# thumbnail: -o, and an existing output only with --force.
"$dyrtool" thumbnail CLIP.DYR -o t.png >out 2>&1 && [ -s t.png ] && ok "thumbnail -o" || bad "thumbnail -o: $(cat out)"
cp t.png before.png
"$dyrtool" thumbnail -s 32 CLIP.DYR -o t.png >out 2>&1
status=$?
if [ $status = 2 ] && grep -q "t.png: already exists; --force (or -y) replaces it" out && cmp -s t.png before.png; then
  ok "thumbnail keeps an existing output without --force"
else
  bad "thumbnail over an existing output: status $status: $(cat out)"
fi
"$dyrtool" thumbnail -y -s 32 CLIP.DYR -o t.png >out 2>&1 && ! cmp -s t.png before.png &&
  ok "thumbnail --force replaces it" || bad "thumbnail --force: $(cat out)"
"$dyrtool" thumbnail -y -s 32 CLIP.DYR t2.png >out 2>&1 && [ -s t2.png ] &&
  ok "thumbnail OUT after the file, as the thumbnailer entry gave it" || bad "thumbnail FILE OUT: $(cat out)"

# The player's names, and standard input.
for name in CLIP clip clip.xyz; do
  "$dyrtool" info "$name" >out 2>&1 && grep -q "^$name: DYR06, 640x400" out && ok "info $name" ||
    bad "info $name: $(head -3 out)"
done
"$dyrtool" info - <CLIP.DYR >out 2>&1 && grep -q "^-: DYR06, 640x400" out && ok "info - from a file" ||
  bad "info - from a file: $(head -3 out)"
cat CLIP.DYR | "$dyrtool" export - -o piped.gif >out 2>&1 && [ -s piped.gif ] && ok "export - from a pipe" ||
  bad "export - from a pipe: $(cat out)"

# export's summary.
"$dyrtool" export CLIP -o a.gif >out 2>err
grep -qx "CLIP -> a.gif: [0-9]* frames, 640x400, looping" out && ok "export says what it wrote" ||
  bad "export's summary: $(cat out err)"
"$dyrtool" export -q CLIP -o b.gif >out 2>err
[ ! -s out ] && [ ! -s err ] && ok "export -q says nothing" || bad "export -q: $(cat out err)"
# A folder of frames is a name ending in / (or one that exists), as --help says.
"$dyrtool" export CLIP -o newdir >out 2>&1
[ $? = 2 ] && [ ! -e newdir ] && ok "export -o newdir is refused" || bad "export -o newdir: $(cat out)"
"$dyrtool" export --help | grep -q "any other name) a folder" && bad "export --help: any other name is a folder"
"$dyrtool" export CLIP -o newdir/ >out 2>&1 && [ -s newdir/frame_0001.png ] && ok "export -o newdir/" ||
  bad "export -o newdir/: $(cat out)"

# --text=I:WORDS makes the same text record in encode as in edit.
convert -size 16x8 xc:gray f1.png && convert -size 16x8 xc:black f2.png || { echo "SKIP: ImageMagick"; exit 77; }
"$dyrtool" encode -q f1.png f2.png -o E.DYR --text '1:Hello' || bad "encode --text"
"$dyrtool" encode -q f1.png f2.png -o P.DYR && "$dyrtool" edit -q P.DYR -o Q.DYR --text '1:Hello' || bad "edit --text"
"$dyrtool" info E.DYR | grep "text at" >e.txt
"$dyrtool" info Q.DYR | grep "text at" >q.txt
grep -q "Hello" e.txt && cmp -s e.txt q.txt && ok "encode --text and edit --text make the same record" ||
  bad "--text: encode gives '$(cat e.txt)', edit '$(cat q.txt)'"
"$dyrtool" encode f1.png -o X.DYR --text captions.txt >out 2>&1
[ $? = 2 ] && grep -q "text-file" out && ok "encode --text FILE points to --text-file" || bad "encode --text FILE: $(cat out)"
exit $fail
