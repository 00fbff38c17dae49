"""Shared pieces of the terminal tests: PNG files, a small fixture, the cells
of a tmux capture, sixel and kitty images, and comparing what the terminal
shows with the picture dyrload dumps (--dump-screen)."""

import os
import re
import shutil
import struct
import subprocess
import sys
import time
import zlib

SKIP = 77
WIDTH, HEIGHT = 640, 400


def need(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        print("SKIP: missing " + " ".join(missing))
        sys.exit(SKIP)


class Failures:
    def __init__(self):
        self.count = 0

    def check(self, ok, what):
        print(("ok: " if ok else "FAIL: ") + what)
        if not ok:
            self.count += 1
        return ok

    def exit(self):
        sys.exit(1 if self.count else 0)


def start_xvfb(size="1024x768x24"):
    """Xvfb on a display it picks itself (-displayfd); servers started at the
    same moment can race for one number, so a failed start is tried again."""
    for _ in range(5):
        read_fd, write_fd = os.pipe()
        server = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                                   size, "-nolisten", "tcp"], pass_fds=[write_fd],
                                  stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        while not number.endswith(b"\n"):  # it may come in pieces
            piece = os.read(read_fd, 64)
            if not piece:
                break
            number += piece
        number = number.decode().strip()
        os.close(read_fd)
        if number:
            return server, ":" + number
        server.wait()
        time.sleep(0.2)
    print("FAIL: Xvfb did not start")
    sys.exit(1)


# --- PNG --------------------------------------------------------------------


def write_png(path, width, height, rgb):
    raw = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw)))
        f.write(chunk(b"IEND", b""))


