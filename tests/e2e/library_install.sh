#!/usr/bin/env bash
# The library as a user gets it: its two install components (what libdyr0
# and libdyr-dev hold) into a prefix of their own; the examples built outside
# the tree with pkg-config and with find_package(dyr) (shared and static);
# their frames of the demo equal dyrtool export's PNG frames pixel for pixel;
# libdyr.so.0 has its SONAME and exports the API only.
set -u
build=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)
fail=0
bad() { echo "FAIL: $*"; fail=1; }
for tool in cmake pkg-config cc c++ nm readelf c++filt python3 convert sha1sum; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/setup --tests installs it)"; exit 77; }
done
[ -e "$build/libdyr.so.0" ] || { echo "FAIL: $build holds no libdyr.so.0"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
demo=$build/demo/DEMO.DYR

for component in runtime development; do
  cmake --install "$build" --prefix "$prefix" --component $component >>"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; bad "cmake --install --component $component"; exit 1; }
done
pc=$(find "$prefix" -name dyr.pc)
[ -n "$pc" ] || { bad "no dyr.pc installed"; exit 1; }
libdir=$(dirname "$(dirname "$pc")")
for f in "$libdir/libdyr.so.0" "$libdir/libdyr.so" "$libdir/libdyr.a" "$libdir/cmake/dyr/dyrConfig.cmake" \
  "$libdir/cmake/dyr/dyrConfigVersion.cmake" "$prefix/include/dyr/dyr.h" "$prefix/include/dyr/dyr.hpp" \
  "$prefix/include/dyr/export.hpp" "$prefix/include/dyr/output.hpp" "$prefix/share/doc/libdyr-dev/library.md" \
  "$prefix/share/doc/libdyr-dev/examples/CMakeLists.txt"; do
  [ -e "$f" ] || bad "not installed: ${f#"$prefix"/}"
done
# The runtime file carries the version, the SONAME link the ABI, the bare
# name is for linking.
version=$(sed -n 's/^project(dyrplayer VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
[ "$(readlink "$libdir/libdyr.so.0")" = "libdyr.so.$version" ] || bad "libdyr.so.0 -> $(readlink "$libdir/libdyr.so.0")"
[ "$(readlink "$libdir/libdyr.so")" = libdyr.so.0 ] || bad "libdyr.so -> $(readlink "$libdir/libdyr.so")"
soname=$(readelf -d "$libdir/libdyr.so.0" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = libdyr.so.0 ] || bad "SONAME: $soname"

# Only the API: the C functions dyr.h declares (each of them), and members
# of namespace dyr that the C++ headers name, with dyr::Error's type
# information (so that it is caught outside).
nm -D --defined-only "$libdir/libdyr.so.0" | awk '{print $NF}' | sort >"$tmp/symbols"
sed -n 's/^DYR_C_API [^(]*[ *]\(dyr_[a-z0-9_]*\)(.*/\1/p' "$source/include/dyr/dyr.h" | sort >"$tmp/declared"
[ -s "$tmp/declared" ] || bad "no function read from dyr.h"
grep '^dyr_' "$tmp/symbols" >"$tmp/c_symbols"
diff "$tmp/declared" "$tmp/c_symbols" >"$tmp/c_diff" ||
  bad "the C functions exported differ from dyr.h's (< declared only, > exported only): $(cat "$tmp/c_diff")"
cat "$source"/include/dyr/*.hpp >"$tmp/headers"
grep -v '^dyr_' "$tmp/symbols" | c++filt | while IFS= read -r symbol; do
  name=$(sed -E 's/^(typeinfo name for |typeinfo for |vtable for )?dyr::([A-Za-z_][A-Za-z0-9_]*).*/\2/' <<<"$symbol")
  if [ "$name" = "$symbol" ]; then
    echo "outside the API: $symbol"
  elif ! grep -qw -- "$name" "$tmp/headers"; then
    echo "not in the public headers: $symbol"
  fi
done >"$tmp/leaks"
[ -s "$tmp/leaks" ] && bad "libdyr.so.0 exports more than the API:
$(head -20 "$tmp/leaks")"
grep -q '^_ZTIN3dyr5ErrorE$' "$tmp/symbols" || bad "the type information of dyr::Error is not exported"

# The reference: dyrtool export's PNG frames of the demo.
"$build/dyrtool" export "$demo" -o "$tmp/export/%04d.png" >"$tmp/export.log" 2>&1 ||
  { cat "$tmp/export.log"; bad "dyrtool export"; exit 1; }

# Each frame's size and decoded pixels (8-bit RGB), one line a frame: the
# export writes indexed PNG files, the examples RGB ones.
decoded() {
  local f
  for f in "$1"/*.png; do
    printf '%s %s\n' "${f##*/}" "$(convert "$f" -depth 8 -print '%wx%h ' RGB:- | sha1sum | cut -c1-40)"
  done
}
decoded "$tmp/export" >"$tmp/export.frames"
[ "$(wc -l <"$tmp/export.frames")" -gt 1 ] || bad "dyrtool export wrote $(wc -l <"$tmp/export.frames") frames"
frames_equal() {  # label, folder
  decoded "$2" >"$2.frames"
  cmp -s "$tmp/export.frames" "$2.frames" ||
    bad "$1: frames differ from dyrtool export's: $(diff "$tmp/export.frames" "$2.frames" | head -4)"
}

# Built as a program outside the tree: with pkg-config,
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion dyr)" = "$version" ] || bad "pkg-config --modversion dyr: $(pkg-config --modversion dyr)"
examples=$prefix/share/doc/libdyr-dev/examples
mkdir -p "$tmp/pc"
for example in list_records frames_to_png; do
  # shellcheck disable=SC2046
  cc -std=c99 -Wall -Wextra -Werror "$examples/$example.c" -o "$tmp/pc/${example}_c" $(pkg-config --cflags --libs dyr) \
    2>"$tmp/cc.log" || bad "cc $example.c with pkg-config: $(cat "$tmp/cc.log")"
  # shellcheck disable=SC2046
  c++ -std=c++20 -Wall -Wextra -Werror "$examples/$example.cpp" -o "$tmp/pc/${example}_cpp" \
    $(pkg-config --cflags --libs dyr) 2>"$tmp/cc.log" || bad "c++ $example.cpp with pkg-config: $(cat "$tmp/cc.log")"
