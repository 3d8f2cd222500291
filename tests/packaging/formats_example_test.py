"""Runs the Python example of docs/formats.md on STP files that rastelo-convert
writes from generated inputs of every kind, and checks that it gives exactly
the samples of the text tables of the same inputs, parsed here on their own.

Arguments: docs/formats.md, rastelo-convert, rastelo-gen.
"""

import math
import re
import subprocess
import sys
import tempfile
from pathlib import Path

formats_md, convert, gen = sys.argv[1:4]

# Input, its STP output, the data type its header must state, and how the
# samples must relate to the text table. The generated SCALA count image holds
# counts beyond 16 bits, so it exercises the 8-byte layout; the generated SCAN
# image holds samples on both sides of 32768, which its STP file holds as
# heights in metres: the table's integers times one step.
CASES = [
    ("afm.plt", "afm.stp", "double", "scientific"),
    ("scala.tf0", "scala.tf0.stp", "integer", "integer"),
    ("scan01b.dat", "scan01b.dat.stp", "double", "steps"),
    ("photons.pt3", "photons.pt3.stp", "integer", "integer"),
    ("scala.tlf0", "scala.tlf0.stp", "double", "integer"),
]


def example_code():
    """The one Python block of the document."""
    blocks = re.findall(r"```python\n(.*?)```", Path(formats_md).read_text(), re.S)
    assert len(blocks) == 1, f"expected one Python block in {formats_md}, found {len(blocks)}"
    return blocks[0]


def table_tokens(path):
    """The sample texts of a text table, row 1 first, checked for the layout:
    CR LF line ends and ", " after every sample."""
    raw = Path(path).read_bytes()
    assert raw.endswith(b"\r\n"), f"{path}: no CR LF at the end"
    lines = raw.decode("ascii").split("\r\n")[:-1]
    rows = []
    for line in lines:
        assert line.endswith(", "), f"{path}: a line does not end with ', ': {line[-30:]!r}"
        rows.append(line[:-2].split(", "))
    return rows[::-1]


def scientific(value):
    """The 22-character notation of the text tables, from Python's own
    correctly rounded formatting."""
    if math.isnan(value):
        return "Nan"
    if math.isinf(value):
        return "+Inf" if value > 0 else "-Inf"
    mantissa, exponent = f"{abs(value):.14E}".split("E")
    sign = "-" if value < 0 else " "
    return f"{sign}{mantissa}E{exponent[0]}{abs(int(exponent)):03d}"


def check(header, image, tokens, data_type, kind):
    failures = []
    if header["Image Data Type"] != data_type:
        failures.append(f"data type {header['Image Data Type']!r}, expected {data_type!r}")
    columns, rows = int(header["Number of columns"]), int(header["Number of rows"])
    if (rows, columns) != (len(tokens), len(tokens[0])):
        failures.append(f"size {columns} x {rows}, table {len(tokens[0])} x {len(tokens)}")
        return failures
    if [len(row) for row in image] != [columns] * rows:
        failures.append("the image rows do not have the stated length")
        return failures
    step = None
    for r in range(rows):
        for c in range(columns):
            value, text = image[r][c], tokens[r][c]
            if kind == "integer":
                ok = value == int(text)
                shown = repr(value)
            elif kind == "steps":
                step = step or (value / int(text) if int(text) else None)
                ok = step is not None and abs(value - int(text) * step) <= 1e-12 * abs(value)
                shown = repr(value)
            else:
                shown = scientific(value)
                ok = shown == text
            if not ok:
                failures.append(f"row {r + 1}, column {c + 1}: example gives {shown}, table {text!r}")
                if len(failures) > 5:
                    return failures
    return failures


def main():
    namespace = {"__name__": "formats_example"}
    exec(compile(example_code(), formats_md, "exec"), namespace)
    read_stp, read_text_table = namespace["read_stp"], namespace["read_text_table"]

    failures = []
    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        inputs, stp, txt = work / "in", work / "stp", work / "txt"
        for folder in (stp, txt):
            folder.mkdir()
        subprocess.run([gen, "examples", str(inputs)], check=True, capture_output=True)
        sources = [str(inputs / source) for source, *_ in CASES]
        subprocess.run([convert, "-o", str(stp), *sources], check=True, capture_output=True)
        # One table folder per input: scala.tf0 and scala.tlf0 both give scala.txt.
        for source, output, *_ in CASES:
            (txt / output).mkdir()
            subprocess.run([convert, "--txt", "-o", str(txt / output), str(inputs / source)],
                           check=True, capture_output=True)

        for source, output, data_type, kind in CASES:
            table = txt / output / (Path(source).stem + ".txt")
            header, image = read_stp(stp / output)
            problems = check(header, image, table_tokens(table), data_type, kind)
            # The document's table reader gives the same image from the table.
            if not problems and kind != "steps" and read_text_table(table) != image:
                problems.append("read_text_table differs from read_stp")
            if source == "scala.tlf0" and not problems and max(map(max, image)) <= 32767:
                problems.append("no count beyond 16 bits: the 8-byte layout was not exercised")
            failures += [f"{output}: {p}" for p in problems]
            print(f"{output}: {header['Number of columns']} x {header['Number of rows']}, "
                  f"{data_type}, {'ok' if not problems else 'FAILED'}")

        # An STP input (written by our generator) read by the example and by
        # rastelo-convert --txt.
        subprocess.run([convert, "--txt", "-o", str(txt), str(inputs / "wsxm.stp")], check=True,
                       capture_output=True)
        header, image = read_stp(inputs / "wsxm.stp")
        problems = check(header, image, table_tokens(txt / "wsxm.txt"), "double", "scientific")
        failures += [f"wsxm.stp: {p}" for p in problems]
        print(f"wsxm.stp: {'ok' if not problems else 'FAILED'}")

    for failure in failures:
        print("FAIL:", failure)
    sys.exit(1 if failures else 0)


main()