def read_png(path):
    """8-bit RGB or palette PNG, not interlaced: (width, height, RGB bytes)."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, palette = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and ctype in (2, 3) and interlace == 0, path
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    bpp = 3 if ctype == 2 else 1
    raw = zlib.decompress(idat)
    stride = width * bpp
    out = bytearray()
    prev = bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += line
        prev = line
    if ctype == 3:
        out = bytearray(b"".join(palette[i * 3:i * 3 + 3] for i in out))
    return width, height, bytes(out)


# --- fixture ------------------------------------------------------------------


def make_fixture(build, folder):
    """Two frames of a 4 x 4 grid of 16 colours, each a whole number of text
    cells (160 x 96 lines), as a DYR file; returns its path."""
    colours = [(r * 17, g * 17, b * 17) for r, g, b in [
        (0, 0, 0), (15, 0, 0), (0, 15, 0), (0, 0, 15), (15, 15, 0), (0, 15, 15), (15, 0, 15),
        (15, 15, 15), (8, 0, 0), (0, 8, 0), (0, 0, 8), (8, 8, 0), (0, 8, 8), (8, 0, 8), (8, 8, 8),
        (15, 8, 3)]]
    frames = []
    for n in range(2):
        rgb = bytearray(WIDTH * HEIGHT * 3)
        for y in range(HEIGHT):
            for x in range(WIDTH):
                c = colours[((min(y // 96, 3)) * 4 + x // 160 + n * 5) % 16]
                rgb[(y * WIDTH + x) * 3:(y * WIDTH + x) * 3 + 3] = bytes(c)
        path = os.path.join(folder, "grid%d.png" % n)
        write_png(path, WIDTH, HEIGHT, bytes(rgb))
        frames.append(path)
    out = os.path.join(folder, "GRID.DYR")
    subprocess.run([os.path.join(build, "dyrtool"), "encode", *frames, "-o", out, "--delay=50"],
                   check=True, stdout=subprocess.DEVNULL)
    return out


# --- the picture, cell by cell -------------------------------------------------


def region_average(rgb, x0, y0, x1, y1, width=WIDTH):
    """Mean colour and largest distance of a pixel from it, over [x0,x1) x [y0,y1)."""
    n = 0
    s = [0, 0, 0]
    pixels = []
    for y in range(y0, y1):
        row = rgb[(y * width + x0) * 3:(y * width + x1) * 3]
        for i in range(0, len(row), 3):
            p = row[i:i + 3]
            pixels.append(p)
            s[0] += p[0]
            s[1] += p[1]
            s[2] += p[2]
            n += 1
    mean = tuple(v / n for v in s)
    spread = max(max(abs(p[k] - mean[k]) for k in range(3)) for p in pixels)
    return mean, spread


def distance(a, b):
    return max(abs(a[k] - b[k]) for k in range(3))


# --- tmux cells ---------------------------------------------------------------


def xterm_256(n):
    if n < 16:
        base = [(0, 0, 0), (205, 0, 0), (0, 205, 0), (205, 205, 0), (0, 0, 238), (205, 0, 205),
                (0, 205, 205), (229, 229, 229), (127, 127, 127), (255, 0, 0), (0, 255, 0),
                (255, 255, 0), (92, 92, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
        return base[n]
    if n < 232:
        n -= 16
        steps = [0, 95, 135, 175, 215, 255]
        return (steps[n // 36], steps[(n // 6) % 6], steps[n % 6])
    v = 8 + (n - 232) * 10
    return (v, v, v)


SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def parse_capture(text):
    """capture-pane -p -e: rows of (character, fg, bg); None is the default colour."""
    rows = []
    fg = bg = None
    reverse = False
    for line in text.split("\n"):
        cells = []
        pos = 0
        while pos < len(line):
            m = SGR.match(line, pos)
            if m:
                params = [int(p) if p else 0 for p in re.split("[;:]", m.group(1))] or [0]
                i = 0
                while i < len(params):
                    p = params[i]
                    if p == 0:
                        fg = bg = None
                        reverse = False
                    elif p == 7:
                        reverse = True
                    elif p == 27:
                        reverse = False
                    elif p in (38, 48) and i + 1 < len(params):
                        if params[i + 1] == 2:
                            c = tuple(params[i + 2:i + 5])
                            i += 4
                        else:
                            c = xterm_256(params[i + 2])
                            i += 2
                        if p == 38:
                            fg = c
                        else:
                            bg = c
                    elif p == 39:
                        fg = None
                    elif p == 49:
                        bg = None
                    elif 30 <= p <= 37:
                        fg = xterm_256(p - 30)
                    elif 40 <= p <= 47:
                        bg = xterm_256(p - 40)
                    elif 90 <= p <= 97:
                        fg = xterm_256(p - 90 + 8)
                    elif 100 <= p <= 107:
                        bg = xterm_256(p - 100 + 8)
                    i += 1
                pos = m.end()
                continue
            ch = line[pos]
            pos += 1
            cells.append((ch, bg, fg) if reverse else (ch, fg, bg))
        rows.append(cells)
    return rows


# The share of a cell the foreground covers, for the block elements.
def _coverage():
    cov = {" ": (lambda x, y: 0), "\u2588": (lambda x, y: 1)}
    for k in range(1, 8):  # lower k/8 blocks, left k/8 blocks
        cov[chr(0x2581 + k - 1)] = (lambda k: lambda x, y: 1 if y >= 1 - k / 8 else 0)(k)
        cov[chr(0x258F - k + 1)] = (lambda k: lambda x, y: 1 if x < k / 8 else 0)(k)
    cov["\u2580"] = lambda x, y: 1 if y < 0.5 else 0
    cov["\u2590"] = lambda x, y: 1 if x >= 0.5 else 0
    cov["\u2594"] = lambda x, y: 1 if y < 1 / 8 else 0
    cov["\u2595"] = lambda x, y: 1 if x >= 7 / 8 else 0
    quads = {"\u2596": "0010", "\u2597": "0001", "\u2598": "1000", "\u259D": "0100",
             "\u259A": "1001", "\u259E": "0110", "\u2599": "1011", "\u259B": "1110",
             "\u259C": "1101", "\u259F": "0111"}
    for ch, q in quads.items():
        cov[ch] = (lambda q: lambda x, y: int(q[(2 if y >= 0.5 else 0) + (1 if x >= 0.5 else 0)]))(q)
    return cov


COVERAGE = _coverage()
SAMPLES = [((i + 0.5) / 8, (j + 0.5) / 8) for i in range(8) for j in range(8)]


def cell_mean(ch, fg, bg, default_bg=(0, 0, 0)):
    """The cell's colour averaged over it, or None for a glyph of unknown coverage."""
    f = COVERAGE.get(ch)
    if f is None:
        return None
    bg = bg if bg is not None else default_bg
    fg = fg if fg is not None else (229, 229, 229)
    share = sum(f(x, y) for x, y in SAMPLES) / len(SAMPLES)
    return tuple(fg[k] * share + bg[k] * (1 - share) for k in range(3))


def compare_cells(rows, picture, rect, tolerance):
    """rect: (column, row, columns, rows) of the picture in the capture. Returns
    (cells compared, cells within tolerance, worst difference)."""
    col0, row0, ncols, nrows = rect
    compared = matched = 0
    worst = 0
    for r in range(nrows):
        for c in range(ncols):
            if row0 + r >= len(rows) or col0 + c >= len(rows[row0 + r]):
                compared += 1
                continue
            ch, fg, bg = rows[row0 + r][col0 + c]
            shown = cell_mean(ch, fg, bg)
            if shown is None:
                continue
            x0, x1 = c * WIDTH // ncols, (c + 1) * WIDTH // ncols
            y0, y1 = r * HEIGHT // nrows, (r + 1) * HEIGHT // nrows
            want, _ = region_average(picture, x0, y0, x1, y1)
            d = distance(shown, want)
            compared += 1
            worst = max(worst, d)
            if d <= tolerance:
                matched += 1
    return compared, matched, worst


def picture_columns(rows):
    """The first and last column (over all rows) of cells with a background colour."""
    first, last = None, None
    for cells in rows:
        for i, (ch, fg, bg) in enumerate(cells):
            if bg is not None or (ch != " " and fg is not None):
                first = i if first is None else min(first, i)
                last = i if last is None else max(last, i)
    return first, last


# --- sixel and kitty ------------------------------------------------------------


