#!/usr/bin/env python3
"""The web page in headless Chromium, against the native dyrload.

page_tests.py CASE NATIVE_BUILD SITE, CASE one of:
  records  the demo and a fixture for each record type (both machines), on the
           virtual clock: the canvas equals dyrload's --dump-screen picture pixel
           for pixel, and the exit status is dyrload's
  keys     keys typed into the page quit (status 1) and step /P
  errors   a damaged file, a file that is not a DYR file and a cut header show
           the player's message and a line in English on the page
  clock    on the real clock a 3-second file ends within 2 % of 3 seconds
  offline  the page asks for nothing but its own files
  presentation  a dropped file plays; whole multiples of the picture, 4:3; F11
Exits 77 (skipped) when Chromium or the built page is missing.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


def read_png_rgb(path):
    """The pixels of an 8-bit RGB PNG without interlacing (what --dump-screen writes)."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], "big")
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height = int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big")
            assert body[8] == 8 and body[9] == 2 and body[12] == 0, "8-bit RGB, not interlaced"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3
    out = bytearray(stride * height)
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - 3] if x >= 3 else 0
            up = previous[x]
            up_left = previous[x - 3] if x >= 3 else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else up_left)
                line[x] = (line[x] + predictor) & 255
        out[y * stride:(y + 1) * stride] = line
        previous = line
    return width, height, bytes(out)


def console_text(raw):
    """Console bytes (Shift-JIS, escape sequences) as the page shows them."""
    text = raw.decode("shift_jis", errors="replace")
    return re.sub(r"\x1b\[[>?]?[0-9;]*[A-Za-z]", "", text).replace("\r", "")


class Harness:
    def __init__(self, native_build, site):
        self.native = native_build
        self.dyrload = os.path.join(native_build, "dyrload")
        self.work = tempfile.mkdtemp(prefix="dyr-web-test-")
        # The served folder: the page's files and the fixtures.
        self.served = os.path.join(self.work, "site")
        os.mkdir(self.served)
        site = os.path.abspath(site)
        for name in os.listdir(site):
            os.symlink(os.path.join(site, name), os.path.join(self.served, name))
        self.fixtures = os.path.join(self.served, "fixtures")
        os.mkdir(self.fixtures)
        subprocess.run([os.path.join(native_build, "make_web_fixtures"), self.fixtures], check=True)
        self.server = cdp.Server(self.served)
        self.browser = cdp.Browser(cdp.find_chromium())
        self.page = self.browser.page()

    def close(self):
        self.browser.close()
        self.server.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def file_path(self, name):
        return os.path.join(self.served, name)

    def native_run(self, name, args, clock="virtual", keys=None, console="raw"):
        """dyrload on the file: status, screen picture, console bytes, warnings."""
        screen = os.path.join(self.work, "screen.png")
        dyrload = os.path.abspath(self.dyrload)
        command = [dyrload, "--display=none", f"--clock={clock}", f"--console={console}",
                   f"--dump-screen={screen}"]
        if keys:
            command.append(f"--keys={keys}")
        # Run in the file's folder, so that the player names it as the page does.
        folder, base = os.path.split(self.file_path(name))
        result = subprocess.run(command + [os.path.splitext(base)[0]] + args, cwd=folder,
                                capture_output=True, timeout=30, stdin=subprocess.DEVNULL)
        return result.returncode, read_png_rgb(screen), result.stdout, result.stderr.decode()

    def open_page(self, name, args, clock="virtual"):
        query = {"src": name, "args": " ".join(args)}
        if clock:
            query["clock"] = clock
        self.page.navigate(f"{self.server.origin}/index.html?{urllib.parse.urlencode(query)}")

    def page_status(self, timeout=20):
        return self.page.wait_for(
            "window.dyrloadStatus === undefined ? null : [window.dyrloadStatus]", timeout)[0]

    def page_record(self):
        return self.page.evaluate("window.dyrloadRecord || 0")


def compare_pictures(label, page_picture, native_picture):
    pw, ph, page_rgb = page_picture
    nw, nh, native_rgb = native_picture
    if (pw, ph) != (nw, nh):
        fail(f"{label}: canvas is {pw}x{ph}, the dump {nw}x{nh}")
    if page_rgb != native_rgb:
        differing = [i // 3 for i in range(0, len(page_rgb), 3)
                     if page_rgb[i:i + 3] != native_rgb[i:i + 3]]
        first = differing[0]
        fail(f"{label}: {len(differing)} pixels differ from dyrload's picture, the first at "
             f"x={first % pw} y={first // pw}: page {page_rgb[first * 3:first * 3 + 3].hex()}, "
             f"dyrload {native_rgb[first * 3:first * 3 + 3].hex()}")


