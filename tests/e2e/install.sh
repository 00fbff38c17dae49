#!/usr/bin/env bash
# cmake --install into a staging tree (DESTDIR), then everything installed is
# used from there: the library's files are in place, the programs on the demo, the man pages, the completion,
# the desktop entry, the thumbnailer command line and the MIME type.
set -u
build=$(cd "$1" && pwd)
fail=0
bad() { echo "FAIL: $*"; fail=1; }
for tool in cmake mandoc man desktop-file-validate update-mime-database xdg-mime mimetype file; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/setup --tests installs it)"; exit 77; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root=$tmp/root
usr=$root/usr
demo=$build/demo/DEMO.DYR

DESTDIR=$root cmake --install "$build" --prefix /usr >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log"; bad "cmake --install"; exit 1; }
for f in bin/dyrload bin/dyrtool share/man/man1/dyrload.1.gz share/man/man1/dyrtool.1.gz \
  share/bash-completion/completions/dyrload share/bash-completion/completions/dyrtool \
  share/applications/dyrload.desktop share/mime/packages/dyrplayer.xml \
  share/thumbnailers/dyrplayer.thumbnailer share/icons/hicolor/scalable/apps/dyrload.svg \
  share/doc/dyrplayer/copyright share/doc/dyrplayer/changelog.gz; do
  [ -s "$usr/$f" ] || bad "not installed: /usr/$f"
done
[ -x "$usr/bin/dyrload" ] && [ -x "$usr/bin/dyrtool" ] || bad "the programs are not executable"
# The library beside them (tests/e2e/library_install.sh builds against it).
pc=$(find "$usr" -name dyr.pc)
[ -n "$pc" ] || bad "not installed: dyr.pc"
libdir=$(dirname "$(dirname "${pc:-.}")")
for f in "$libdir/libdyr.so.0" "$libdir/libdyr.so" "$libdir/libdyr.a" "$libdir/cmake/dyr/dyrConfig.cmake" \
  "$usr/include/dyr/dyr.h" "$usr/include/dyr/dyr.hpp"; do
  [ -e "$f" ] || bad "not installed: ${f#"$root"}"
done
[ -n "$pc" ] && ! grep -qx 'prefix=/usr' "$pc" && bad "dyr.pc does not name the prefix /usr: $(grep prefix= "$pc")"
cp "$demo" "$tmp/demo.DYR"

# The desktop entry's command line, %f for the file, without a display: it
# plays the demo once in real time, so it runs while the rest is checked.
desktop=$usr/share/applications/dyrload.desktop
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
read -ra desktop_cmd <<<"${exec_line//%f/$tmp/demo.DYR}"
(cd "$tmp" && env -u DISPLAY -u WAYLAND_DISPLAY PATH="$usr/bin:$PATH" \
  timeout 20 "${desktop_cmd[@]}" </dev/null >"$tmp/desktop.out" 2>&1; echo $? >"$tmp/desktop.status") &
desktop_pid=$!

# The installed programs on the demo.
"$usr/bin/dyrload" --display=none --clock=virtual --console=raw --dump-screen="$tmp/end.png" \
  "$tmp/demo" </dev/null >/dev/null 2>"$tmp/err" || bad "installed dyrload on the demo: $(cat "$tmp/err")"
file "$tmp/end.png" | grep -q "PNG image data, 640 x 400" || bad "installed dyrload wrote no screen dump"
"$usr/bin/dyrtool" info "$tmp/demo.DYR" >"$tmp/info" 2>&1 || bad "installed dyrtool info: $(cat "$tmp/info")"
grep -q "DYR06, 640x400" "$tmp/info" || bad "dyrtool info does not describe the demo"

# Man pages: clean under both checkers, and every option --help names is there.
for page in dyrload dyrtool; do
  gz=$usr/share/man/man1/$page.1.gz
  lint=$(mandoc -T lint "$gz" 2>&1) || true
  [ -z "$lint" ] || bad "mandoc -T lint $page.1: $lint"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || bad "man --warnings $page.1: $warnings"
  mandoc -T ascii "$gz" | sed 's/.\x08//g' >"$tmp/$page.txt"
done
for opt in $("$usr/bin/dyrload" --help | grep -oE '^ +--[a-z-]+' | tr -d ' '); do
  grep -qF -- "$opt" "$tmp/dyrload.txt" || bad "dyrload.1 does not describe $opt"
done
for word in /P /S /F /R /C /X /Y "EXIT STATUS" "EXAMPLES" "KEYS" "FILES" F11 F12 Esc; do
  grep -qF -- "$word" "$tmp/dyrload.txt" || bad "dyrload.1 lacks $word"
