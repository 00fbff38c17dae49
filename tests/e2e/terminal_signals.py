"""dyrload on a pseudo-terminal ended by each signal whose default action
ends a process and that the player does not take itself: the terminal's
settings are as they were, the alternate screen is left and the cursor shown,
and the process still dies of that signal. One run under a CPU time limit
(ulimit -t), whose SIGXCPU comes from the kernel.

Usage: terminal_signals.py BUILD_DIR"""

import os
import pty
import resource
import select
import signal
import subprocess
import sys
import termios
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import termtest as tt  # noqa: E402

build = os.path.abspath(sys.argv[1])
demo = os.path.join(build, "demo", "DEMO.DYR")
fail = tt.Failures()
TAKE, LEAVE, SHOW_CURSOR = b"\x1b[?1049h", b"\x1b[?1049l", b"\x1b[?25h"


def read_for(master, out, seconds, until=None):
    deadline = time.time() + seconds
    while time.time() < deadline and not (until and until in out):
        r, _, _ = select.select([master], [], [], 0.05)
        if r:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
    return out


def play(send=None, cpu_limit=None, extra=()):
    """Plays the demo in a loop on a new pty; sends signal send once the
    screen is taken. Returns (how it ended, output, settings before, after)."""
    master, slave = pty.openpty()
    before = termios.tcgetattr(slave)

    def limits():
        if cpu_limit:
            resource.setrlimit(resource.RLIMIT_CPU, (cpu_limit, cpu_limit + 5))

    p = subprocess.Popen([os.path.join(build, "dyrload"), "--display=terminal",
                          "--terminal-format=symbols", "--terminal-size=40x12", *extra, demo, "/R"],
                         stdin=slave, stdout=slave, stderr=slave, start_new_session=True,
                         preexec_fn=limits, env=dict(os.environ, TERM="xterm-256color"))
    out = read_for(master, bytearray(), 10, TAKE)
    if send is not None:
        out = read_for(master, out, 0.2)
        p.send_signal(send)
    # Read all along, as a terminal does, so that no write of the player waits.
    deadline = time.time() + 20
    while p.poll() is None and time.time() < deadline:
        out = read_for(master, out, 0.1)
    status = p.poll()
    if status is None:
        p.kill()
        p.wait()
        status = "no end"
    out = read_for(master, out, 0.2)
    after = termios.tcgetattr(slave)
    os.close(master)
    os.close(slave)
    return status, bytes(out), before, after


def check(name, sig, status, out, before, after):
    fail.check(status == -sig, "%s: dyrload dies of the signal (got %s)" % (name, status))
    fail.check(after[:6] == before[:6], "%s: the terminal's settings are as they were" % name)
    taken = out.rfind(TAKE)
    fail.check(0 <= taken < out.rfind(LEAVE) and out.rfind(SHOW_CURSOR) > taken,
               "%s: the alternate screen is left and the cursor shown" % name)


for name in ("SIGALRM", "SIGVTALRM", "SIGPROF", "SIGXCPU", "SIGABRT", "SIGSYS", "SIGTRAP",
             "SIGIO", "SIGPWR", "SIGRTMIN", "SIGRTMAX"):
    sig = getattr(signal, name)
    check(name, sig, *play(send=sig))

# A second of processor time, spent by the virtual clock playing as fast as
# the file decodes.
check("ulimit -t 1", signal.SIGXCPU, *play(cpu_limit=1, extra=("--clock=virtual",)))
fail.exit()