def case_records(h):
    # (file, DOS options, host options given to both)
    cases = [
        ("DEMO.DYR", [], []),
        ("fixtures/FULL.DYR", ["/X80", "/Y40"], []),
        ("fixtures/DELTA.DYR", [], []),
        ("fixtures/DELTA.DYR", ["/X200"], ["--machine=hires"]),
        ("fixtures/TEXT.DYR", ["/X16", "/Y32"], []),
        ("fixtures/TEXT.DYR", [], ["--machine=hires"]),
        ("fixtures/PAUSE.DYR", [], ["--keys=0:x,0:x,0:x"]),  # two go to the key points before it
        ("fixtures/NOPAYLOAD.DYR", ["/C"], []),
        ("fixtures/STEPS.DYR", ["/S", "/F2"], ["--ems-pages=0", "--far-memory=0"]),
    ]
    for name, dos_args, host_args in cases:
        label = f"{name} {' '.join(host_args + dos_args)}"
        print(f"{label}: ...", flush=True)
        status, picture, _, _ = h.native_run(name, host_args + dos_args)
        h.open_page(name, host_args + dos_args)
        page_status = h.page_status()
        if page_status != status:
            fail(f"{label}: the page ended with status {page_status}, dyrload with {status}")
        compare_pictures(label, h.page.canvas_rgb(), picture)
        print(f"ok: {label}: status {status}, picture identical")


def case_keys(h):
    # q and Esc quit the looping demo, as in the player; on the virtual clock
    # too, where the player never waits but gives the page its turns.
    for key, clock in (("q", None), ("Escape", None), ("Q", "virtual")):
        h.open_page("DEMO.DYR", ["/R"], clock=clock)
        h.page.wait_for("(window.dyrloadRecord || 0) >= 3", timeout=20)
        h.page.type_key(key)
        status = h.page_status(timeout=5)
        if status != 1:
            fail(f"{key} typed into the page ({clock or 'real'} clock): status {status}, expected 1")
        print(f"ok: {key} quits the demo with status 1 ({clock or 'real'} clock)")

    # /P: each frame waits for a key typed into the page. (dyrload's scripted
    # keys are all there at the start: the first is taken before the pass.)
    h.open_page("fixtures/STEPS.DYR", ["/P"])
    for record in (1, 2, 3):
        h.page.wait_for(f"window.dyrloadRecord === {record}", timeout=10)
        time.sleep(0.2)
        if h.page.evaluate("window.dyrloadStatus") is not None or h.page_record() != record:
            fail(f"/P: record {record + 1} was shown without a key")
        h.page.type_key(" ")
    status = h.page_status(timeout=10)
    native_status, picture, _, _ = h.native_run("fixtures/STEPS.DYR", ["/P"],
                                                keys="0:x,0:x,0:x,0:x")
    if status != native_status:
        fail(f"/P: status {status}, dyrload {native_status}")
    compare_pictures("/P stepped", h.page.canvas_rgb(), picture)
    print("ok: /P steps one frame per key typed, and ends as dyrload does")


def case_errors(h):
    cases = [
        ("fixtures/DAMAGED.DYR", "damaged or cut short"),
        ("fixtures/NOTDYR.DYR", "not a DYR file"),
        ("fixtures/SHORT.DYR", "header is cut short"),
        ("fixtures/MISSING.DYR", "could not be loaded"),
    ]
    for name, english in cases:
        h.open_page(name, [])
        if name.endswith("MISSING.DYR"):
            h.page.wait_for("window.dyrloadMessages !== undefined", timeout=10)
        else:
            # The file's own bytes in the version message are shown as escapes,
            # as on a terminal (--console=terminal).
            terminal = name.endswith("NOTDYR.DYR")
            status, picture, stdout, stderr = h.native_run(
                name, [], console="terminal" if terminal else "raw")
            page_status = h.page_status()
            if page_status != status:
                fail(f"{name}: status {page_status}, dyrload {status}")
            compare_pictures(name, h.page.canvas_rgb(), picture)
        shown = h.page.evaluate("""(() => {
            const m = document.getElementById('messages');
            return [m.hidden, document.getElementById('console').textContent,
                    document.getElementById('explanation').textContent];
        })()""")
        hidden, console_shown, explanation = shown
        if hidden:
            fail(f"{name}: no message is shown on the page")
        if english not in explanation:
            fail(f"{name}: the explanation '{explanation}' does not say '{english}'")
        if not name.endswith("MISSING.DYR"):
            native = stdout.decode() if terminal else console_text(stdout)
            if terminal and "[\\x89PNG\\x0D]" not in console_shown:
                fail(f"{name}: the page shows '{console_shown}', not the file's bytes as escapes")
            for part in (native.strip(), stderr.strip()):
                if part and part not in console_shown:
                    fail(f"{name}: the page shows '{console_shown}', not the player's '{part}'")
        print(f"ok: {name}: '{console_shown.strip()}' / '{explanation}'")

    # A host option the page has no use for is a usage error, as dyrload's
    # unknown options are; a file of another site is refused before any request.
    h.open_page("DEMO.DYR", ["--trace=run.trace"])
    if h.page_status() != 2:
        fail("--trace in the page: not a usage error")
    shown = h.page.evaluate("document.getElementById('messages').textContent")
    if "--trace has no use in the page" not in shown or "not understood" not in shown:
        fail(f"--trace in the page: the page shows '{shown}'")
    h.page.navigate(f"{h.server.origin}/index.html?src=http://192.0.2.1/ANIM.DYR")
    shown = h.page.wait_for("window.dyrloadMessages && window.dyrloadMessages.explanation")
    asked = [e["params"]["request"]["url"] for e in h.page.events
             if e["method"] == "Network.requestWillBeSent"]
    if "another site" not in shown or any(u.startswith("http://192.0.2.1") for u in asked):
        fail(f"a file of another site: '{shown}', requests {asked}")
    print(f"ok: a usage error and a file of another site: '{shown}'")


