#!/usr/bin/env bash
# The test programs keep their scratch files under TMPDIR and leave nothing
# there when they end, the processes they start included (the player's runs
# in tests_player, the stream fixtures in tests_anim, dyrtool's outputs).
set -u
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
for program in tests_player tests_anim tests_dyrtool; do
  mkdir "$tmp/$program"
  filter='*'
  # dyrtool's suite in part: the commands that write files and folders, and
  # the video export's folder of frames.
  [ "$program" = tests_dyrtool ] && filter='*Edit*:*Repair*:*Gif*:*RoundTrip*:*VideoExport*'
  if ! TMPDIR=$tmp/$program "$build/$program" --gtest_brief=1 --gtest_filter="$filter" >"$tmp/$program.log" 2>&1; then
    echo "FAIL: $program failed: $(tail -20 "$tmp/$program.log")"
    fail=1
    continue
  fi
  left=$(ls -A "$tmp/$program")
  if [ -n "$left" ]; then
    echo "FAIL: $program left in TMPDIR: $left"
    fail=1
  else
    echo "ok: $program leaves TMPDIR as it found it"
  fi
done
exit $fail
