#!/usr/bin/env python3
"""Checks that Gwyddion read one of our STP files as we wrote it.

Compares the data field of GWY (Gwyddion's own file, converted from our STP)
with TXT (our text table of the same image: last row first, every sample
followed by ", "). Gwyddion scales the values to its units, so the two must
agree up to one positive factor, and in the same order of rows and columns:
Gwyddion's first row is the first line of our table. A reversed order of rows
or columns is a fault of the STP file and fails; the message says which.
"""
import subprocess
import sys
from pathlib import Path


def our_rows(path):
    rows = []
    for line in Path(path).read_bytes().decode("latin-1").split("\r\n"):
        if line:
            rows.append([float(v) for v in line.split(", ") if v.strip()])
    return rows


def gwyddion_rows(path):
    script = Path(__file__).with_name("gwy_data.py")
    text = subprocess.run([sys.executable, str(script), path], check=True,
                          capture_output=True, text=True).stdout
    return [[float(v) for v in line.split()] for line in text.splitlines()]


def flips(rows):
    yield "rows reversed", rows[::-1]
    yield "columns reversed", [r[::-1] for r in rows]
    yield "both reversed", [r[::-1] for r in rows[::-1]]


def agree(a, b):
    if len(a) != len(b) or any(len(x) != len(y) for x, y in zip(a, b)):
        return None
    flat_a = [v for r in a for v in r]
    flat_b = [v for r in b for v in r]
    norm_b = sum(abs(v) for v in flat_b)
    if norm_b == 0:
        return 1.0 if all(v == 0 for v in flat_a) else None
    scale = sum(abs(v) for v in flat_a) / norm_b
    worst = max(abs(x - scale * y) for x, y in zip(flat_a, flat_b))
    return scale if worst <= 1e-6 * max(abs(v) for v in flat_a) else None


def main(gwy, txt):
    theirs = gwyddion_rows(gwy)
    ours = our_rows(txt)
    scale = agree(theirs, ours)
    if scale is not None and scale > 0:
        print(f"{gwy}: same samples as {txt} (scale {scale:g})")
        return 0
    for name, flipped in flips(ours):
        scale = agree(theirs, flipped)
        if scale is not None and scale > 0:
            print(f"{gwy}: Gwyddion reads the samples of {txt} in another order "
                  f"({name}): the STP file stores them in the wrong order")
            return 1
    print(f"{gwy}: Gwyddion's samples differ from {txt}")
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