done
subcommands=$("$usr/bin/dyrtool" --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$subcommands" ] || bad "no subcommands read from dyrtool --help"
for sub in $subcommands; do
  grep -qE "^ +dyrtool $sub" "$tmp/dyrtool.txt" || bad "dyrtool.1 has no section for $sub"
  for opt in $("$usr/bin/dyrtool" "$sub" --help | grep -oE '^ +-[-a-zA-Z,]+' | tr ',' '\n' | tr -d ' '); do
    grep -qF -- "$opt" "$tmp/dyrtool.txt" || bad "dyrtool.1 does not describe $sub $opt"
  done
done

desktop-file-validate "$desktop" >"$tmp/validate" 2>&1 || bad "desktop-file-validate: $(cat "$tmp/validate")"

# The thumbnailer entry's command line with its %i, %o and %s filled in.
thumbnailer=$usr/share/thumbnailers/dyrplayer.thumbnailer
grep -qx "MimeType=video/x-dyr;" "$thumbnailer" || bad "the thumbnailer is not for video/x-dyr"
exec_line=$(sed -n 's/^Exec=//p' "$thumbnailer")
exec_line=${exec_line//%i/$tmp/demo.DYR}
exec_line=${exec_line//%o/$tmp/thumb.png}
read -ra thumb_cmd <<<"${exec_line//%s/128}"
PATH="$usr/bin:$PATH" "${thumb_cmd[@]}" >"$tmp/thumb.log" 2>&1 || bad "the thumbnailer command failed: $(cat "$tmp/thumb.log")"
file "$tmp/thumb.png" | grep -q "PNG image data, 128 x 80" || bad "thumbnail: $(file "$tmp/thumb.png")"

# The MIME package, compiled in the staging tree only: DYR files are known by
# name in any case (whatever they hold), and by their first bytes without a name.
update-mime-database "$usr/share/mime" >/dev/null 2>&1 || bad "update-mime-database failed"
cp "$demo" "$tmp/no_extension"
printf 'DYR05' >"$tmp/version5"
echo "not an animation" | tee "$tmp/named.DYR" "$tmp/named.dyr" >"$tmp/text.txt"
for f in named.DYR:video/x-dyr named.dyr:video/x-dyr no_extension:video/x-dyr version5:video/x-dyr \
  text.txt:text/plain; do
  type=$(env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION XDG_DATA_HOME="$tmp/home" \
    XDG_DATA_DIRS="$usr/share:/usr/share" xdg-mime query filetype "$tmp/${f%%:*}" 2>&1)
  [ "$type" = "${f#*:}" ] || bad "xdg-mime query filetype ${f%%:*}: $type, expected ${f#*:}"
done

# Bash completion from the installed script, driving the installed programs.
cat >"$tmp/complete.sh" <<'SCRIPT'
source "$1/share/bash-completion/completions/dyrload"
cd "$2"
complete_words() {  # the words as bash splits them, "=" on its own; the last is completed
  COMP_WORDS=("$@")
  COMP_WORDS[0]=$BIN/$1
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  "_$1"
  printf '%s\n' "${COMPREPLY[*]}"
}
BIN=$1/bin
complete_words dyrload ""
complete_words dyrload --di
complete_words dyrload --display = ""
complete_words dyrload demo.DYR /r
complete_words dyrtool th
complete_words dyrtool thumbnail --s
complete_words dyrtool export demo.DYR --aspect ""
complete_words dyrtool thumbnail demo.DYR ""
SCRIPT
mkdir -p "$tmp/files/folder"
touch "$tmp/files/a.DYR" "$tmp/files/b.dyr" "$tmp/files/c.png" "$tmp/files/d.txt"
bash "$tmp/complete.sh" "$usr" "$tmp/files" >"$tmp/completions" 2>&1
expected="a.DYR b.dyr folder
--display=
window terminal none
/R
thumbnail
--size
square 4:3
c.png folder"
# The file lists come in the order the file system gives; compare them sorted.
sorted() { while read -r line; do tr ' ' '\n' <<<"$line" | sort | tr '\n' ' '; echo; done; }
[ "$(sorted <"$tmp/completions")" = "$(sorted <<<"$expected")" ] ||
  bad "completions differ:$(diff <(sorted <<<"$expected") <(sorted <"$tmp/completions"))"

wait $desktop_pid
[ "$(cat "$tmp/desktop.status")" = 0 ] || bad "the desktop entry's command: status $(cat "$tmp/desktop.status"): $(cat "$tmp/desktop.out")"
exit $fail
