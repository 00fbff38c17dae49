#!/usr/bin/env python3
"""Figures for the web page (a benchmark, not a test):

  bytes to transfer      the page's files, as they are and gzipped
  first frame            navigation to the first frame of the demo in headless Chromium
  browser CPU            Chromium's CPU time per second while the demo plays (real clock),
                         and while the page shows a still frame
  decode speed           BENCH.DYR with /F on the virtual clock, in the page and with
                         the native dyrload, as a ratio

bench/bench_web.py NATIVE_BUILD SITE   (e.g. build build-web/site, after scripts/web
or the web_build test has built the page)
"""

import gzip
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import cdp  # noqa: E402

PAGE_FILES = ["index.html", "dyrload_page.js", "style.css", "dyrload.js", "dyrload.wasm"]


def sizes(site):
    print("bytes to transfer (as is / gzip -9):")
    total = total_gz = 0
    for name in PAGE_FILES:
        data = open(os.path.join(site, name), "rb").read()
        gz = len(gzip.compress(data, 9))
        total += len(data)
        total_gz += gz
        print(f"  {name:18} {len(data):9,d} / {gz:9,d}")
    print(f"  {'total':18} {total:9,d} / {total_gz:9,d}   (target: under 1,500,000 gzipped)")
    demo = os.path.getsize(os.path.join(site, "DEMO.DYR"))
    print(f"  (the bundled demo, DEMO.DYR: {demo:,d} more)")


def process_tree_cpu_seconds(root_pid):
    """utime + stime of a process and all its descendants, in seconds."""
    ticks = os.sysconf("SC_CLK_TCK")
    children = {}
    stats = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        ppid = int(fields[1])
        children.setdefault(ppid, []).append(int(pid))
        stats[int(pid)] = (int(fields[11]) + int(fields[12])) / ticks
    total, todo = 0.0, [root_pid]
    while todo:
        pid = todo.pop()
        total += stats.get(pid, 0.0)
        todo.extend(children.get(pid, []))
    return total


def first_frame(browser, page, origin):
    times = []
    for _ in range(6):
        page.navigate(f"{origin}/index.html")
        times.append(page.wait_for("window.dyrloadFirstFrame", timeout=20))
    print(f"first frame after navigation: first load {times[0]:.0f} ms, then median "
          f"{statistics.median(times[1:]):.0f} ms (min {min(times[1:]):.0f}, max {max(times[1:]):.0f})"
          "   (target: within 300 ms)")


def cpu_while_playing(browser, page, origin):
    def measure(url, seconds=8.0):
        page.navigate(url)
        page.wait_for("window.dyrloadFirstFrame", timeout=20)
        time.sleep(1.0)
        before = process_tree_cpu_seconds(browser.pid())
        start = time.monotonic()
        time.sleep(seconds)
        used = process_tree_cpu_seconds(browser.pid()) - before
        return used / (time.monotonic() - start)

    playing = measure(f"{origin}/index.html")  # the demo, looping on the real clock
    # A still frame: frame stepping waits for a key after the first picture.
    still = measure(f"{origin}/index.html?args=/P")
    print(f"browser CPU (all Chromium processes): {playing * 100:.1f} % of a core while the demo "
          f"plays, {still * 100:.1f} % while a still frame waits for a key")


def decode_speed(native_build, page, origin, served):
    folder = os.path.join(served, "fixtures")
    dyrload = os.path.abspath(os.path.join(native_build, "dyrload"))
    native = []
    for _ in range(5):
        start = time.monotonic()
        subprocess.run([dyrload, "--display=none", "--clock=virtual", "--console=off", "BENCH", "/F"],
                       cwd=folder, check=True, stdin=subprocess.DEVNULL)
        native.append(time.monotonic() - start)
    web = []
    for _ in range(5):
        page.navigate(f"{origin}/index.html?src=fixtures/BENCH.DYR&args=/F&clock=virtual")
        page.wait_for("window.dyrloadStatus === 0", timeout=60)
        timing = page.evaluate("window.dyrloadTiming")
        web.append((timing["finished"] - timing["started"]) / 1000)
    n, w = min(native), min(web)
    size = os.path.getsize(os.path.join(folder, "BENCH.DYR"))
    print(f"decode, BENCH.DYR ({size / 1e6:.1f} MB, 101 whole-screen records) with /F on the virtual "
          f"clock: native {n * 1000:.0f} ms (process), page {w * 1000:.0f} ms (main to exit); "
          f"web/native speed {n / w:.2f}   (target: at least 0.5)")


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    native_build, site = sys.argv[1], os.path.abspath(sys.argv[2])
    sizes(site)
    chromium = cdp.find_chromium()
    if chromium is None:
        print("chromium is not installed: no browser figures")
        return 0
    with tempfile.TemporaryDirectory() as served:
        for name in os.listdir(site):
            os.symlink(os.path.join(site, name), os.path.join(served, name))
        os.mkdir(os.path.join(served, "fixtures"))
        subprocess.run([os.path.join(native_build, "make_web_fixtures"),
                        os.path.join(served, "fixtures")], check=True)
        server = cdp.Server(served)
        browser = cdp.Browser(chromium)
        try:
            page = browser.page()
            first_frame(browser, page, server.origin)
            cpu_while_playing(browser, page, server.origin)
            decode_speed(native_build, page, server.origin, served)
        finally:
            browser.close()
            server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
