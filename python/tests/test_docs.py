"""The notebook of docs/python.md runs as written: its cells in order, in one
namespace, each printing exactly the output shown after it."""

import contextlib
import io
import pathlib
import re
import shutil
import struct

import matplotlib

import rastelo  # noqa: F401 (the page imports it itself)
from conftest import SOURCE_DIR

matplotlib.use("Agg")

PAGE = SOURCE_DIR / "docs" / "python.md"


def cells():
    """(code, expected output or None) for each python block of the page."""
    blocks = re.findall(r"```(\w+)\n(.*?)```", PAGE.read_text(), re.S)
    for (language, code), following in zip(blocks, blocks[1:] + [("", "")]):
        if language == "python":
            yield code, following[1] if following[0] == "text" else None


def png_size(path):
    header = pathlib.Path(path).read_bytes()[:24]
    assert header[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", header[16:24])


def test_the_notebook_runs_as_written(tmp_path, monkeypatch):
    shutil.copytree(SOURCE_DIR / "examples", tmp_path / "examples")
    monkeypatch.chdir(tmp_path)
    namespace = {}
    ran = 0
    for code, expected in cells():
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            exec(compile(code, str(PAGE), "exec"), namespace)
        if expected is not None:
            assert printed.getvalue() == expected, code
        ran += 1
    assert ran >= 6
    # The picture the page shows is the one the notebook draws.
    assert png_size("rastelo-example.png") == png_size(SOURCE_DIR / "docs" / "python-example.png")
    assert "(python-example.png)" in PAGE.read_text()
