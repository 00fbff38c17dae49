"""dyrload --display=terminal in a tmux pane of fixed size, driven as a user
drives it from an interactive shell: the picture's cells against the dump,
the quit key, SIGTERM, Ctrl-Z and fg, a resize, and after each the pane as
it was and stty -a unchanged.

Usage: terminal_tmux.py BUILD_DIR keys|jobs"""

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

tt.need("tmux")
build = os.path.abspath(sys.argv[1])
group = sys.argv[2]
dyrload = os.path.join(build, "dyrload")
demo = os.path.join(build, "demo", "DEMO.DYR")
tmp = tempfile.mkdtemp(prefix="dyr-tmux-")
atexit.register(shutil.rmtree, tmp, True)
socket = "dyrload-test-%d" % os.getpid()
fail = tt.Failures()
TOLERANCE = 24  # per channel, 0..255, on a cell's averaged colour


def tmux(*args, check=True):
    return subprocess.run(["tmux", "-u", "-L", socket, "-f", "/dev/null", *args], check=check,
                          capture_output=True, text=True).stdout


def capture(colours=False):
    return tmux("capture-pane", "-p", "-N", *(["-e"] if colours else []), "-t", "t")


def alternate_on():
    return tmux("display-message", "-p", "-t", "t", "#{alternate_on}").strip() == "1"


