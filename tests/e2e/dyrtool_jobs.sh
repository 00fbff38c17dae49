#!/usr/bin/env bash
# thumbnail, sheet and export over several files with -j 4: every output
# file, the messages on standard output and error (whole and in the order of
# the files) and the exit status (the highest) are what running each file
# alone gives; the usage errors that refuse several files write nothing.
set -u
build=$(cd "$1" && pwd)
dyrtool=$build/dyrtool
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
fail=0
ok() { echo "ok: $1"; }
bad() { echo "FAIL: $1"; fail=1; }
mkdir in s m
cp "$build/demo/DEMO.DYR" in/DEMO.DYR || { echo "FAIL: the demo was not built"; exit 1; }
# Files of different lengths, one cut inside its stream (messages, status 1),
# one that is no DYR file (status 2).
"$dyrtool" edit -q in/DEMO.DYR -o in/PART.DYR --cut=3..12 &&
  "$dyrtool" edit -q in/DEMO.DYR -o in/HEAD.DYR --cut=..6 --speed=2 ||
  { echo "FAIL: dyrtool edit"; exit 1; }
# Cut a few bytes into record 10, the first picture whole.
cut_at=$("$dyrtool" info in/DEMO.DYR | awk '$1 == 10 { print $2 + 5 }')
head -c "${cut_at:-0}" in/DEMO.DYR >in/CUT.DYR
echo "not an animation" >in/BAD.DYR
names="DEMO PART CUT HEAD BAD"
files=()
for n in $names; do files+=("../in/$n.DYR"); done

# compare WHAT SUFFIX OPTIONS...: each file alone into s/out/NAME$SUFFIX,
# then all of them at once into m/out/, from folders of the same depth so
# that the messages name the same paths.
compare() {
  local what=$1 suffix=$2 status=0 n s
  shift 2
  rm -rf s/* m/*
  mkdir s/out
  (
    cd s || exit 1
    for n in $names; do
      "$dyrtool" "$what" "$@" "../in/$n.DYR" -o "out/$n$suffix" >>stdout 2>>stderr
      s=$?
      [ $s -gt $status ] && status=$s
    done
    echo $status >status
  )
  (
    cd m || exit 1
    "$dyrtool" "$what" -j 4 "$@" "${files[@]}" -o out/ >stdout 2>stderr
    echo $? >status
  )
  if diff -r s/out m/out >diff.txt && cmp -s s/stdout m/stdout && cmp -s s/stderr m/stderr &&
    cmp -s s/status m/status; then
    ok "$what of several files: the outputs, messages and status $(cat m/status) of each alone"
  else
    bad "$what of several files: $(head -5 diff.txt)
--- alone (status $(cat s/status)):
$(cat s/stdout s/stderr)
--- together (status $(cat m/status)):
$(cat m/stdout m/stderr)"
  fi
}
compare thumbnail .png -s 64
# -v: a detail line for every cell, the most messages of any.
compare sheet .png -v --frames 6 --width 320
compare export / --no-text
[ "$(cat m/status)" = 2 ] && [ -s m/out/CUT/frame_0001.png ] && [ ! -e m/out/BAD ] ||
  bad "export of several files: status $(cat m/status), $(ls m/out)"
# The player's options may stand among the files, and apply to every one.
rm -rf m/*
(cd m && "$dyrtool" export -q -j 4 ../in/PART.DYR /S ../in/HEAD.DYR -o out/) &&
  "$dyrtool" export -q in/HEAD.DYR /S -o slow/ &&
  cmp -s m/out/HEAD/timing.txt slow/timing.txt && ok "export's player options among the files" ||
  bad "export ../in/PART.DYR /S ../in/HEAD.DYR: $(ls m/out)"

# Usage errors, before anything is written: two files of the same NAME, and
# several files to an output that is not a folder.
mkdir -p in/other && cp in/PART.DYR in/other/DEMO.DYR
while read -r what out first second; do
  "$dyrtool" "$what" "$first" "$second" -o "$out" >out.txt 2>&1
  status=$?
  if [ $status = 2 ] && [ ! -e "$out" ] && grep -q "^dyrtool $what: " out.txt; then
    ok "$what $first $second -o $out is refused: $(head -1 out.txt)"
  else
    bad "$what $first $second -o $out: status $status, $(ls -d "$out" 2>/dev/null) $(cat out.txt)"
  fi
done <<'EOF'
thumbnail new/ in/DEMO.DYR in/other/DEMO.DYR
sheet new/ in/DEMO.DYR in/other/DEMO.DYR
export new/ in/DEMO.DYR in/other/DEMO.DYR
thumbnail t.png in/DEMO.DYR in/PART.DYR
sheet s.png in/DEMO.DYR in/PART.DYR
export a.gif in/DEMO.DYR in/PART.DYR
export a.mp4 in/DEMO.DYR in/PART.DYR
export f%04d.png in/DEMO.DYR in/PART.DYR
EOF
exit $fail
