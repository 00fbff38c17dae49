"""dyrload --display=terminal with sixels and with kitty images, on a
pseudo-terminal: the bytes are captured, the one image found is decoded and
compared, scaled, with the picture dyrload dumps; the terminal is given back.

Usage: terminal_pty.py BUILD_DIR images|forms"""

import fcntl
import atexit
import os
import pty
import re
import select
import shutil
import struct
import sys
import tempfile
import termios
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import termtest as tt  # noqa: E402

build = os.path.abspath(sys.argv[1])
group = sys.argv[2]
dyrload = os.path.join(build, "dyrload")
tmp = tempfile.mkdtemp(prefix="dyr-pty-")
atexit.register(shutil.rmtree, tmp, True)
fail = tt.Failures()
TOLERANCE = 24


def run(args, cells=(80, 25), cell_pixels=(10, 20), env=None, stdin_null=False, answers=None):
    """Runs dyrload on a pty of cells; once an image is complete sends q.
    answers: what the terminal replies to the device attributes query (the
    last of dyrload's queries), else it answers nothing. Returns (status,
    bytes written)."""
    pid, master = pty.fork()
    if pid == 0:
        if stdin_null:
            os.dup2(os.open(os.devnull, os.O_RDONLY), 0)
        os.execve(dyrload, [dyrload, *args], env or dict(os.environ, TERM="xterm-256color"))
    cols, rows = cells
    fcntl.ioctl(master, termios.TIOCSWINSZ,
                struct.pack("HHHH", rows, cols, cols * cell_pixels[0], rows * cell_pixels[1]))
    out = bytearray()
    sent = False
    answered = answers is None
    last_output = time.time()
    deadline = time.time() + 15
    while time.time() < deadline:
        r, _, _ = select.select([master], [], [], 0.05)
        if r:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
            last_output = time.time()
            if not answered and b"\x1b[c" in out:
                os.write(master, answers)
                answered = True
        # The picture stands (frame by frame, waiting for a key) once an image
        # has been drawn and nothing more comes.
        if not sent and b"\x1b[?1049h" in out and time.time() - last_output > 0.4:
            os.write(master, b"q")
            sent = True
    if time.time() >= deadline:
        os.kill(pid, 9)  # a test that hangs fails instead
    _, status = os.waitpid(pid, 0)
    os.close(master)
    return os.waitstatus_to_exitcode(status), bytes(out)


grid = tt.make_fixture(build, tmp)
if group == "images":
    for form, decode in (("sixel", tt.decode_sixel), ("kitty", tt.decode_kitty)):
        dump = os.path.join(tmp, form + ".png")
        # 64 x 20 cells of 10 x 20 pixels: the picture at 640 x 400.
        status, out = run(["--display=terminal", "--terminal-format=" + form, "--terminal-size=64x20",
                           "--dump-screen=" + dump, grid, "/P"])
        fail.check(status == 1, "%s: q ends with status 1 (got %s)" % (form, status))
        try:
            image = decode(out)
        except (AssertionError, ValueError, KeyError) as e:
            fail.check(False, "%s: an image is found and decoded (%s)" % (form, e))
            continue
        w, h, _ = image
        # Sixels come in bands of six lines: 400 lines are 66 whole bands.
        fail.check(w == 640 and 400 - h < 6, "%s: the image is 640 x 400 (got %d x %d)" % (form, w, h))
        share = tt.compare_scaled(image, tt.read_png(dump)[2], TOLERANCE)
        fail.check(share >= 0.98, "%s: %.1f%% of the image matches the dump" % (form, share * 100))
        # Taken and given back: alternate screen on, later off, cursor shown.
        on, off = out.find(b"\x1b[?1049h"), out.rfind(b"\x1b[?1049l")
        fail.check(0 <= on < off and out.rfind(b"\x1b[?25h") > on,
                   "%s: the alternate screen is taken and left, the cursor shown" % form)

    # Fitted to a terminal of 10 x 20 pixel cells, the demo in sixels keeps its
    # shape (and leaves the last row free, so the image never scrolls the screen).
    dump = os.path.join(tmp, "demo.png")
    status, out = run(["--display=terminal", "--terminal-format=sixel", "--dump-screen=" + dump,
                       os.path.join(build, "demo", "DEMO.DYR"), "/P"], cells=(100, 30))
    try:
        image = tt.decode_sixel(out)
        w, h, _ = image
        fail.check(status == 1 and h <= 29 * 20 and abs(w / h - 1.6) < 0.03,
                   "demo: sixels fitted to 100 x 30 cells, %d x %d" % (w, h))
        share = tt.compare_scaled(image, tt.read_png(dump)[2], TOLERANCE)
        fail.check(share >= 0.95, "demo: %.1f%% of the image matches the dump" % (share * 100))
    except AssertionError as e:
        fail.check(False, "demo: a sixel image (%s)" % e)

    # The demo frame by frame, 30 frames stepped by scripted keys and then left
    # standing: the bands of rows drawn again as the bird moves, put together,
    # make the picture of the dump.
    dump = os.path.join(tmp, "bands.png")
    keys = ",".join("%d:x" % (100 + i * 50) for i in range(30))
    status, out = run(["--display=terminal", "--terminal-format=sixel", "--terminal-size=64x20",
                       "--keys=" + keys, "--dump-screen=" + dump,
                       os.path.join(build, "demo", "DEMO.DYR"), "/P"])
    images = out.count(b"\x1bP")
    screen = tt.composite_sixels(out, (80, 25), (10, 20))
    # 64 x 20 cells of 80 x 25, centred, one row kept free below: column 8, row 2.
    share = tt.compare_scaled(tt.crop(screen, 80, 40, 640, 396), tt.read_png(dump)[2], TOLERANCE)
    fail.check(status == 1 and images > 2 and share >= 0.98,
               "bands: %d sixel images put together match the dump at %.1f%%" % (images, share * 100))

