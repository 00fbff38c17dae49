"""Serves the web page's folder on 127.0.0.1, with the headers a site that
hosts the page should send: the page's own Content-Security-Policy (read
from the meta tag of index.html, so the two never differ) with
frame-ancestors, which a meta tag cannot say, and
X-Content-Type-Options: nosniff, with the right types for .wasm and .js.

Usage: serve.py SITE_FOLDER [PORT]   (default 8098; 0 picks a free port)"""

import functools
import http.server
import os
import re
import sys

# Only the page's own site may frame it.
FRAME_ANCESTORS = "frame-ancestors 'self'"


def page_policy(site):
    """The policy of index.html's meta tag, with frame-ancestors added."""
    with open(os.path.join(site, "index.html"), encoding="utf-8") as f:
        html = f.read()
    meta = re.search(r'<meta\s+http-equiv="Content-Security-Policy"\s+content="([^"]*)"', html)
    if not meta:
        sys.exit("serve.py: index.html has no Content-Security-Policy meta tag")
    return meta.group(1).rstrip("; ") + "; " + FRAME_ANCESTORS


def make_handler(site):
    policy = page_policy(site)

    class Handler(http.server.SimpleHTTPRequestHandler):
        extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                          ".wasm": "application/wasm", ".js": "text/javascript"}

        def end_headers(self):
            self.send_header("Content-Security-Policy", policy)
            self.send_header("X-Content-Type-Options", "nosniff")
            super().end_headers()

    return functools.partial(Handler, directory=site)


def main():
    site = os.path.abspath(sys.argv[1])
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 8098
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), make_handler(site))
    print(f"dyrload web page: http://127.0.0.1:{server.server_address[1]}/  (Ctrl-C stops)",
          flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
