"""Files that cannot be read become Python exceptions, never a crash."""

import errno
import os
import pickle
import re
import shutil
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import rastelo
from conftest import GEN, SOURCE_DIR, run


def damaged_scala(folder):
    (folder / "cut.par").write_text("Image Size in X : 64\nImage Size in Y : 48\n")
    (folder / "cut.tf0").write_bytes(b"\0" * 100)
    return folder / "cut.tf0"


def fifo(folder):
    os.mkfifo(folder / "pipe.plt")
    return folder / "pipe.plt"


# How each file fails: the exception classes it is an instance of, errno,
# and a piece of the message.
@pytest.mark.parametrize(
    "make, classes, number, message",
    [
        (lambda d: d / "missing.plt", (rastelo.MissingFileError, FileNotFoundError), errno.ENOENT,
         "No such file or directory"),
        # A SCALA image whose parameter file is missing names that file.
        (lambda d: (d / "lone.tf0").write_bytes(b"\0" * 8) and d / "lone.tf0",
         (rastelo.MissingFileError, FileNotFoundError), errno.ENOENT, 'lone.par": parameter file'),
        (lambda d: (d / "folder.pt3").mkdir() or d / "folder.pt3",
         (rastelo.IsAFolderError, IsADirectoryError), errno.EISDIR, "Is a directory"),
        (lambda d: (d / "notes.xyz").write_text("x") and d / "notes.xyz",
         (rastelo.BadFileError, ValueError), None, "not a file type Rastelo reads"),
        (damaged_scala, (rastelo.BadFileError, ValueError), None,
         "the image file holds 100 bytes, but 64 x 48 samples need 6144"),
        (lambda d: (d / "short.pt3").write_bytes(b"PicoHarp 300\0\0\0\0") and d / "short.pt3",
         (rastelo.BadFileError, ValueError), None, "the file ends inside the PT3 headers"),
        (fifo, (rastelo.BadFileError, ValueError), None, "not a regular file but a FIFO"),
    ],
)
def test_unreadable_files_raise_read_errors(make, classes, number, message, tmp_path):
    path = make(tmp_path)
    with pytest.raises(rastelo.ReadError) as caught:
        rastelo.read(path)
    error = caught.value
    assert isinstance(error, classes)
    assert isinstance(error, OSError) == (number is not None)
    assert error.filename == path and message in error.message
    assert str(error) == f"{path}: {error.message}"
    if number is not None:
        assert error.errno == number
    # Errors travel between processes (concurrent.futures, multiprocessing).
    copy = pickle.loads(pickle.dumps(error))
    assert (type(copy), str(copy)) == (type(error), str(error))


# A caller's code may raise the errors it catches, say in a reader of its own.
@pytest.mark.parametrize(
    "error, shown",
    [
        (rastelo.ReadError("no frames"), "no frames"),
        (rastelo.ReadError("no frames", "run7.tf0"), "run7.tf0: no frames"),
        (rastelo.BadFileError("no frames", None), "no frames"),
        (rastelo.MissingFileError(errno.ENOENT, "gone", "run7.par"), "run7.par: gone"),
    ],
)
def test_read_errors_made_by_callers(error, shown):
    assert str(error) == shown
    copy = pickle.loads(pickle.dumps(error))
    assert (type(copy), str(copy), copy.message, copy.filename) == (type(error), shown, error.message, error.filename)


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads files whatever their permissions")
def test_unreadable_permissions_raise_permission_errors(tmp_path):
    path = tmp_path / "locked.stp"
    path.write_bytes(b"x")
    path.chmod(0)
    with pytest.raises(rastelo.FilePermissionError) as caught:
        rastelo.read(path)
    assert isinstance(caught.value, PermissionError)


def test_an_image_that_does_not_fit_raises_memory_error(tmp_path):
    # 2048 x 2048 counts need 16 MiB; the process may grow by 4 MiB.
    run(GEN, "scala-count", tmp_path / "big", "--size", "2048x2048")
    script = textwrap.dedent(
        """
        import resource, sys
        import numpy, rastelo
        with open("/proc/self/statm") as statm:
            size = int(statm.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (size + 4 * 2**20, resource.RLIM_INFINITY))
        try:
            rastelo.read(sys.argv[1])
        except MemoryError as error:
            print("MemoryError:", error)
        """
    )
    out = subprocess.run([sys.executable, "-c", script, tmp_path / "big.tlf0"], capture_output=True,
                         text=True)
    assert out.returncode == 0, out.stderr
    assert "MemoryError:" in out.stdout and "2048 x 2048" in out.stdout, out.stdout