def case_clock(h):
    # 30 records of 100 ms: 3 seconds from the first frame to the end.
    ideal_ms = 3000
    h.open_page("fixtures/THREESEC.DYR", [], clock=None)
    status = h.page_status(timeout=15)
    timing = h.page.evaluate("window.dyrloadTiming")
    elapsed = timing["finished"] - timing["started"]
    print(f"real clock: {elapsed:.1f} ms for an ideal {ideal_ms} ms")
    if status != 0:
        fail(f"the 3-second file ended with status {status}")
    if abs(elapsed - ideal_ms) > ideal_ms * 0.02:
        fail(f"the 3-second file took {elapsed:.1f} ms, more than 2 % off {ideal_ms} ms")
    print("ok: the real clock keeps time within 2 %")


def case_offline(h):
    h.open_page("DEMO.DYR", [])
    h.page_status()
    # A second file after the first: nothing more is fetched for the program.
    h.page.evaluate("document.getElementById('play').click()")
    h.page.wait_for("window.dyrloadStatus === 0", timeout=10)
    urls = [e["params"]["request"]["url"] for e in h.page.events
            if e["method"] == "Network.requestWillBeSent"]
    foreign = [u for u in urls if not u.startswith(h.server.origin + "/")]
    if foreign:
        fail(f"the page asked for {foreign}")
    wasm = [u for u in urls if u.endswith(".wasm")]
    if len(wasm) != 1:
        fail(f"the program was fetched {len(wasm)} times for two playbacks")
    print(f"ok: {len(urls)} requests, all to the page's own site: "
          f"{sorted(set(u.rsplit('/', 1)[1].split('?')[0] for u in urls))}")


def case_presentation(h):
    # A file dropped on the page plays in place of the demo.
    h.open_page("DEMO.DYR", ["/R"])
    h.page.wait_for("window.dyrloadRecord >= 1")
    h.page.evaluate("""(async () => {
        const bytes = await (await fetch('fixtures/DELTA.DYR')).arrayBuffer();
        const files = new DataTransfer();
        files.items.add(new File([bytes], 'dropped.dyr'));
        document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: files, bubbles: true}));
    })()""", await_promise=True)
    status = h.page_status()
    native_status, picture, _, _ = h.native_run("fixtures/DELTA.DYR", ["/R"])
    line = h.page.evaluate("document.getElementById('status').textContent")
    # The dropped file keeps the options in the field (/R), and DELTA.DYR has no loop-back
    # record, so it ends after its first pass as dyrload does.
    if status != native_status or not line.startswith("dropped.dyr"):
        fail(f"dropped file: status {status} (dyrload {native_status}), status line '{line}'")
    compare_pictures("dropped file", h.page.canvas_rgb(), picture)
    print(f"ok: a dropped file plays: '{line}'")

    def shown_size():
        return h.page.evaluate("""[parseFloat(getComputedStyle(screen_ = document.getElementById('screen')).width),
                                   parseFloat(getComputedStyle(screen_).height)]""")
    width, height = shown_size()
    if width % 640 != 0 or height * 640 != width * 400:
        fail(f"square pixels: the picture is shown {width} x {height}, not a whole multiple of 640 x 400")
    h.page.evaluate("document.getElementById('aspect').click()")
    width, height = shown_size()
    if width % 640 != 0 or height * 640 != width * 480:
        fail(f"4:3: the picture is shown {width} x {height}, not a whole multiple of 640 x 480")
    print(f"ok: 4:3 shows the picture {width:.0f} x {height:.0f}")

    h.page.type_key("F11")
    h.page.wait_for("document.fullscreenElement !== null", timeout=5)
    h.page.type_key("F11")
    h.page.wait_for("document.fullscreenElement === null", timeout=5)
    print("ok: F11 enters and leaves full screen")

    h.open_page("fixtures/FULL.DYR", ["--aspect=4:3"])
    h.page_status()
    if not h.page.evaluate("document.getElementById('aspect').checked"):
        fail("--aspect=4:3 in the options does not set the page's 4:3")
    print("ok: --aspect=4:3 sets the page's 4:3")


CASES = {"records": case_records, "presentation": case_presentation, "keys": case_keys, "errors": case_errors,
         "clock": case_clock, "offline": case_offline}


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in CASES:
        print(__doc__)
        return 2
    case, native, site = sys.argv[1:]
    if cdp.find_chromium() is None:
        print("skipped: chromium is not installed (scripts/setup --tests installs it)")
        return cdp.SKIP
    if not os.path.exists(os.path.join(site, "dyrload.wasm")):
        print(f"skipped: the page is not built in {site} (emscripten missing?)")
        return cdp.SKIP
    h = Harness(native, site)
    try:
        CASES[case](h)
    finally:
        h.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