done
readelf -d "$tmp/pc/list_records_c" | grep -q 'NEEDED.*\[libdyr.so.0\]' || bad "the C example does not need libdyr.so.0"

# and with find_package(dyr), against the shared and the static library.
for kind in shared static; do
  static=OFF
  [ $kind = static ] && static=ON
  (cmake -S "$examples" -B "$tmp/cmake-$kind" -DCMAKE_PREFIX_PATH="$prefix" -DDYR_EXAMPLES_STATIC=$static &&
    cmake --build "$tmp/cmake-$kind" -j4) >"$tmp/cmake-$kind.log" 2>&1 ||
    { cat "$tmp/cmake-$kind.log"; bad "the examples with find_package(dyr), $kind"; }
done
if readelf -d "$tmp/cmake-static/frames_to_png_c" 2>/dev/null | grep -q 'libdyr.so'; then
  bad "the static example needs libdyr.so"
fi

export LD_LIBRARY_PATH=$libdir
for program in "$tmp"/pc/frames_to_png_c "$tmp"/pc/frames_to_png_cpp "$tmp"/cmake-shared/frames_to_png_c \
  "$tmp"/cmake-shared/frames_to_png_cpp "$tmp"/cmake-static/frames_to_png_c; do
  label=${program#"$tmp"/}
  out=$tmp/frames-${label//\//-}
  mkdir -p "$out"
  "$program" "$demo" "$out/%04d.png" >"$tmp/run.log" 2>&1 || { bad "$label: $(tail -3 "$tmp/run.log")"; continue; }
  frames_equal "$label" "$out"
done

# The record listings of the C and the C++ examples agree with each other
# and with dyrtool info --json on each record's offset, kind and times.
for program in "$tmp"/pc/list_records_c "$tmp"/pc/list_records_cpp; do
  "$program" "$demo" /S >"$program.out" 2>&1 || bad "${program##*/}: $(tail -3 "$program.out")"
done
normalise() { sed -E 's/^ +//; s/ +/ /g' "$1"; }
[ "$(normalise "$tmp/pc/list_records_c.out")" = "$(normalise "$tmp/pc/list_records_cpp.out")" ] ||
  bad "the C and C++ listings differ: $(diff <(normalise "$tmp/pc/list_records_c.out") <(normalise "$tmp/pc/list_records_cpp.out") | head -5)"
"$build/dyrtool" info --json "$demo" >"$tmp/info.json" 2>"$tmp/info.err" || bad "dyrtool info --json: $(cat "$tmp/info.err")"
python3 - "$tmp/info.json" "$tmp/pc/list_records_c.out" <<'PY' || bad "the C listing disagrees with dyrtool info --json"
import json, re, sys
info = json.load(open(sys.argv[1]))
listed = [l.split() for l in open(sys.argv[2]) if re.match(r"^\s*\d+\s+offset", l)]
want = [(str(r["index"]), str(r["offset"]), r["kind"], str(r["delay_ticks"])) for r in info["records"]]
got = [(l[0], l[2], l[3], l[5]) for l in listed]
if want != got:
    sys.exit("info: %s\nlisted: %s" % (want[:3], got[:3]))
PY

# A file that cannot be opened: status 1 and a message naming it.
"$tmp/pc/list_records_c" "$tmp/missing.DYR" >"$tmp/missing.out" 2>&1 && bad "a missing file listed"
grep -q "missing.DYR" "$tmp/missing.out" || bad "the message does not name the missing file: $(cat "$tmp/missing.out")"
exit $fail
