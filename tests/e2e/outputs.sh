#!/usr/bin/env bash
# Outputs of both programs are written whole or not at all: checked before
# the work starts, never the input, written beside their name and put in
# place when complete, every failure reported with the path and the reason
# and a non-zero status, standard output's errors included; an existing
# output is replaced only with --force. (Tests run as root: a path under a
# plain file, /proc and /dev/full stand in for places that cannot be written.)
set -u
build=$(cd "$1" && pwd)
dyrload=$build/dyrload
dyrtool=$build/dyrtool
fail=0
ok() { echo "ok: $1"; }
bad() { echo "FAIL: $1"; fail=1; }
expect_status() {  # NAME EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then ok "$1"; else bad "$1: exit status $3, expected $2"; fi
}
expect_in() {  # NAME FILE TEXT
  grep -qF -- "$3" "$2" || bad "$1: \"$3\" not in: $(cat "$2")"
}
# No temporary file of an output is left in the folder.
expect_no_temporary() {  # NAME FOLDER
  local left
  left=$(find "$2" -maxdepth 1 -name '.*.*' ! -name '.' | head -1)
  [ -z "$left" ] || bad "$1: a temporary file is left behind: $left"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
cp "$build/demo/DEMO.DYR" DEMO.DYR || { echo "FAIL: the demo was not built"; exit 1; }
cp DEMO.DYR original.DYR
echo "a plain file" > plain
play() { "$dyrload" --display=none --clock=virtual --console=raw "$@" </dev/null; }

# --- dyrload: checked before playback --------------------------------------------
# OPTION PATH REASON: a usage error naming both, and no output left behind
# (the trace, which could be made, is not made either).
while read -r option path reason; do
  play --trace=t.trace "$option=$path" DEMO >out 2>err
  expect_status "$option=$path is refused before playback" 2 $?
  expect_in "$option=$path" err "$path"
  expect_in "$option=$path" err "$reason"
  [ -s out ] && bad "$option=$path: playback started"
  [ -e t.trace ] && bad "$option=$path: the trace was left behind"
done <<'EOF'
--dump-state plain/x Not a directory
--dump-screen /proc/dyr_none/x.png No such file
--dump-state DEMO.DYR the output is the animation file
--dump-screen ./DEMO.DYR the output is the animation file
EOF
cmp -s DEMO.DYR original.DYR || bad "the animation file was written over"
play --trace=plain/t DEMO >out 2>err
expect_status "--trace under a file" 2 $?
expect_in "--trace under a file" err "plain/t: cannot be written (Not a directory)"
play --dump-state=same --trace=same DEMO >out 2>err
expect_status "two outputs to one file" 2 $?
expect_no_temporary "the usage errors" .

# --- dyrload: failures at the end -------------------------------------------------
# /dev/full is written directly; its failure is reported and a normal end
# becomes status 1.
for option in --dump-state --dump-screen --trace; do
  play "$option=/dev/full" DEMO >out 2>err
  expect_status "$option=/dev/full" 1 $?
  expect_in "$option=/dev/full" err "/dev/full: cannot be written (No space left on device)"
done
play DEMO >/dev/full 2>err
expect_status "standard output on /dev/full" 1 $?
expect_in "standard output on /dev/full" err "standard output: cannot be written (No space left"
"$dyrload" --help >/dev/full 2>err
expect_status "--help on /dev/full" 1 $?

# A file-size limit cuts the trace and the dump: the old files stay whole.
echo "old trace" > t.trace
echo "old dump" > s.state
(ulimit -f 4; play --trace=t.trace --dump-state=s.state DEMO >/dev/null 2>err)
expect_status "outputs past the file-size limit" 1 $?
expect_in "file-size limit" err "t.trace: cannot be written (File too large)"
expect_in "file-size limit" err "s.state: cannot be written (File too large)"
[ "$(cat t.trace)" = "old trace" ] || bad "the failed trace changed the old one"
[ "$(cat s.state)" = "old dump" ] || bad "the failed dump changed the old one"
expect_no_temporary "file-size limit" .
# Complete, they replace the old ones.
play --trace=t.trace --dump-state=s.state DEMO >/dev/null 2>err
expect_status "outputs written" 0 $?
[ "$(stat -c %s s.state)" = 128048 ] || bad "the state dump was not put in place"
tail -n 1 t.trace | grep -q " exit 0$" || bad "the trace was not put in place"

# --- dyrload: a closed standard output ends playback as SIGPIPE does -------------
# Frames and a text record after the first, looping: the text comes again on
# every pass, so the player writes to the pipe long after head has gone.
mkdir pipe_frames
"$dyrtool" export DEMO.DYR -o pipe_frames/ >/dev/null 2>&1
printf '1 5 text 1 1 Over and over\n' > captions.txt
"$dyrtool" encode pipe_frames/frame_0001.png pipe_frames/frame_0002.png --text-file captions.txt \
  --loop -o LOOP.DYR >/dev/null 2>err || bad "the looping fixture cannot be made: $(cat err)"
timeout 20 "$dyrload" --display=none --clock=virtual --console=raw --dump-state=p.state \
  --trace=p.trace LOOP /R </dev/null 2>err | head -c 20 >/dev/null
status=${PIPESTATUS[0]}
expect_status "a closed standard output" 141 "$status"
[ "$(stat -c %s p.state 2>/dev/null)" = 128048 ] || bad "closed standard output: no state dump"
tail -n 1 p.trace | grep -q " exit 141$" || bad "closed standard output: the trace's last line is $(tail -n 1 p.trace)"

# --- dyrtool: the kind of output, existing outputs, --force ----------------------
"$dyrtool" info DEMO.DYR >/dev/full 2>err
expect_status "info on /dev/full" 1 $?
expect_in "info on /dev/full" err "standard output: cannot be written (No space left"

for out in out.avi frames; do
  "$dyrtool" export DEMO.DYR -o $out >/dev/null 2>err
  expect_status "export -o $out" 2 $?
  expect_in "export -o $out" err ".gif, .mp4, .mkv or .webm"
  [ -e $out ] && bad "export -o $out wrote something"
done

"$dyrtool" export DEMO.DYR -o a.gif >/dev/null 2>&1
echo "kept" > kept.gif
"$dyrtool" export DEMO.DYR -o kept.gif >/dev/null 2>err
expect_status "export over an existing file" 2 $?
expect_in "export over an existing file" err "--force"
[ "$(cat kept.gif)" = kept ] || bad "an existing GIF was replaced without --force"
"$dyrtool" export DEMO.DYR -o kept.gif -y >/dev/null 2>&1
expect_status "export -y over an existing file" 0 $?
cmp -s kept.gif a.gif || bad "-y did not replace the GIF"

# Frames: a folder that is not empty is refused; --force replaces an earlier
# export's frames and timing.txt (a frame this export does not write goes too)
# and leaves every other file.
mkdir frames
"$dyrtool" export DEMO.DYR -o frames/ >/dev/null 2>&1
n=$(ls frames | wc -l)
touch frames/frame_0999.png
echo "mine" > frames/notes.txt
"$dyrtool" export DEMO.DYR -o frames/ >/dev/null 2>err
expect_status "export into a folder that is not empty" 2 $?
[ -e frames/frame_0999.png ] || bad "a refused export removed a file"
"$dyrtool" export DEMO.DYR -o ./frames// --force >/dev/null 2>err  # spelt otherwise
expect_status "export --force into the folder" 0 $?
[ "$(ls frames | wc -l)" = $((n + 1)) ] || bad "--force left $(ls frames | wc -l) files, expected $((n + 1))"
[ -e frames/frame_0999.png ] && bad "--force kept an earlier frame"
[ "$(cat frames/notes.txt 2>/dev/null)" = mine ] || bad "--force removed a file of the user's"
mkdir pattern && touch pattern/f007.png
"$dyrtool" export DEMO.DYR -o 'pattern/f%03d.png' >/dev/null 2>err
expect_status "a pattern whose frames exist" 2 $?
expect_in "a pattern whose frames exist" err "pattern/f007.png: already exists"

# The output is never an input, however it is named.
ln -s DEMO.DYR link.gif
"$dyrtool" export DEMO.DYR -o link.gif -y >/dev/null 2>err
expect_status "export onto its input" 2 $?
ln frames/frame_0001.png HARD.DYR
"$dyrtool" encode frames/frame_0001.png -o HARD.DYR -y >/dev/null 2>err
expect_status "encode onto its input" 2 $?
cmp -s DEMO.DYR original.DYR || bad "an export wrote over its input"
cmp -s HARD.DYR frames/frame_0001.png || bad "an encode wrote over its input"

# encode names its output .DYR.
"$dyrtool" encode frames/frame_0001.png -o clip.gif >/dev/null 2>err
expect_status "encode -o clip.gif" 2 $?
expect_in "encode -o clip.gif" err "clip.DYR"
[ -e clip.gif ] && bad "encode -o clip.gif wrote clip.gif"
"$dyrtool" encode frames/frame_0001.png -o clip >/dev/null 2>err
expect_status "encode -o clip" 0 $?
expect_in "encode -o clip" err "writing clip.DYR"
[ -f clip.DYR ] || bad "encode -o clip wrote no clip.DYR"

# --- dyrtool: a write that fails leaves the old file --------------------------
echo "good" > G.DYR
(ulimit -f 4; "$dyrtool" encode frames/frame_0001.png frames/frame_0002.png -o G.DYR -y \
  >/dev/null 2>err)
expect_status "encode past the file-size limit" 1 $?
expect_in "encode past the file-size limit" err "G.DYR: cannot be written (File too large)"
[ "$(cat G.DYR)" = good ] || bad "a failed encode changed the old file"
(ulimit -f 4; "$dyrtool" export DEMO.DYR -o kept.gif -y >/dev/null 2>err)
expect_status "export past the file-size limit" 1 $?
cmp -s kept.gif a.gif || bad "a failed export changed the old GIF"
(ulimit -f 2; "$dyrtool" export DEMO.DYR -o frames/ -y >/dev/null 2>err)
expect_status "PNG frames past the file-size limit" 1 $?
[ -e frames/notes.txt ] && [ "$(ls frames | wc -l)" = $((n + 1)) ] ||
  bad "failed PNG frames changed the folder"
expect_no_temporary "failed dyrtool outputs" .
expect_no_temporary "failed PNG frames" frames

# An interrupted export removes its temporary files and puts nothing in place.
mkdir big
"$dyrtool" export DEMO.DYR -o big/ --scale 8 >/dev/null 2>&1 &
pid=$!
for _ in $(seq 100); do
  [ -n "$(find big -name '.frame_*' | head -1)" ] && break
  sleep 0.05
done
kill -TERM $pid
wait $pid
expect_status "export ended by SIGTERM" 143 $?
[ -z "$(ls -A big)" ] || bad "an interrupted export left: $(ls -A big | head -3)"

exit $fail
