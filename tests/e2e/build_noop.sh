#!/usr/bin/env bash
# A build with nothing changed changes nothing: configuring again (as
# scripts/build does each time) rewrites no file a target is built from, so
# the next build compiles and links nothing, and a program the tests are
# running is never replaced under them.
set -u
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
configure() { cmake -S "$source_dir" -B "$tmp/b" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$tmp/configure.log" 2>&1 ||
  { echo "FAIL: configure: $(tail -5 "$tmp/configure.log")"; exit 1; }; }
configure
# The smallest floors (every library is built from the same generated
# placeholder source as these).
cmake --build "$tmp/b" --target dyr_state dyr_pc98 -j2 >"$tmp/build.log" 2>&1 ||
  { echo "FAIL: build: $(tail -5 "$tmp/build.log")"; exit 1; }
before=$(stat -c %Y.%y "$tmp/b/libdyr_state.a" "$tmp/b/libdyr_pc98.a")
sleep 1  # so that a rewrite would show in the times
configure
cmake --build "$tmp/b" --target dyr_state dyr_pc98 -j2 >"$tmp/build.log" 2>&1 ||
  { echo "FAIL: second build: $(tail -5 "$tmp/build.log")"; exit 1; }
after=$(stat -c %Y.%y "$tmp/b/libdyr_state.a" "$tmp/b/libdyr_pc98.a")
if grep -qE "Building|Linking" "$tmp/build.log" || [ "$before" != "$after" ]; then
  echo "FAIL: the build after a configure with nothing changed did work again:"
  cat "$tmp/build.log"
  exit 1
fi
echo "ok: nothing rebuilt after a second configure"
