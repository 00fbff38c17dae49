#!/usr/bin/env bash
# The web page's server (scripts/web runs src/web/serve.py) sends the page's
# Content-Security-Policy as a header, with frame-ancestors, and nosniff, on
# every file it serves.
set -u
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../../src/web" && pwd)
tmp=$(mktemp -d)
trap 'kill $server 2>/dev/null; rm -rf "$tmp"' EXIT
cp "$src/index.html" "$src/style.css" "$tmp/"
printf '\0asm\1\0\0\0' >"$tmp/dyrload.wasm"
python3 -B "$src/serve.py" "$tmp" 0 >"$tmp/said" 2>&1 &
server=$!
origin=
for _ in $(seq 200); do
  origin=$(grep -oE 'http://127\.0\.0\.1:[0-9]+' "$tmp/said") && break
  sleep 0.05
done
[ -n "$origin" ] || { echo "FAIL: serve.py gave no address: $(cat "$tmp/said")"; exit 1; }
exec python3 -B - "$origin" "$src/index.html" <<'PY'
import re, sys, urllib.request
origin, page = sys.argv[1], sys.argv[2]
meta = re.search(r'http-equiv="Content-Security-Policy"\s+content="([^"]*)"', open(page).read()).group(1)
failed = 0
for name, kind in (("index.html", "text/html"), ("style.css", "text/css"),
                   ("dyrload.wasm", "application/wasm")):
    h = urllib.request.urlopen(f"{origin}/{name}").headers
    policy = h.get("Content-Security-Policy", "")
    checks = ((policy.startswith(meta.rstrip("; ")), "the meta tag's policy"),
              ("frame-ancestors 'self'" in policy, "frame-ancestors 'self'"),
              (h.get("X-Content-Type-Options") == "nosniff", "nosniff"),
              (h.get("Content-Type", "").startswith(kind), "Content-Type " + kind))
    for ok, what in checks:
        print(f"ok: {name}: {what}" if ok else f"FAIL: {name}: {what} (got {dict(h)})")
        failed |= not ok
sys.exit(1 if failed else 0)
PY