def wait_for(what, predicate, timeout=8.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    print("timed out waiting for " + what)
    return False


def dyrload_pid():
    """The shell's child (the job is dyrload alone), read from /proc."""
    pid = tmux("display-message", "-p", "-t", "t", "#{pane_pid}").strip()
    try:
        children = open("/proc/%s/task/%s/children" % (pid, pid)).read().split()
    except OSError:
        return None
    return int(children[0]) if children else None


class Session:
    """An interactive shell in an 80 x 25 pane with some output of its own."""

    def __init__(self, name):
        self.name = name
        self.dir = os.path.join(tmp, name)
        os.makedirs(self.dir)
        tmux("new-session", "-d", "-s", "t", "-x", "80", "-y", "25", "-e", "COLORTERM=truecolor",
             "-e", "PS1=$ ", "bash --norc --noprofile -i")
        tmux("set-option", "-t", "t", "window-size", "manual")
        self.type("cd %s; for i in 1 2 3 4 5 6 7 8; do echo earlier shell output line $i; done;"
                  " stty -a > before" % self.dir)
        wait_for("the shell", lambda: os.path.exists(os.path.join(self.dir, "before")))
        time.sleep(0.2)

    def type(self, line, enter=True):
        tmux("send-keys", "-t", "t", "-l", line)
        if enter:
            tmux("send-keys", "-t", "t", "Enter")

    def play(self, args, job=False):
        # A subshell runs dyrload and then notes its status and the settings;
        # a job (to be stopped and continued) is dyrload alone.
        command = "%s --display=terminal --dump-screen=%s/dump.png %s" % (dyrload, self.dir, args)
        if not job:
            command = "(%s; echo rc=$? > rc; stty -a > after)" % command
        self.type(command, enter=False)
        time.sleep(0.2)
        self.before = capture().rstrip("\n").split("\n")
        tmux("send-keys", "-t", "t", "Enter")
        return wait_for(self.name + ": the picture", alternate_on)

    def picture_shown(self):
        rows = tt.parse_capture(capture(colours=True))
        return sum(1 for cells in rows for c in cells if c[2] is not None) > 500

    def finished(self):
        if not wait_for(self.name + ": the end", lambda: os.path.exists(os.path.join(self.dir, "after"))):
            return None
        time.sleep(0.1)
        return open(os.path.join(self.dir, "rc")).read().strip()

    def check_restored(self):
        after = capture().split("\n")
        kept = all(after[i] == line for i, line in enumerate(self.before))
        fail.check(kept, self.name + ": the pane shows what it showed before")
        fail.check(not alternate_on(), self.name + ": the alternate screen was left")
        fail.check(tmux("display-message", "-p", "-t", "t", "#{cursor_flag}").strip() == "1",
                   self.name + ": the cursor is shown")
        same = open(os.path.join(self.dir, "before")).read() == open(
            os.path.join(self.dir, "after")).read()
        fail.check(same, self.name + ": stty -a is unchanged")

    def check_cells(self, rows, rect, dump=None):
        picture = tt.read_png(dump or os.path.join(self.dir, "dump.png"))[2]
        compared, matched, worst = tt.compare_cells(rows, picture, rect, TOLERANCE)
        share = matched / compared if compared else 0
        fail.check(compared >= rect[2] * rect[3] // 2 and share >= 0.97,
                   "%s: %d of %d cells match the dump within %d (worst %d)" %
                   (self.name, matched, compared, TOLERANCE, worst))

    def close(self):
        tmux("kill-server", check=False)
        wait_for("the server to go", lambda: subprocess.run(
            ["tmux", "-u", "-L", socket, "has-session"], capture_output=True).returncode != 0)


grid = tt.make_fixture(build, tmp)
try:
    if group == "keys":
        # A quit key while the picture stands: on the small fixture (shown
        # frame by frame, so it stays), and on the demo, its text over the
        # graphics, stepped 20 frames by scripted keys (so rows are drawn
        # again as the bird moves) and left standing; Esc quits after its
        # time-out.
        keys = ",".join("%d:x" % (100 + i * 50) for i in range(20))
        for name, args, settle, key, label in (
                ("grid_q", grid + " /P", 0.3, "q", "q"),
                ("demo_esc", "--keys=%s %s /P" % (keys, demo), 1.6, "Escape", "Esc")):
            s = Session(name)
            if s.play(args) and wait_for("cells", s.picture_shown):
                time.sleep(settle)
                rows = tt.parse_capture(capture(colours=True))
                tmux("send-keys", "-t", "t", key)
                fail.check(s.finished() == "rc=1", "%s: %s ends with status 1" % (name, label))
                s.check_cells(rows, (0, 0, 80, 25))
                s.check_restored()
            s.close()

        # A resize fits the picture again: 100 x 30 holds 96 x 30, centred.
        s = Session("resize")
        if s.play(grid + " /P") and wait_for("cells", s.picture_shown):
            tmux("resize-window", "-t", "t", "-x", "100", "-y", "30")
            wait_for("the new fit", lambda: tt.picture_columns(
                tt.parse_capture(capture(colours=True))) == (2, 97))
            time.sleep(0.3)
            rows = tt.parse_capture(capture(colours=True))
            fail.check(tt.picture_columns(rows) == (2, 97), "resize: the picture is refitted "
                       "to columns 2..97 (got %s)" % (tt.picture_columns(rows),))
            tmux("send-keys", "-t", "t", "q")
            fail.check(s.finished() == "rc=1", "resize: q ends with status 1")
            s.check_cells(rows, (2, 0, 96, 30))
            # stty -a also prints the new size.
            size = re.compile(r"rows \d+; columns \d+;")
            same = size.sub("", open(os.path.join(s.dir, "before")).read()) == size.sub(
                "", open(os.path.join(s.dir, "after")).read())
            fail.check(not alternate_on() and same, "resize: the terminal is given back")
        s.close()
    else:
        # SIGTERM and SIGQUIT while the demo plays end it through the exit path
        # (128 + N); a crash signal restores the terminal and still kills.
        for name, sig in (("sigterm", 15), ("sigquit", 3), ("sigsegv", 11)):
            s = Session(name)
            if s.play(demo + " /R", job=True) and wait_for("cells", s.picture_shown):
                time.sleep(0.5)
                pid = dyrload_pid()
                os.kill(pid, sig)
                # Typed only once dyrload is gone, or it would read the keys.
                wait_for("the end of dyrload", lambda: not os.path.exists("/proc/%d" % pid))
                s.type("echo rc=$? > rc; stty -a > after")
                rc = s.finished()
                fail.check(rc == "rc=%d" % (128 + sig), "%s: status 128 + %d (%s)" % (name, sig, rc))
                s.check_restored()
            s.close()

        # Ctrl-Z gives the terminal back to the shell, fg takes it again. The
        # job is dyrload alone, as a user starts it; its status comes from fg.
        s = Session("ctrl_z")
        if s.play(demo + " /R", job=True) and wait_for("cells", s.picture_shown):
            time.sleep(0.5)
            tmux("send-keys", "-t", "t", "C-z")
            stopped = wait_for("the stop", lambda: "Stopped" in capture() and not alternate_on())
            fail.check(stopped, "ctrl_z: the shell has the primary screen back")
            screen = capture().split("\n")
            fail.check(all(screen[i] == line for i, line in enumerate(s.before)),
                       "ctrl_z: the pane shows what it showed before")
            s.type("fg; echo rc=$? > rc; stty -a > after")
            fail.check(wait_for("the picture again", lambda: alternate_on() and s.picture_shown()),
                       "ctrl_z: fg takes the screen again and draws the picture")
            tmux("send-keys", "-t", "t", "q")
            rc = s.finished()
            fail.check(rc == "rc=1", "ctrl_z: q ends with status 1 after fg (%s)" % rc)
            same = open(os.path.join(s.dir, "before")).read() == open(
                os.path.join(s.dir, "after")).read()
            fail.check(same and not alternate_on(), "ctrl_z: stty -a unchanged at the end")
        s.close()
finally:
    tmux("kill-server", check=False)
fail.exit()
