"""The example of docs/flim.md runs as written: its rastelo-gen lines make
the files, its Python cells print exactly the output shown after them, and
the picture it draws has the size of the one the page shows."""

import contextlib
import io
import re
import shlex

import matplotlib

import rastelo  # noqa: F401 (the page imports it itself)
from conftest import GEN, SOURCE_DIR, run
from test_docs import png_size

matplotlib.use("Agg")

PAGE = SOURCE_DIR / "docs" / "flim.md"


def test_the_flim_example_runs_as_written(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    blocks = re.findall(r"```(\w+)\n(.*?)```", PAGE.read_text(), re.S)
    namespace = {}
    ran = 0
    for (language, code), following in zip(blocks, blocks[1:] + [("", "")]):
        if language == "sh":
            for line in code.splitlines():
                words = shlex.split(line)
                if words and words[0] == "rastelo-gen":
                    run(GEN, *words[1:])
        elif language == "python":
            printed = io.StringIO()
            with contextlib.redirect_stdout(printed):
                exec(compile(code, str(PAGE), "exec"), namespace)
            if following[0] == "text":
                assert printed.getvalue() == following[1], code
            ran += 1
    assert ran == 2
    assert png_size("flim-example.png") == png_size(SOURCE_DIR / "docs" / "flim-example.png")
    assert "(flim-example.png)" in PAGE.read_text()
