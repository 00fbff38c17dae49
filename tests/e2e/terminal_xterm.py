"""dyrload in a real xterm with sixels (xterm -ti vt340) under Xvfb: a
screenshot shows the picture's colours in its blocks, and q ends it.

Usage: terminal_xterm.py BUILD_DIR"""

import atexit
import os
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



xvfb, display = tt.start_xvfb()
env = dict(os.environ, DISPLAY=display)
rc_file = os.path.join(tmp, "rc")
xterm = None
try:
    # No window manager: the xterm stands at 0,0; with XTEST keys go where the pointer is.
    command = "%s --display=terminal --terminal-format=sixel %s /P; echo $? > %s" % (
        os.path.join(build, "dyrload"), grid, rc_file)
    xterm_log = open(os.path.join(tmp, "xterm.log"), "w")
    xterm = subprocess.Popen(["xterm", "-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 256",
                              "-geometry", "80x25+0+0", "-e", "sh", "-c",
                              command + " 2>" + os.path.join(tmp, "dyrload.err")],
                             env=env, stdout=xterm_log, stderr=subprocess.STDOUT)
    shot = os.path.join(tmp, "shot.rgb")
    found = []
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
    if not fail.check(len(found) == len(COLOURS), "xterm: the screenshot shows %d of the "
                      "picture's %d colours in blocks" % (len(found), len(COLOURS))):
        for log in ("xterm.log", "dyrload.err"):
            path = os.path.join(tmp, log)
            print("%s: %s" % (log, open(path).read() if os.path.exists(path) else "(none)"))
        print("xterm %s" % ("running" if xterm.poll() is None else "ended: %s" % xterm.returncode))
    subprocess.run(["xdotool", "mousemove", "200", "150"], env=env, check=False)
    subprocess.run(["xdotool", "key", "q"], env=env, check=False)
    deadline = time.time() + 5
    while time.time() < deadline and not os.path.exists(rc_file):
        time.sleep(0.1)
    time.sleep(0.1)
    rc = open(rc_file).read().strip() if os.path.exists(rc_file) else None
    fail.check(rc == "1", "xterm: q ends with status 1 (got %s)" % rc)
finally:
    for p in (xterm, xvfb):
        if p is not None and p.poll() is None:
            p.terminate()
            p.wait()
fail.exit()