else:
    # The terminal is asked what it draws: the answers of an xterm with
    # sixels, of kitty, of a terminal that draws neither, and of a silent one
    # (the environment decides then), whatever the environment says; the
    # replies never reach the screen. The sixel image keeps within the size
    # the terminal takes (XTSMGRAPHICS), or xterm's 1000 x 1000 when it
    # does not say.
    XTERM = (b"\x1b[?2;0;1000;1000S\x1bP>|XTerm(379)\x1b\\" b"\x1b[?63;1;2;4;6;9;15;16;22;28c")
    KITTY = b"\x1b_Gi=31;OK\x1b\\\x1bP>|kitty(0.26.5)\x1b\\\x1b[?62;c"
    PLAIN = b"\x1bP>|VTE(7006)\x1b\\\x1b[?65;1;9c"
    SMALL = b"\x1b[?2;0;400;300S\x1b[?63;4c"
    for name, answers, env, mark in (
            ("xterm", XTERM, {"TERM": "xterm-256color"}, b"\x1bP0;1;0q"),
            ("kitty", KITTY, {"TERM": "xterm-256color"}, b"\x1b_Ga=T"),
            ("neither", PLAIN, {"TERM": "xterm-kitty"}, b"\x1b[48;2;"),
            ("silent", None, {"TERM": "xterm-kitty"}, b"\x1b_Ga=T")):
        status, out = run(["--display=terminal", grid, "/P"], env=dict(os.environ, **env),
                          answers=answers)
        asked = out.count(b"\x1b[c") == 1 and b"\x1b_Gi=31" in out and b"\x1b[>0q" in out
        fail.check(status == 1 and asked and mark in out,
                   "asked: %s answers, %s drawn (%s)" % (name, mark, env))
        fail.check(b"XTerm(379)" not in out and b"kitty(0" not in out and b"VTE(" not in out,
                   "asked: %s: no reply is shown" % name)
    # The Linux console would print the kitty query's text: it is not sent.
    status, out = run(["--display=terminal", grid, "/P"], env=dict(os.environ, TERM="linux"),
                      answers=b"\x1b[?6c")
    fail.check(status == 1 and b"\x1b[c" in out and b"\x1b_G" not in out,
               "asked: the Linux console gets no kitty query")
    # The sixel limit: 100 x 50 cells of 18 x 18 pixels (1800 x 900).
    for name, answers, limit in (("xterm", XTERM, (1000, 1000)), ("small", SMALL, (400, 300)),
                                 ("silent", None, (1000, 1000))):
        status, out = run(["--display=terminal", "--terminal-format=sixel", grid, "/P"],
                          cells=(100, 50), cell_pixels=(18, 18), answers=answers)
        try:
            w, h, _ = tt.decode_sixel(out)
            fail.check(status == 1 and w <= limit[0] and h <= limit[1] and w >= limit[0] * 0.8,
                       "sixel limit %s: %d x %d within %d x %d" % (name, w, h, *limit))
        except AssertionError as e:
            fail.check(False, "sixel limit %s: a sixel image (%s)" % (name, e))

    # What the terminal is known to speak decides the form without being told.
    plain = {k: v for k, v in os.environ.items()
             if k not in ("TERM", "COLORTERM", "TERM_PROGRAM", "KITTY_WINDOW_ID", "TMUX")}
    for name, env, mark in (("kitty", {"TERM": "xterm-kitty"}, b"\x1b_Ga=T"),
                            ("sixel", {"TERM": "mlterm"}, b"\x1bP"),
                            ("iterm", {"TERM": "xterm-256color", "TERM_PROGRAM": "iTerm.app"},
                             b"\x1b]1337;File="),
                            ("truecolor", {"TERM": "xterm-256color"}, b"\x1b[48;2;"),
                            ("256", {"TERM": "xterm"}, b"\x1b[48;5;"),
                            ("16", {"TERM": "linux"}, b"\x1b[4")):
        status, out = run(["--display=terminal", grid, "/P"], env=dict(plain, **env))
        fail.check(status == 1 and mark in out, "auto: %s for %s" % (name, env))
    status, out = run(["--display=terminal", grid, "/P"], env=dict(plain, TERM="linux"))
    fail.check(b"\x1b[48;5;" not in out and b"\x1b[48;2;" not in out,
               "auto: no more than 16 colours for TERM=linux")

    # No display and a terminal on standard output only: headless, the console
    # text line by line (no cursor positions over the user's screen), the last
    # line ended, and the line that says nothing was shown.
    for name, extra, stdin_null in (("auto_stdin_not_a_terminal", [], True),
                                    ("display_none", ["--display=none"], False)):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        status, out = run(extra + ["--clock=virtual", "--console=terminal",
                                   os.path.join(build, "demo", "DEMO.DYR")], env=env,
                          stdin_null=stdin_null)
        text = out.decode("utf-8", "replace")
        lines = re.sub(r"\x1b\[[0-9;]*[A-Za-z]", "", text).replace("\r\n", "\n").split("\n")
        fail.check(status == 0 and "Over the hills, a bird heads home." in lines,
                   "%s: the demo's text on a line of its own" % name)
        fail.check(re.search(r"\x1b\[[0-9;]*[HfABJ]|\x1b\[\?", text) is None,
                   "%s: no cursor positions, moves to other lines or modes" % name)
        fail.check(text.endswith("\n"), "%s: the last line ends" % name)
        said = "\ndyrload: played headless: no display and no terminal\r\n" in text
        fail.check(said == (name == "auto_stdin_not_a_terminal"),
                   "%s: the headless line %s" % (name, "is there" if said else "is not there"))

    # A terminal option without --display asks for the terminal, even where a
    # window could open; an option the terminal has no use for says so (not
    # with --quiet).
    if shutil.which("Xvfb"):
        xvfb, display = tt.start_xvfb("800x600x24")
        try:
            env = dict(os.environ, TERM="xterm-256color", DISPLAY=display)
            status, out = run(["--terminal-format=symbols", grid, "/P"], env=env)
            fail.check(status == 1 and b"\x1b[?1049h" in out,
                       "--terminal-format without --display draws in the terminal, a display reachable")
        finally:
            xvfb.terminate()
            xvfb.wait()
    for args, note in ((["--display=terminal", "--scale=3", "--fullscreen"],
                        [b"--scale has no use in the terminal", b"--fullscreen has no use in the terminal"]),
                       (["--display=terminal", "--scale=3", "--quiet"], [])):
        status, out = run(args + [grid, "/P"])
        said = [n for n in (b"--scale has no use", b"--fullscreen has no use") if n in out]
        fail.check(status == 1 and said == [n.split(b" in ")[0] for n in note] and
                   all(n in out for n in note), "%s: notes %s" % (" ".join(args), note))
fail.exit()
