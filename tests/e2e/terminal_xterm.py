"""dyrload in a real xterm with sixels (xterm -ti vt340) under Xvfb: a
screenshot shows the picture's colours in its blocks, and q ends it.

Usage: terminal_xterm.py BUILD_DIR"""

import atexit
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import termtest as tt  # noqa: E402

tt.need("Xvfb", "xterm", "xdotool", "import", "convert")
build = os.path.abspath(sys.argv[1])
tmp = tempfile.mkdtemp(prefix="dyr-xterm-")
atexit.register(shutil.rmtree, tmp, True)
fail = tt.Failures()
grid = tt.make_fixture(build, tmp)
COLOURS = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255), (255, 0, 255),
           (136, 0, 0), (0, 136, 0), (0, 0, 136), (136, 136, 0), (0, 136, 136), (136, 0, 136),
           (255, 136, 51)]



def bounding_box(rgb, width, height, x0, y0, x1, y1, inside):
    """The smallest box (x, y, w, h) holding every pixel of [x0, x1) x [y0, y1)
    for which inside(pixel) holds, or None."""
    xs, ys = [], []
    for y in range(y0, y1):
        row = rgb[(y * width) * 3:(y * width + width) * 3]
        hits = [x for x in range(x0, x1) if inside(row[x * 3:x * 3 + 3])]
        if hits:
            xs += (hits[0], hits[-1])
            ys.append(y)
    if not xs:
        return None
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


SCREEN = (1920, 1080)
xvfb, display = tt.start_xvfb("%dx%dx24" % SCREEN)
env = dict(os.environ, DISPLAY=display)


def play_in_xterm(name, geometry):
    """dyrload in an xterm of geometry (no window manager: at 0,0), the form
    left to it; the output recorded through script(1). The screenshot shows
    the picture's colours, and where the picture stands it matches the dump."""
    rc_file = os.path.join(tmp, name + ".rc")
    dump = os.path.join(tmp, name + ".png")
    typescript = os.path.join(tmp, name + ".out")
    played = "%s --display=terminal --dump-screen=%s %s /P 2>%s" % (
        os.path.join(build, "dyrload"), dump, grid, os.path.join(tmp, name + ".err"))
    command = "script -q -e -c '%s' %s; echo $? > %s" % (played, typescript, rc_file)
    xterm_log = open(os.path.join(tmp, name + ".xterm.log"), "w")
    xterm = subprocess.Popen(["xterm", "-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 256",
                              *geometry, "-e", "sh", "-c", command],
                             env=env, stdout=xterm_log, stderr=subprocess.STDOUT)
    try:
        shot = os.path.join(tmp, "shot.rgb")
        found, data = [], b""
        deadline = time.time() + 10
        while time.time() < deadline:
            time.sleep(0.5)
            if subprocess.run(["import", "-window", "root", os.path.join(tmp, "shot.png")], env=env,
                              stderr=subprocess.DEVNULL).returncode != 0:
                continue
            subprocess.run(["convert", os.path.join(tmp, "shot.png"), "-depth", "8", "rgb:" + shot],
                           check=True)
            data = open(shot, "rb").read()
            counts = [0] * len(COLOURS)
            for i in range(0, len(data), 3 * 7):  # every 7th pixel is plenty
                p = data[i:i + 3]
                for k, c in enumerate(COLOURS):
                    if tt.distance(p, c) <= 16:
                        counts[k] += 1
                        break
            found = [c for c, n in zip(COLOURS, counts) if n >= 200]
            if len(found) == len(COLOURS):
                break
        if not fail.check(len(found) == len(COLOURS), "%s: the screenshot shows %d of the "
                          "picture's %d colours in blocks" % (name, len(found), len(COLOURS))):
            for log in (name + ".xterm.log", name + ".err"):
                path = os.path.join(tmp, log)
                print("%s: %s" % (log, open(path).read() if os.path.exists(path) else "(none)"))
            print("xterm %s" % ("running" if xterm.poll() is None else "ended: %s" % xterm.returncode))
        # The xterm's white inside, and in it the picture (its corners are not white).
        window = bounding_box(data, SCREEN[0], SCREEN[1], 0, 0, SCREEN[0], SCREEN[1],
                              lambda p: p == b"\xff\xff\xff")
        subprocess.run(["xdotool", "mousemove", "200", "150"], env=env, check=False)
        subprocess.run(["xdotool", "key", "q"], env=env, check=False)
        deadline = time.time() + 5
        while time.time() < deadline and not os.path.exists(rc_file):
            time.sleep(0.1)
        time.sleep(0.1)
        rc = open(rc_file).read().strip() if os.path.exists(rc_file) else None
        fail.check(rc == "1", "%s: q ends with status 1 (got %s)" % (name, rc))
        out = open(typescript, "rb").read() if os.path.exists(typescript) else b""
        fail.check(re.search(rb"\x1bP[0-9;]*q", out) is not None and b"\x1b[c" in out,
                   "%s: sixels, found by asking the terminal" % name)
        if window and os.path.exists(dump):
            wx, wy, ww, wh = window
            inside = bounding_box(data, SCREEN[0], SCREEN[1], wx + 2, wy + 2, wx + ww - 2,
                                  wy + wh - 2, lambda p: p != b"\xff\xff\xff")
            picture = None
            if inside:
                x, y, w, h = inside
                picture = tt.crop((SCREEN[0], SCREEN[1], data), x, y, w, h)
            share = tt.compare_scaled(picture, tt.read_png(dump)[2], 24) if picture else 0
            fail.check(share >= 0.97 and picture[0] <= 1000 and picture[1] <= 1000,
                       "%s: the picture (%s) matches the dump at %.1f%%, within 1000 x 1000" %
                       (name, inside and "%dx%d" % inside[2:], share * 100))
    finally:
        if xterm.poll() is None:
            xterm.terminate()
            xterm.wait()


try:
    play_in_xterm("80x25", ["-geometry", "80x25+0+0"])
    # 1804 x 904 pixels: larger than the 1000 x 1000 xterm takes in a sixel image.
    if shutil.which("fc-match"):
        play_in_xterm("200x50", ["-geometry", "200x50+0+0", "-fa", "Mono", "-fs", "9"])
finally:
    xvfb.terminate()
    xvfb.wait()
fail.exit()
