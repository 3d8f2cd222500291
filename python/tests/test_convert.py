"""rastelo.convert and rastelo.formats against rastelo-convert; threads;
the stub and the version."""

import ast
import concurrent.futures
import filecmp
import pathlib
import re

import numpy as np
import pytest

import rastelo
from conftest import CONVERT, EXAMPLES, SOURCE_DIR, convert_cli, generate, run


@pytest.mark.parametrize("text", [False, True], ids=["stp", "txt"])
@pytest.mark.parametrize("jobs", [1, 2])
def test_convert_writes_the_files_of_rastelo_convert(text, jobs, examples, tmp_path):
    inputs = list(examples.values())
    convert_cli(inputs, tmp_path / "cli", text)
    (tmp_path / "py").mkdir()
    results = rastelo.convert(inputs, output_dir=tmp_path / "py", text=text, jobs=jobs)
    assert [r.input for r in results] == inputs
    comparison = filecmp.dircmp(tmp_path / "cli", tmp_path / "py")
    assert comparison.left_list == comparison.right_list and not comparison.diff_files
    for result in results:
        assert result.error is None
        if result.output is None:  # the STP input, never written over
            assert not text and result.input.suffix == ".stp"
        else:
            assert pathlib.Path(result.output).parent == tmp_path / "py"


def test_convert_reports_each_failure_and_goes_on(examples, tmp_path):
    (tmp_path / "notes.xyz").write_text("x")
    (tmp_path / "lone.tf0").write_bytes(b"\0" * 8)
    results = rastelo.convert(
        [tmp_path / "notes.xyz", tmp_path / "lone.tf0", examples["AFM text image"], tmp_path / "gone.plt"],
        output_dir=tmp_path,
    )
    assert [r.output is None for r in results] == [True, True, False, True]
    assert results[0].error == "not a file type Rastelo reads"
    assert results[1].error.startswith("Cant read file: ") and 'lone.par": parameter file' in results[1].error
    assert results[3].error == "cannot open the file: No such file or directory"
    assert pathlib.Path(results[2].output) == tmp_path / "afm.stp"


def test_convert_takes_parameter_files_as_read_and_refuses_folders(examples, tmp_path):
    # As a glob of a folder names them: the parameter file is read with its
    # image and is no failure; a folder is one, with the ways to name its files.
    (tmp_path / "sub").mkdir()
    image = examples["SCALA topography image"]
    parameters = image.with_suffix(".par")
    results = rastelo.convert([parameters, image, tmp_path / "sub"], output_dir=tmp_path)
    assert results[0].error is None and results[0].output is None
    assert results[1].error is None and results[1].output is not None
    assert results[2].output is None and results[2].error.startswith("a folder, not a file: ")
    assert "DIR/*" in results[2].error


def test_convert_checks_its_arguments(examples, tmp_path):
    with pytest.raises(FileNotFoundError):
        rastelo.convert([examples["AFM text image"]], output_dir=tmp_path / "none")
    with pytest.raises(ValueError):
        rastelo.convert([examples["AFM text image"]], jobs=0)
    # A list that rastelo-convert refuses as a whole.
    with pytest.raises(ValueError, match="a path of the list is too long"):
        rastelo.convert([examples["AFM text image"], "a" * 2**20 + ".plt"], output_dir=tmp_path)
    # One path alone is one entry, not a list of characters.
    (result,) = rastelo.convert(str(examples["AFM text image"]), output_dir=tmp_path)
    assert result.error is None


# Any whole number of at least 1 is a number of jobs: numpy's integers, and
# more jobs than there are files or threads.
@pytest.mark.parametrize("jobs", [np.int64(2), np.uint8(1), 2**40])
def test_jobs_are_any_whole_number(jobs, examples, tmp_path):
    (result,) = rastelo.convert([examples["AFM text image"]], output_dir=tmp_path, jobs=jobs)
    assert result.error is None and pathlib.Path(result.output).exists()


@pytest.mark.parametrize("jobs", [0, -1, np.int64(0), 2.0, "2", None])
def test_jobs_that_are_no_whole_number_of_at_least_1_are_refused(jobs, examples, tmp_path):
    with pytest.raises(ValueError, match="jobs must be a whole number of at least 1"):
        rastelo.convert([examples["AFM text image"]], output_dir=tmp_path, jobs=jobs)
    assert list(tmp_path.iterdir()) == []


def test_formats_are_the_table_that_rastelo_convert_lists():
    help_text = run(CONVERT, "--help").stdout.decode()
    extensions = {e for line in help_text.splitlines() for e in re.findall(r"(?<=\s)\.\S+(?=\s)", line)}
    table = rastelo.formats()
    assert {f.extension for f in table} <= extensions
    assert {f.name for f in table} == set(EXAMPLES)
    scan = next(f for f in table if f.extension == ".dat")
    assert (scan.name, scan.companion) == ("SCAN image", ".sca")


def test_threads_read_and_write_as_one_thread_does(tmp_path):
    files = [p for seed in range(4) for p in generate(tmp_path / str(seed), f"{40 + seed}x{30 + seed}").values()]

    def work(path):
        image = rastelo.read(path)
        out = tmp_path / "out" / f"{files.index(path)}.txt"
        rastelo.write_text(out, image)
        return image.data.copy(), out.read_bytes()

    (tmp_path / "out").mkdir()
    serial = [work(p) for p in files]
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        parallel = list(pool.map(work, files * 3))
    for (data, text), (again, text_again) in zip(serial * 3, parallel):
        np.testing.assert_array_equal(data, again)
        assert text == text_again


def test_the_stub_names_what_the_module_exports():
    stub = ast.parse((pathlib.Path(rastelo.__file__).with_name("__init__.pyi")).read_text())
    named = {node.name for node in stub.body if isinstance(node, (ast.ClassDef, ast.FunctionDef))}
    named |= {t.id for node in stub.body if isinstance(node, ast.AnnAssign) for t in [node.target]}
    assert set(rastelo.__all__) <= named | {"__version__"}
    for name in rastelo.__all__:
        assert getattr(rastelo, name).__doc__ or name == "__version__", name


def test_dir_lists_the_modules_own_names_only():
    own = {name for name in dir(rastelo) if not name.startswith("__")}
    assert own == set(rastelo.__all__) - {"__version__"}
    # What it imports stays out of sight: not np, os, re, warnings, Union, ...
    assert not {"np", "os", "re", "warnings", "Union", "Any"} & set(dir(rastelo))


def test_the_version_is_the_programs():
    assert run(CONVERT, "--version").stdout.decode().split() == ["rastelo-convert", rastelo.__version__]
    project = (SOURCE_DIR / "CMakeLists.txt").read_text()
    assert f"VERSION {rastelo.__version__} " in project
