"""rastelo.level: the steps of the programs on an Image or a numpy array,
a new image with the steps in its metadata, holes kept, the original
untouched, and the interpreter free while it works."""

import threading

import numpy as np
import pytest

import rastelo
from conftest import GEN, run


def plane_with_offsets(rows=40, columns=56):
    y, x = np.mgrid[0:rows, 0:columns].astype(np.float64)
    offsets = np.sin(1.7 * np.arange(rows) ** 2)[:, None]
    return 1e-9 * (3 + 0.2 * x - 0.7 * y + offsets)


@pytest.mark.parametrize(
    "steps, background",
    [
        ("plane", lambda y, x: 2.0 + 0.5 * x - 0.25 * y),
        ("poly:3x2", lambda y, x: (x / 9 - 1) ** 3 - 2 * (y / 7) ** 2 * (x / 9) + 4),
        ("rows", lambda y, x: np.sin(1.7 * y * y)),
        ("rows:line", lambda y, x: np.sin(1.7 * y * y) + 0.3 * x - 0.1 * y),
    ],
)
def test_array_background_is_removed_exactly_and_holes_stay(steps, background):
    y, x = np.mgrid[0:23, 0:37].astype(np.float64)
    data = background(y, x)
    span = np.ptp(data)
    data[3, 4], data[10, 30], data[20, 0] = np.nan, np.inf, -np.inf
    before = data.copy()
    levelled = rastelo.level(data, steps)
    assert isinstance(levelled, np.ndarray) and levelled.dtype == np.float64
    np.testing.assert_array_equal(data, before)  # the array given is untouched
    finite = np.isfinite(before)
    assert np.abs(levelled[finite]).max() <= 1e-12 * span
    assert np.isnan(levelled[3, 4]) and levelled[10, 30] == np.inf and levelled[20, 0] == -np.inf


def test_image_gives_a_new_image_with_the_steps_in_its_metadata(tmp_path):
    run(GEN, "molecules", tmp_path / "mol", "--size", "96x80")
    image = rastelo.read(tmp_path / "mol.plt")
    raw = image.data.copy()
    levelled = rastelo.level(image, "rows:median , plane,mask,rows,plane,zero")
    assert isinstance(levelled, rastelo.Image)
    np.testing.assert_array_equal(image.data, raw)
    assert "levelling" not in image.metadata
    assert levelled.metadata["levelling"] == "rows,plane,mask,rows,plane,zero"
    assert levelled.kind == image.kind and levelled.x_extent == image.x_extent
    assert levelled.minimum == levelled.data.min() and levelled.maximum == levelled.data.max()
    assert abs(np.median(levelled.data)) < 1e-10  # zero: the background's median
    assert np.ptp(levelled.data) < np.ptp(image.data) / 5
    again = rastelo.level(levelled, "zero:min")
    assert again.metadata["levelling"] == "rows,plane,mask,rows,plane,zero,zero:min"
    assert again.minimum == 0


def test_a_levelled_image_is_written_to_gwy_with_its_steps(tmp_path):
    run(GEN, "molecules", tmp_path / "mol", "--size", "96x80")
    image = rastelo.read(tmp_path / "mol.plt")
    levelled = rastelo.level(image, "rows,plane")
    rastelo.write_gwy(tmp_path / "levelled.gwy", levelled)
    rastelo.write_gwy(tmp_path / "raw.gwy", image)
    back = rastelo.read(tmp_path / "levelled.gwy")
    np.testing.assert_array_equal(back.heights(), levelled.heights())
    assert [v for k, v in back.metadata.items() if k.endswith("/Levelling")] == ["rows,plane"]
    raw = rastelo.read(tmp_path / "raw.gwy")
    np.testing.assert_array_equal(raw.heights(), image.heights())
    assert not [k for k in raw.metadata if "evelling" in k]


def test_integer_and_masked_arrays_and_bad_input():
    counts = np.arange(12, dtype=np.int16).reshape(3, 4)
    expected = np.tile([-1.5, -0.5, 0.5, 1.5], (3, 1))
    np.testing.assert_array_equal(rastelo.level(counts, "rows"), expected)
    masked = np.ma.masked_array(np.ones((2, 3)) * 5, mask=[[0, 1, 0], [0, 0, 0]])
    masked.data[0, 1] = 1000
    out = rastelo.level(masked, "zero")
    assert np.isnan(out[0, 1]) and np.all(out[np.isfinite(out)] == 0)
    with pytest.raises(ValueError, match='levelling step "tilt": not a step'):
        rastelo.level(counts, "plane,tilt")
    with pytest.raises(ValueError, match="2-D"):
        rastelo.level(np.zeros(5), "plane")
    assert rastelo.level(counts, rastelo.RECOMMENDED_LEVELLING).shape == (3, 4)


def test_the_interpreter_lock_is_released():
    # While one thread levels a large image, another keeps counting.
    big = np.random.default_rng(1).normal(size=(2048, 2048))
    counted = []
    done = threading.Event()

    def count():
        n = 0
        while not done.is_set():
            n += 1
        counted.append(n)

    counter = threading.Thread(target=count)
    counter.start()
    try:
        for _ in range(3):
            rastelo.level(big, "rows,poly:2,mask,rows,poly:2,zero")
    finally:
        done.set()
        counter.join()
    # Held, the lock would let the counter run between the calls only.
    assert counted[0] > 200_000, counted
