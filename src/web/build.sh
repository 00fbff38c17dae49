#!/usr/bin/env bash
# Builds the web page with emscripten: build.sh NATIVE_BUILD OUT. The native
# build gives the console font table and the demo; the page ends up in
# OUT/site. Exits 77 when emscripten or the acorn module its optimiser needs
# is missing (scripts/setup --web installs both).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
native="$(cd "$1" && pwd)"
out="$2"
for tool in emcmake em++; do
  command -v "$tool" >/dev/null || { echo "build.sh: $tool not found (scripts/setup --web)" >&2; exit 77; }
done
# em++'s optimiser runs under node and needs Debian's acorn module, which the
# node on the path may not look for.
if [ -z "${NODE_PATH:-}" ]; then
  acorn="$(dpkg -L node-acorn 2>/dev/null | grep -m1 '/acorn$' || true)"
  [ -n "$acorn" ] || { echo "build.sh: node-acorn is not installed (scripts/setup --web)" >&2; exit 77; }
  export NODE_PATH="$(dirname "$acorn")"
fi
cmake --build "$native" --target dyr_font demo >/dev/null
emcmake cmake -S "$here" -B "$out" -DCMAKE_BUILD_TYPE=Release -DDYR_NATIVE_BUILD="$native" >/dev/null
cmake --build "$out" -j"$(nproc)"
