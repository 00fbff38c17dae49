#!/usr/bin/env bash
# cpack -G DEB: the package's fields, its dependencies (as dpkg-shlibdeps
# finds them) and its files; the programs in it run once unpacked.
set -u
build=$(cd "$1" && pwd)
fail=0
bad() { echo "FAIL: $*"; fail=1; }
for tool in cpack dpkg-deb dpkg-shlibdeps file; do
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
exit $fail
