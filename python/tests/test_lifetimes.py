"""read_lifetimes and read_decays against the files rastelo-gen draws from
known decays, against rastelo-convert's lifetime outputs, and for the
numpy arrays they hand over."""

import math

import numpy as np
import pytest

import rastelo
from conftest import CONVERT, GEN, run

xarray = pytest.importorskip("xarray")


@pytest.fixture(scope="module")
def two_lifetimes(tmp_path_factory):
    folder = tmp_path_factory.mktemp("flim")
    run(GEN, "pt3", folder / "two", "--size", "32x16", "--records", "400000",
        "--decay", "tau=1,shift=0", "--decay", "tau=4,shift=0")
    return folder / "two.pt3"


def test_the_dataset_holds_counts_times_and_phasors_of_the_count_image(two_lifetimes):
    data = rastelo.read_lifetimes(two_lifetimes)
    image = rastelo.read(two_lifetimes)
    assert data.counts.shape == image.data.shape
    np.testing.assert_array_equal(data.counts.values, image.data)
    assert data.mean_arrival_time.attrs["units"] == "ns"
    assert data.x.attrs["units"] == "m"
    assert data.decay.sum() == image.data.sum()
    # Left half 1 ns, right half 4 ns: their pooled phasors on the circle.
    omega = 2 * math.pi / data.attrs["sync_period_ns"]
    for columns, tau in ((slice(0, 14), 1.0), (slice(18, 32), 4.0)):
        n = data.counts[:, columns].values
        g = np.nansum(data.g[:, columns].values * n) / n.sum()
        s = np.nansum(data.s[:, columns].values * n) / n.sum()
        wt = omega * tau
        assert g == pytest.approx(1 / (1 + wt * wt), abs=4 / math.sqrt(n.sum()))
        assert s == pytest.approx(wt / (1 + wt * wt), abs=4 / math.sqrt(n.sum()))


def test_calibrated_lifetimes_and_holes(two_lifetimes):
    data = rastelo.read_lifetimes(two_lifetimes, calibration=(0, 1), threshold=10**9)
    assert np.isnan(data.mean_arrival_time.values).all()
    assert np.isnan(data.tau_phase.values).all()
    whole = rastelo.read_lifetimes(two_lifetimes, binning=16, calibration=(0, 1))
    assert whole.tau_phase.shape == (1, 2)
    np.testing.assert_allclose(whole.tau_phase.values[0], [1.0, 4.0], rtol=0.05)
    np.testing.assert_allclose(whole.tau_modulation.values[0], [1.0, 4.0], rtol=0.05)


def test_the_mean_arrival_time_equals_the_command_lines(two_lifetimes, tmp_path):
    run(CONVERT, "--lifetime", "-o", tmp_path, two_lifetimes)
    written = rastelo.read(tmp_path / "two.pt3.tau.stp").data
    data = rastelo.read_lifetimes(two_lifetimes).mean_arrival_time.values
    np.testing.assert_array_equal(written, np.nan_to_num(data, nan=0.0))


def test_the_cube_is_handed_over_and_sums_to_the_counts(two_lifetimes):
    decays = rastelo.read_decays(two_lifetimes, bins=50)
    image = rastelo.read(two_lifetimes)
    assert decays.cube.shape == image.data.shape + (50,)
    assert decays.cube.dtype == np.uint32
    assert not decays.cube.flags.owndata  # the module's buffer, not a copy
    np.testing.assert_array_equal(decays.cube.sum(axis=2), image.data)
    assert len(decays.bin_edges) == 51
    assert decays.decay.sum() == image.data.sum()
    assert decays.time[1] - decays.time[0] == pytest.approx(image.metadata["Resolution"])


def test_a_reference_of_one_lifetime_calibrates_to_that_lifetime(tmp_path):
    # A reference of 2.5 ns read as if it were 2.5 ns gives back 2.5 ns in both
    # lifetimes, whatever the set-up's phase and modulation.
    run(GEN, "pt3", tmp_path / "ref", "--size", "16x16", "--records", "200000",
        "--decay", "tau=2.5,shift=0.3")
    reference = tmp_path / "ref.pt3"
    data = rastelo.read_lifetimes(reference, binning=16, reference=reference,
                                  reference_lifetime=2.5)
    assert float(data["tau_phase"].values.squeeze()) == pytest.approx(2.5, rel=1e-9)
    assert float(data["tau_modulation"].values.squeeze()) == pytest.approx(2.5, rel=1e-9)


def test_bad_requests(two_lifetimes, tmp_path):
    with pytest.raises(MemoryError):
        rastelo.read_decays(two_lifetimes, bins=3000, budget=1 << 20)
    with pytest.raises(ValueError):
        rastelo.read_lifetimes(two_lifetimes, gate=(5, 2))
    with pytest.raises(rastelo.MissingFileError):
        rastelo.read_lifetimes(tmp_path / "none.pt3")
    with pytest.raises(rastelo.MissingFileError):
        rastelo.read_lifetimes(two_lifetimes, reference=tmp_path / "none.pt3")
    damaged = tmp_path / "damaged.pt3"
    damaged.write_bytes(two_lifetimes.read_bytes()[:-4000])
    with pytest.raises(rastelo.BadFileError) as lifetimes:
        rastelo.read_lifetimes(damaged)
    with pytest.raises(rastelo.BadFileError) as plain:
        rastelo.read(damaged)
    assert str(lifetimes.value) == str(plain.value)
