"""dyrload's early messages on a terminal (standard output and standard error
one pseudo-terminal): the English line on standard error starts a line of its
own after the console's message, which ends without a line feed; a file's own
bytes in the version message are shown as escapes; and standard output's
bytes are what they were when it is not the same terminal.

Usage: messages_pty.py BUILD_DIR"""

import atexit
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import termtest as tt  # noqa: E402

build = os.path.abspath(sys.argv[1])
dyrload = os.path.join(build, "dyrload")
tmp = tempfile.mkdtemp(prefix="dyr-messages-")
atexit.register(shutil.rmtree, tmp, True)
fail = tt.Failures()

with open(os.path.join(tmp, "PNG.DYR"), "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR")
open(os.path.join(tmp, "EMPTY.DYR"), "wb").close()
os.mkdir(os.path.join(tmp, "FOLDER.DYR"))


def on_pty(args, stderr_file=None):
    """Runs dyrload in tmp on a pty (standard error on it too, or into a
    file); returns everything the terminal got."""
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(tmp)
        if stderr_file:
            os.dup2(os.open(stderr_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), 2)
        os.execve(dyrload, [dyrload, "--display=none", *args], dict(os.environ, TERM="xterm"))
    out = bytearray()
    deadline = time.time() + 10
    while time.time() < deadline:
        r, _, _ = select.select([master], [], [], 0.1)
        if not r:
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    os.waitpid(pid, 0)
    os.close(master)
    return bytes(out)


OPEN = b"Cannot open input file."
VERSION = "DYRのバージョンが違います [".encode()
cases = [
    # arguments, what the terminal shows, in order
    (["nothere"], [OPEN + b"\r\ndyrload: cannot open nothere.DYR: No such file or directory\r\n"]),
    (["-h"], [OPEN + b"\r\ndyrload: cannot open -h.DYR: ", b"\r\ndyrload: host options start with --"]),
    (["FOLDER"], [OPEN + b"\r\ndyrload: cannot open FOLDER.DYR: Is a directory\r\n"]),
    (["--console=raw", "nothere"], [OPEN + b"\r\ndyrload: cannot open nothere.DYR"]),
    (["PNG"], [VERSION + b"\\x89PNG\\x0D]\r\ndyrload: PNG.DYR is not a DYR file"]),
    (["EMPTY"], [VERSION + b"]\r\ndyrload: EMPTY.DYR is not a DYR file: it is empty"]),
]
for args, expected in cases:
    shown = on_pty(args)
    at = 0
    for part in expected:
        found = shown.find(part, at)
        if not fail.check(found >= 0, f"{' '.join(args)}: shows {part!r}"):
            print(f"  the terminal got {shown!r}")
            break
        at = found + len(part)
    fail.check(not shown.endswith(b"\r\n\r\n"), f"{' '.join(args)}: no empty line at the end")

# Standard error elsewhere: the console's line is ended on standard output
# at the end, as before.
err = os.path.join(tmp, "err")
shown = on_pty(["nothere"], stderr_file=err)
fail.check(shown.endswith(OPEN + b"\r\n"), f"stderr in a file: the terminal shows {shown!r}")
fail.check(open(err, "rb").read().startswith(b"dyrload: cannot open"), "stderr in a file: no line feed first")

# Not on a terminal: the faithful bytes.
for name, expected in [("nothere", OPEN), ("PNG", VERSION.decode().encode("cp932") + b"\x89PNG\r]\n")]:
    r = subprocess.run([dyrload, "--display=none", name], cwd=tmp, capture_output=True)
    fail.check(r.stdout.endswith(expected), f"{name} to a pipe: standard output is {r.stdout!r}")
fail.exit()