def decode_sixel(data, start=None):
    """The last sixel image in data (bytes), the one left on the screen, or
    the one that starts at start: (width, height, RGB bytes)."""
    start = data.rfind(b"\x1bP") if start is None else start
    q = data.find(b"q", start)
    end = data.find(b"\x1b\\", q)
    assert start >= 0 and q > 0 and end > 0, "no sixel image"
    body = data[q + 1:end].decode("ascii")
    m = re.match(r'"(\d+);(\d+);(\d+);(\d+)', body)
    assert m, "no raster attributes"
    width, height = int(m.group(3)), int(m.group(4))
    index = bytearray(width * height)
    palette = {}
    x = y = colour = 0
    for t in re.finditer(r"#(\d+)(?:;(\d+);(\d+);(\d+);(\d+))?|!(\d+)([?-~])|([?-~])|([$-])",
                         body[m.end():]):
        if t.group(1) is not None:
            colour = int(t.group(1))
            if t.group(2) is not None:
                assert t.group(2) == "2", "sixel colour not in RGB"
                palette[colour] = tuple(round(int(t.group(k)) * 255 / 100) for k in (3, 4, 5))
            continue
        if t.group(9) == "$":
            x = 0
            continue
        if t.group(9) == "-":
            x = 0
            y += 6
            continue
        count, ch = (int(t.group(6)), t.group(7)) if t.group(6) else (1, t.group(8))
        bits = ord(ch) - 63
        n = max(0, min(count, width - x))
        for k in range(6):
            if bits & (1 << k) and y + k < height:
                at = (y + k) * width + x
                index[at:at + n] = bytes([colour]) * n
        x += count
    lut = [bytes(palette.get(c, (0, 0, 0))) for c in range(256)]
    return width, height, b"".join(lut[c] for c in index)


def composite_sixels(data, cells, cell_pixels):
    """The screen as the sixel images in data leave it, each drawn where the
    cursor was put before it (ESC [ row ; column H); ESC [2J clears."""
    width, height = cells[0] * cell_pixels[0], cells[1] * cell_pixels[1]
    screen = bytearray(width * height * 3)
    row = col = 1
    for m in re.finditer(rb"\x1b\[(\d+);(\d+)H|\x1b\[2J|\x1bP", data):
        if m.group(0) == b"\x1b[2J":
            screen = bytearray(width * height * 3)
        elif m.group(1):
            row, col = int(m.group(1)), int(m.group(2))
        else:
            w, h, rgb = decode_sixel(data, m.start())
            x0, y0 = (col - 1) * cell_pixels[0], (row - 1) * cell_pixels[1]
            for y in range(min(h, height - y0)):
                at = ((y0 + y) * width + x0) * 3
                n = min(w, width - x0) * 3
                screen[at:at + n] = rgb[y * w * 3:y * w * 3 + n]
    return width, height, bytes(screen)


def crop(image, x, y, w, h):
    iw, ih, rgb = image
    out = bytearray()
    for line in range(y, y + h):
        out += rgb[(line * iw + x) * 3:(line * iw + x + w) * 3]
    return w, h, bytes(out)


def decode_kitty(data):
    """The last kitty image (direct RGB or RGBA, possibly in chunks), the one
    left on the screen: (width, height, RGB)."""
    import base64
    payload = b""
    params = None
    data = data[data.rfind(b"\x1b_Ga=T"):]
    for m in re.finditer(rb"\x1b_G([^;\x1b]*)(?:;([^\x1b]*))?\x1b\\", data):
        keys = dict(kv.split(b"=", 1) for kv in m.group(1).split(b",") if b"=" in kv)
        if params is None:
            if b"a" in keys and keys[b"a"] not in (b"T", b"t"):
                continue
            params = keys
        payload += base64.b64decode(m.group(2) or b"")  # each piece is padded on its own
        if keys.get(b"m", b"0") == b"0":
            break
    assert params is not None, "no kitty image"
    fmt = int(params.get(b"f", b"32"))
    width, height = int(params[b"s"]), int(params[b"v"])
    raw = payload
    if params.get(b"o") == b"z":
        raw = zlib.decompress(raw)
    bpp = 4 if fmt == 32 else 3
    rgb = bytearray()
    for i in range(width * height):
        rgb += raw[i * bpp:i * bpp + 3]
    return width, height, bytes(rgb)


def compare_scaled(image, picture, tolerance):
    """Share of sample points of the image (scaled to 640 x 400) whose colour is
    within tolerance of the picture's, sampled away from colour edges."""
    w, h, rgb = image
    total = good = 0
    for sy in range(4, HEIGHT, 8):
        for sx in range(4, WIDTH, 8):
            want, spread = region_average(picture, max(sx - 4, 0), max(sy - 4, 0),
                                          min(sx + 4, WIDTH), min(sy + 4, HEIGHT))
            if spread > 8:
                continue  # an edge: scaling moves it
            ix, iy = sx * w // WIDTH, sy * h // HEIGHT
            got = rgb[(iy * w + ix) * 3:(iy * w + ix) * 3 + 3]
            total += 1
            if distance(got, want) <= tolerance:
                good += 1
    return good / total if total else 0.0
