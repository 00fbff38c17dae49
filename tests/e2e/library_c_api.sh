#!/usr/bin/env bash
# The C interface from a C99 program (tests/e2e/library_c_api.c) built
# against the build tree's libdyr.so.0: failures and their statuses, the
# writer read back, seeking, eight handles in eight threads.
set -u
build=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)
command -v cc >/dev/null || { echo "SKIP: cc is missing (scripts/setup --tests installs gcc)"; exit 77; }
[ -e "$build/libdyr.so.0" ] || { echo "FAIL: $build holds no libdyr.so.0"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cc -std=c99 -Wall -Wextra -Werror -pedantic -I"$source/include" "$source/tests/e2e/library_c_api.c" \
  -o "$tmp/library_c_api" -L"$build" -ldyr -pthread || { echo "FAIL: the test does not build"; exit 1; }
LD_LIBRARY_PATH=$build "$tmp/library_c_api" "$build/demo/DEMO.DYR" "$tmp"
