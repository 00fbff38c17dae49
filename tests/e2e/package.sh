#!/usr/bin/env bash
# cpack -G DEB: the packages' fields, their dependencies (as dpkg-shlibdeps
# finds them) and their files; the programs in dyrplayer run once unpacked,
# and a program builds against libdyr-dev and runs on libdyr0 unpacked.
set -u
build=$(cd "$1" && pwd)
fail=0
bad() { echo "FAIL: $*"; fail=1; }
for tool in cpack dpkg-deb dpkg-shlibdeps file pkg-config cc readelf; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/setup --tests installs it)"; exit 77; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out") >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; bad "cpack -G DEB"; exit 1; }
debs=("$tmp"/out/dyrplayer_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || { bad "no single dyrplayer_*.deb: ${debs[*]}"; exit 1; }
deb=${debs[0]}
echo "package: ${deb##*/}"

dpkg-deb -I "$deb" >"$tmp/info" || bad "dpkg-deb -I"
sed -n '/^ [A-Z]/,$p' "$tmp/info"
field() { sed -n "s/^ $1: //p" "$tmp/info"; }
[ "$(field Package)" = dyrplayer ] || bad "Package: $(field Package)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || bad "Architecture: $(field Architecture)"
[ "$(field Section)" = video ] || bad "Section: $(field Section)"
depends=$(field Depends)
# What the programs link: the C and C++ runtimes, libpng, giflib,
# libimagequant and libchafa, each with the version dpkg-shlibdeps asks for;
# and SDL2, which the window loads itself and the package names.
for lib in "libc6 (>=" "libstdc++6 (>=" "libsdl2-2.0-0 (>=" "libpng16-16 (>=" "libgif7 (>=" "libimagequant0 (>=" \
  "libchafa0 (>="; do
  [[ $depends == *"$lib"* ]] || bad "Depends lacks $lib: $depends"
done
[[ $(field Recommends) == *ffmpeg* ]] || bad "Recommends lacks ffmpeg"

dpkg-deb -c "$deb" | awk '{print $6}' | sort >"$tmp/contents" || bad "dpkg-deb -c"
for f in ./usr/bin/dyrload ./usr/bin/dyrtool ./usr/share/man/man1/dyrload.1.gz \
  ./usr/share/man/man1/dyrtool.1.gz ./usr/share/bash-completion/completions/dyrload \
  ./usr/share/bash-completion/completions/dyrtool ./usr/share/applications/dyrload.desktop \
  ./usr/share/mime/packages/dyrplayer.xml ./usr/share/thumbnailers/dyrplayer.thumbnailer \
  ./usr/share/icons/hicolor/scalable/apps/dyrload.svg ./usr/share/doc/dyrplayer/copyright \
  ./usr/share/doc/dyrplayer/changelog.gz; do
  grep -qxF "$f" "$tmp/contents" || bad "the package lacks $f"
done
# Nothing from the build tree or the tests, and nothing outside /usr.
grep -vE '^\./(usr(/.*)?/?)?$' "$tmp/contents" && bad "files outside /usr"
grep -E 'test|bench|fuzz|\.a$' "$tmp/contents" && bad "build files in the package"

dpkg-deb -x "$deb" "$tmp/x" || bad "dpkg-deb -x"
file "$tmp/x/usr/bin/dyrload" | grep -q "stripped" && ! file "$tmp/x/usr/bin/dyrload" | grep -q "not stripped" ||
  bad "the programs are not stripped: $(file "$tmp/x/usr/bin/dyrload")"
"$tmp/x/usr/bin/dyrtool" info "$build/demo/DEMO.DYR" >/dev/null 2>&1 || bad "the packaged dyrtool cannot read the demo"
"$tmp/x/usr/bin/dyrload" --display=none --clock=virtual --console=off "$build/demo/DEMO.DYR" </dev/null ||
  bad "the packaged dyrload cannot play the demo"

# The library: libdyr0 holds libdyr.so.0 (and says so in its shlibs file),
# libdyr-dev what building against it takes.
version=$(field Version)
for name in libdyr0 libdyr-dev; do
  found=("$tmp"/out/${name}_*.deb)
  [ ${#found[@]} = 1 ] && [ -f "${found[0]}" ] || { bad "no single ${name}_*.deb: ${found[*]}"; continue; }
  dpkg-deb -I "${found[0]}" >"$tmp/$name.info" || bad "dpkg-deb -I $name"
  dpkg-deb -c "${found[0]}" | awk '{print $6}' | sort >"$tmp/$name.contents" || bad "dpkg-deb -c $name"
  dpkg-deb -x "${found[0]}" "$tmp/lib" || bad "dpkg-deb -x $name"
  grep -vE '^\./(usr(/.*)?/?)?$' "$tmp/$name.contents" && bad "$name: files outside /usr"
done
libfield() { sed -n "s/^ $2: //p" "$tmp/$1.info"; }
[ "$(libfield libdyr0 Section)" = libs ] || bad "libdyr0 Section: $(libfield libdyr0 Section)"
[ "$(libfield libdyr-dev Section)" = libdevel ] || bad "libdyr-dev Section: $(libfield libdyr-dev Section)"
for lib in "libc6 (>=" "libstdc++6 (>=" "libpng16-16 (>=" "libimagequant0 (>="; do
  [[ $(libfield libdyr0 Depends) == *"$lib"* ]] || bad "libdyr0's Depends lacks $lib: $(libfield libdyr0 Depends)"
done
[[ $(libfield libdyr0 Depends) == *sdl* ]] && bad "libdyr0 depends on SDL: $(libfield libdyr0 Depends)"
[ "$(libfield libdyr-dev Depends)" = "libdyr0 (= $version)" ] || bad "libdyr-dev Depends: $(libfield libdyr-dev Depends)"
[[ $depends == *libdyr* ]] && bad "dyrplayer depends on the library it holds: $depends"
dpkg-deb --ctrl-tarfile "$tmp"/out/libdyr0_*.deb | tar -xO ./shlibs 2>/dev/null | grep -qx "libdyr 0 libdyr0 (>= $version)" ||
  bad "libdyr0 has no shlibs entry for libdyr.so.0"
libdir=$(dirname "$(grep -m1 '/libdyr\.so\.0$' "$tmp/libdyr0.contents")")
for f in "$libdir/libdyr.so.0" "$libdir/libdyr.so.$version" ./usr/share/doc/libdyr0/copyright; do
  grep -qxF "$f" "$tmp/libdyr0.contents" || bad "libdyr0 lacks $f"
done
for f in ./usr/include/dyr/dyr.h ./usr/include/dyr/dyr.hpp "$libdir/libdyr.so" "$libdir/libdyr.a" \
  "$libdir/pkgconfig/dyr.pc" "$libdir/cmake/dyr/dyrConfig.cmake" ./usr/share/doc/libdyr-dev/copyright \
  ./usr/share/doc/libdyr-dev/library.md ./usr/share/doc/libdyr-dev/examples/list_records.c; do
  grep -qxF "$f" "$tmp/libdyr-dev.contents" || bad "libdyr-dev lacks $f"
done
grep -E 'include|\.a$|pkgconfig|cmake|libdyr\.so$' "$tmp/libdyr0.contents" && bad "development files in libdyr0"
lib=$tmp/lib/${libdir#./}
file -L "$lib/libdyr.so.0" | grep -q ", stripped" || bad "libdyr.so.0 is not stripped: $(file -L "$lib/libdyr.so.0")"
readelf -d "$lib/libdyr.so.0" | grep -q 'Library soname: \[libdyr.so.0\]' || bad "the packaged library's SONAME"
# Its dyr.pc names /usr, which the unpacked tree stands in for.
grep -qx 'prefix=/usr' "$lib/pkgconfig/dyr.pc" || bad "dyr.pc: $(grep prefix= "$lib/pkgconfig/dyr.pc")"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror "$tmp/lib/usr/share/doc/libdyr-dev/examples/list_records.c" -o "$tmp/list_records" \
  $(PKG_CONFIG_SYSROOT_DIR=$tmp/lib PKG_CONFIG_LIBDIR=$lib/pkgconfig pkg-config --cflags --libs dyr) 2>"$tmp/cc.log" ||
  bad "an example against the unpacked libdyr-dev: $(cat "$tmp/cc.log")"
LD_LIBRARY_PATH=$lib "$tmp/list_records" "$build/demo/DEMO.DYR" >"$tmp/records" 2>&1 || bad "the example on libdyr0: $(tail -3 "$tmp/records")"
grep -q "DYR06, 640x400" "$tmp/records" || bad "the example does not describe the demo: $(head -3 "$tmp/records")"
exit $fail
