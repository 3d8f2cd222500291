"""Fixtures of the module's tests: sample files made by rastelo-gen, the
outputs of rastelo-convert, and readers of those outputs that use numpy
alone (as docs/formats.md describes the files), so that the module is
checked against the programs, not against itself.

CTest sets RASTELO_CONVERT, RASTELO_GEN and RASTELO_SOURCE_DIR, and
PYTHONPATH to the module of the build tree."""

import os
import pathlib
import subprocess

import numpy as np
import pytest

from rastelo import _rastelo

CONVERT = os.environ.get("RASTELO_CONVERT", "")
GEN = os.environ.get("RASTELO_GEN", "")
SOURCE_DIR = pathlib.Path(os.environ.get("RASTELO_SOURCE_DIR", pathlib.Path(__file__).parents[2]))

# The file that `rastelo-gen examples` makes of every format, by format
# name, as each format declares it.
EXAMPLES = dict(_rastelo.format_examples())


def run(*command, **kwargs):
    return subprocess.run([str(c) for c in command], check=True, capture_output=True, **kwargs)


def generate(folder, size="64x48"):
    """One file of every kind in `folder`; returns {format name: path}."""
    if not GEN:
        pytest.fail("RASTELO_GEN names no rastelo-gen (run the tests through ctest)")
    run(GEN, "examples", folder, "--size", size)
    files = {kind: pathlib.Path(folder) / name for kind, name in EXAMPLES.items()}
    missing = sorted(kind for kind, path in files.items() if not EXAMPLES[kind] or not path.is_file())
    if missing:
        pytest.fail(f"rastelo-gen examples made no example of {', '.join(missing)}")
    return files


@pytest.fixture(scope="session")
def examples(tmp_path_factory):
    """Files of every kind, 3 columns by 5 rows: rectangular, so that rows
    and columns cannot be mixed up."""
    return generate(tmp_path_factory.mktemp("examples"), "3x5")


def convert_cli(files, folder, text=False):
    """rastelo-convert's outputs of `files` in `folder`."""
    if not CONVERT:
        pytest.fail("RASTELO_CONVERT names no rastelo-convert (run the tests through ctest)")
    os.makedirs(folder, exist_ok=True)
    run(CONVERT, *(["--txt"] if text else []), "-o", folder, *files)


def read_stp_samples(path):
    """The samples of an STP file as data[row - 1, column - 1], read with
    numpy as docs/formats.md describes the file."""
    content = pathlib.Path(path).read_bytes()
    header = {}
    for line in content[: content.index(b"[Header end]")].decode("latin-1").splitlines():
        key, colon, value = line.rpartition(":")
        if colon:
            header[key.strip()] = value.strip()
    rows, columns = int(header["Number of rows"]), int(header["Number of columns"])
    dtype = {"integer": "<i2", "float": "<f4", "double": "<f8"}[header["Image Data Type"]]
    samples = np.frombuffer(content, dtype, rows * columns, int(header["Image header size"]))
    return samples.reshape(rows, columns)[:, ::-1]


def read_text_samples(path):
    """The samples of a text table as data[row - 1, column - 1]: the table
    lists the last row first."""
    lines = pathlib.Path(path).read_text("ascii").splitlines()
    rows = [[float(v) for v in line.split(",")[:-1]] for line in lines]
    return np.array(rows[::-1])
