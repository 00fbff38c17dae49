"""Bytes written per second and CPU while the demo plays in the terminal,
against chafa --animate on the same animation exported as a GIF, and the
schedule kept when the terminal is slow.

    python3 bench/bench_terminal.py [BUILD_DIR] [SECONDS]

Each program runs on a pseudo-terminal whose reader takes everything at once
(a fast terminal). CPU is user + system time of the process per second of
playback. The schedule: the demo played once, on a fast terminal and on one
that takes only 20 KB/s; the wall time of the slow one against the fast one
is the drift the terminal's speed causes (none when frames are skipped
instead of queued)."""

import fcntl
import os
import pty
import resource
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
dyrload = os.path.join(build, "dyrload")
demo = os.path.join(build, "demo", "DEMO.DYR")
CELL = (10, 20)  # pixels of a cell, as the pty reports them
ENV = dict(os.environ, TERM="xterm-256color", COLORTERM="truecolor")
ENV.pop("DISPLAY", None)
ENV.pop("WAYLAND_DISPLAY", None)


def run(argv, cells, limit_s, rate=None):
    """Runs argv on a pty of cells; stops it with SIGTERM after limit_s unless
    it ends first. rate: bytes per second the reader takes (None: all).
    Returns (bytes, wall seconds, cpu seconds, exit status)."""
    start = time.monotonic()
    pid, master = pty.fork()
    if pid == 0:
        os.execve(argv[0], argv, ENV)
    cols, rows = cells
    fcntl.ioctl(master, termios.TIOCSWINSZ,
                struct.pack("HHHH", rows, cols, cols * CELL[0], rows * CELL[1]))
    total = 0
    done = 0
    stopped = False
    tick = 0.01
    while True:
        now = time.monotonic()
        if not stopped and now - start >= limit_s:
            os.kill(pid, signal.SIGTERM)
            stopped = True
        if rate is None:
            r, _, _ = select.select([master], [], [], 0.05)
            want = 1 << 20
        else:
            time.sleep(tick)
            r = [master]
            want = int(rate * tick)
        if r:
            try:
                chunk = os.read(master, want)
            except OSError:
                break
            if not chunk:
                break
            total += len(chunk)
        done, status, usage = os.wait4(pid, os.WNOHANG)
        if done:
            # What is left in the pty is counted too.
            try:
                while True:
                    r, _, _ = select.select([master], [], [], 0.05)
                    if not r:
                        break
                    chunk = os.read(master, 1 << 20)
                    if not chunk:
                        break
                    total += len(chunk)
            except OSError:
                pass
            break
    if not done:
        done, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    os.close(master)
    return total, wall, usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status)


def main():
    tmp = tempfile.mkdtemp(prefix="dyr-bench-")
    gif = os.path.join(tmp, "demo.gif")
    subprocess.run([os.path.join(build, "dyrtool"), "export", demo, "-o", gif], check=True,
                   stdout=subprocess.DEVNULL)
    chafa = shutil.which("chafa")
    cases = [("symbols 80x25", "symbols", "80x25", (80, 25)),
             ("symbols 200x60", "symbols", "200x60", (200, 60)),
             ("sixels 640x400", "sixel", "64x20", (80, 25))]
    print("%-16s %-8s %12s %8s" % ("form", "player", "bytes/s", "CPU %"))
    for name, form, size, cells in cases:
        ours = run([dyrload, "--display=terminal", "--terminal-format=" + form,
                    "--terminal-size=" + size, demo, "/R"], cells, seconds)
        print("%-16s %-8s %12.0f %8.1f" % (name, "dyrload", ours[0] / ours[1],
                                           100 * ours[2] / ours[1]))
        if chafa:
            theirs = run([chafa, "--animate=on", "--duration=%g" % seconds,
                          "--format=" + ("sixels" if form == "sixel" else form), "--size=" + size,
                          "--colors=full", gif], cells, seconds + 5)
            print("%-16s %-8s %12.0f %8.1f   (ours/chafa: bytes %.2f, CPU %.2f)" % (
                name, "chafa", theirs[0] / theirs[1], 100 * theirs[2] / theirs[1],
                ours[0] / ours[1] / (theirs[0] / theirs[1]), ours[2] / ours[1] /
                max(theirs[2] / theirs[1], 1e-9)))

    # The schedule: one pass of the demo (4.16 s of delays) on a fast terminal
    # and on a slow one. The trace's last event before the exit line gives the
    # machine clock (the real clock here) when playback ended.
    print()
    trace = os.path.join(tmp, "trace")

    def ended_ms():
        return int(open(trace).read().rstrip("\n").split("\n")[-2].split()[0])

    for name, form, size, cells in cases:
        argv = [dyrload, "--display=terminal", "--terminal-format=" + form,
                "--terminal-size=" + size, "--trace=" + trace, demo]
        fast = run(argv, cells, 60)
        fast_end = ended_ms()
        slow = run(argv, cells, 60, rate=20_000)
        slow_end = ended_ms()
        print("%-16s one pass ends at %d ms on a fast terminal, %d ms at 20 KB/s (drift %+d ms);"
              " exit after %.2f / %.2f s; %d / %d bytes written" % (
                  name, fast_end, slow_end, slow_end - fast_end, fast[1], slow[1], fast[0],
                  slow[0]))
    shutil.rmtree(tmp)


main()
