#!/bin/bash
# dyrtool info over 64 full-screen files: -j 8 against -j 1, side by side (medians of
# three runs each), and the ratio. A bench, never a test.
#   bash bench/bench_info_jobs.sh [BUILD_DIR] [JOBS]
set -euo pipefail
build=${1:-build}
jobs=${2:-8}
dyrtool=$build/dyrtool
[[ -x $dyrtool ]] || { echo "build $build first (dyrtool)" >&2; exit 2; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Full-screen files where every plane byte changes in every frame, so that
# each report decodes about 5 MB (the demo alone is too small to measure).
python3 - "$dir/BIG.DYR" <<'PY'
import struct, sys
frames = 30
out = bytearray(b"DYR06" + bytes(4 + 88) + struct.pack("<hHB", 640, 400, frames))
out += struct.pack("<HB", 4, 0) + struct.pack("<4H", 0, 0, 639, 399)
out += bytes(i * 7 & 0xFF for i in range(4 * 32000)) + bytes(2) + bytes(range(48))
for f in range(1, frames):
    run = bytearray([0x0F, 0x00, f, f, f, f])
    run += bytes([0x1F, f, f ^ 0x55, f ^ 0xAA, f ^ 0xFF]) * 31999
    out += struct.pack("<HB", 4, 0) + run + bytes([0, 0])
out += struct.pack("<HB", 4, 0) + bytes([0, 0])
open(sys.argv[1], "wb").write(out)
PY
for i in $(seq -w 1 64); do cp "$dir/BIG.DYR" "$dir/F$i.DYR"; done
rm "$dir/BIG.DYR"
run() {  # run J: seconds for one info over every file
  local start end
  start=$(date +%s.%N)
  "$dyrtool" info -j "$1" "$dir"/*.DYR > "$dir/out.$1" 2>&1 || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
one=() many=()
for _ in 1 2 3; do one+=("$(run 1)"); many+=("$(run "$jobs")"); done
cmp -s "$dir/out.1" "$dir/out.$jobs" || { echo "the outputs differ" >&2; exit 1; }
t1=$(median "${one[@]}")
tn=$(median "${many[@]}")
printf 'dyrtool info, 64 files: -j 1 %.3f s, -j %s %.3f s, %.2fx faster (%s cores)\n' \
  "$t1" "$jobs" "$tn" "$(echo "$t1 / $tn" | bc -l)" "$(nproc)"
