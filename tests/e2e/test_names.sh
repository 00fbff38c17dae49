#!/usr/bin/env bash
# Every test's name says its case in words: no dump of a parameter's bytes,
# no bare case number, and short enough for one line of ctest's report.
set -u
build=$(cd "$1" && pwd)
names=$(cd "$build" && ctest -N | sed -n 's/^ *Test *#[0-9]*: //p')
[ -n "$names" ] || { echo "FAIL: ctest lists no tests"; exit 1; }
fail=0
while IFS= read -r name; do
  case "$name" in
  *GetParam*|*-byte\ object*) echo "FAIL: a byte dump in a test's name: ${name:0:120}"; fail=1 ;;
  */[0-9]|*/[0-9][0-9]|*/[0-9][0-9][0-9]) echo "FAIL: a case named by its number: $name"; fail=1 ;;
  esac
  [ ${#name} -le 110 ] || { echo "FAIL: a name of ${#name} characters: $name"; fail=1; }
done <<<"$names"
[ $fail = 0 ] && echo "ok: $(wc -l <<<"$names") test names in words"
exit $fail