def test_no_damaged_file_of_the_fuzz_corpus_takes_the_interpreter_down(tmp_path):
    # Every input the fuzzers keep, laid out as the fuzz targets lay it out,
    # read in a child process: it must end normally, each file giving an
    # image or a ReadError, MemoryError.
    script = textwrap.dedent(
        """
        import os, pathlib, sys, warnings
        import rastelo
        corpus, folder = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
        warnings.simplefilter("ignore")

        extensions = {f.extension for f in rastelo.formats()}

        def files(reader, suffix, data):
            parameters, _, samples = data.partition(b"\\0")
            if reader == "afm": return [("a.plt", data)], "a.plt"
            if reader == "pt3": return [("a.pt3", data)], "a.pt3"
            if reader == "stp": return [("a.stp", data)], "a.stp"
            # A seed named with its format's ending is read under that ending.
            if suffix in extensions: return [("a" + suffix, data)], "a" + suffix
            if reader == "scala": return [("a.par", parameters), ("a.tlf0", samples), ("a.tf0", samples)], None
            if reader == "sca": return [("a.sca", parameters), ("ab.dat", samples)], "ab.dat"

        counts = {"read": 0, "refused": 0}
        for input in sorted(corpus.glob("*/*")):
            reader = input.parent.name
            written, target = files(reader, input.suffix.lower(), input.read_bytes())
            for name, content in written:
                (folder / name).write_bytes(content)
            targets = [target] if target else ["a.tlf0", "a.tf0"]
            for target in targets:
                try:
                    image = rastelo.read(folder / target)
                    assert image.data.shape == (image.rows, image.columns), input
                    counts["read"] += 1
                except (rastelo.ReadError, MemoryError):
                    counts["refused"] += 1
            for name, _ in written:
                os.remove(folder / name)
        print(counts["read"], counts["refused"])
        """
    )
    out = subprocess.run([sys.executable, "-c", script, SOURCE_DIR / "fuzz" / "corpus", tmp_path],
                         capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stderr[-2000:]
    read, refused = map(int, out.stdout.split())
    assert read > 100 and refused > 100


def test_paths_of_other_types_are_type_errors():
    with pytest.raises(TypeError):
        rastelo.read(42)


# The system takes a name to end at a NUL byte: "afm.plt\0x.plt" would name
# afm.plt. Nor does any file have a name with a lone surrogate ('\\ud800'),
# which the system's encoding of names cannot give as bytes. Such a name is
# refused and no file is touched.
NO_NAMES = {
    "NUL str": (lambda folder: f"{folder}/afm.plt\0x.plt", "NUL byte"),
    "NUL bytes": (lambda folder: os.fsencode(f"{folder}/afm.plt\0x.plt"), "NUL byte"),
    "surrogate": (lambda folder: f"{folder}/\ud800.plt", r"'\\ud800', which the system's file names"),
}


@pytest.mark.parametrize(
    "call, raises",
    [
        (lambda folder, name: rastelo.read(name), rastelo.BadFileError),
        (lambda folder, name: rastelo.write_stp(name, np.ones((2, 2), np.int16)), ValueError),
        (lambda folder, name: rastelo.write_text(name, np.ones((2, 2))), ValueError),
        (lambda folder, name: rastelo.convert([folder / "afm.plt"], output_dir=name), ValueError),
    ],
    ids=["read", "write_stp", "write_text", "convert output_dir"],
)
@pytest.mark.parametrize("bad", NO_NAMES)
def test_a_name_no_file_can_have_is_refused(call, raises, bad, examples, tmp_path):
    shutil.copy(examples["AFM text image"], tmp_path / "afm.plt")
    name, message = NO_NAMES[bad]
    before = sorted(tmp_path.iterdir())
    with pytest.raises(raises, match=message):
        call(tmp_path, name(tmp_path))
    assert sorted(tmp_path.iterdir()) == before


@pytest.mark.parametrize("bad", NO_NAMES)
def test_convert_refuses_a_name_no_file_can_have_alone(bad, examples, tmp_path):
    shutil.copy(examples["AFM text image"], tmp_path / "afm.plt")
    name, message = NO_NAMES[bad]
    bad, good = name(tmp_path), examples["PT3 photon file"]
    results = rastelo.convert([bad, good], output_dir=tmp_path)
    assert [(r.input, r.output is None) for r in results] == [(bad, True), (good, False)]
    assert re.search(message, results[0].error) and results[1].error is None
    assert sorted(p.name for p in tmp_path.iterdir()) == ["afm.plt", "photons.pt3.stp"]
