#!/usr/bin/env python3
"""Plots the values of an algorithm's signal blocks ("Функция") as a PNG.

    scripts/plot-signals.py ALGORITHM.vrl OUT.png [--cli BUILD/src/cli/vertulan-cli]
                            [--seed N] [--runs N] [--width PIXELS]

The algorithm is written by vertulan-cli with a manifest (in a scratch folder,
removed at the end); the values of each block whose method is "Функция" are
drawn in a panel of their own, top to bottom in the order of the blocks, the
first --runs of them (every value of the block, k = 0, 1, ...), each panel
scaled to its values' range with its zero line dashed where it lies inside.
The PNG is written by this script itself (no plotting library needed).
"""
import argparse
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

COLOURS = [(31, 119, 180), (214, 39, 40), (44, 160, 44), (148, 103, 189), (255, 127, 14), (23, 190, 207)]
PANEL_HEIGHT = 130
MARGIN = 12


class Canvas:
    def __init__(self, width, height, background=(255, 255, 255)):
        self.width, self.height = width, height
        self.rows = [bytearray(bytes(background) * width) for _ in range(height)]

    def dot(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.rows[y][3 * x:3 * x + 3] = bytes(colour)

    def line(self, x0, y0, x1, y1, colour, dash=0):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err, step = dx + dy, 0
        while True:
            if not dash or (step // dash) % 2 == 0:
                self.dot(x0, y0, colour)
            step += 1
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def png(self):
        raw = b"".join(b"\x00" + bytes(r) for r in self.rows)

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def signal_blocks(algorithm):
    """The block numbers (lines from 0) whose method is "Функция"."""
    with open(algorithm, "rb") as f:
        lines = f.read().decode("cp1251").split("\r\n")
    return [i for i, line in enumerate(lines) if line.split(";;;")[1:2] == ["Функция"]]


def values_of(cli, algorithm, seed, blocks, runs):
    scratch = tempfile.mkdtemp(prefix="plot-signals-")
    try:
        out, manifest = os.path.join(scratch, "out.bin"), os.path.join(scratch, "out.jsonl")
        run = subprocess.run([cli, "generate", algorithm, "-o", out, "--seed", str(seed), "--manifest", manifest],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if run.returncode != 0:
            sys.exit(run.stderr.decode("utf-8", "replace"))
        values = {b: [] for b in blocks}
        with open(manifest, encoding="utf-8") as f:
            for line in f:
                v = json.loads(line)
                if v.get("kind") == "number" and v["block"] in values and len(values[v["block"]]) < runs:
                    values[v["block"]].append(float(v["value"]))
        return values
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def plot(values, width):
    blocks = [b for b in values if values[b]]
    canvas = Canvas(width, max(1, len(blocks)) * PANEL_HEIGHT)
    for n, b in enumerate(blocks):
        ys = values[b]
        top, bottom = n * PANEL_HEIGHT + MARGIN, (n + 1) * PANEL_HEIGHT - MARGIN
        left, right = MARGIN, width - MARGIN
        lo, hi = min(ys), max(ys)
        if hi == lo:
            lo, hi = lo - 1, hi + 1
        pad = (hi - lo) * 0.05
        lo, hi = lo - pad, hi + pad

        def py(v):
            return int(round(bottom - (v - lo) / (hi - lo) * (bottom - top)))

        def px(k):
            return int(round(left + k * (right - left) / max(1, len(ys) - 1)))
        grey = (200, 200, 200)
        canvas.line(left, top, right, top, grey)
        canvas.line(left, bottom, right, bottom, grey)
        canvas.line(left, top, left, bottom, grey)
        canvas.line(right, top, right, bottom, grey)
        if lo < 0 < hi:
            canvas.line(left, py(0), right, py(0), (150, 150, 150), dash=4)
        colour = COLOURS[n % len(COLOURS)]
        for k in range(1, len(ys)):
            canvas.line(px(k - 1), py(ys[k - 1]), px(k), py(ys[k]), colour)
    return canvas.png()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("algorithm")
    ap.add_argument("out")
    ap.add_argument("--cli", default=os.path.join("build", "src", "cli", "vertulan-cli"))
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--runs", type=int, default=1000)
    ap.add_argument("--width", type=int, default=900)
    args = ap.parse_args()
    blocks = signal_blocks(args.algorithm)
    if not blocks:
        sys.exit(f"{args.algorithm}: no block of the method \"Функция\"")
    png = plot(values_of(args.cli, args.algorithm, args.seed, blocks, args.runs), args.width)
    with open(args.out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
