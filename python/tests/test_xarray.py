"""The xarray engine "rastelo": found through the package's entry point,
one data variable with its unit, coordinates in metres, the header values
as attributes, open_mfdataset over many files, the same object as
Image.to_xarray()."""
import numpy as np
import pytest
import xarray as xr

import rastelo
from conftest import GEN, run


def test_the_engine_is_found_by_name_and_by_extension(examples):
    assert "rastelo" in xr.backends.list_engines()
    engine = xr.backends.list_engines()["rastelo"]
    for kind, path in examples.items():
        assert engine.guess_can_open(str(path)), kind
    assert engine.guess_can_open("A.TF0") and not engine.guess_can_open("a.nc")
    # Without engine=, xarray asks the engines and ours says yes.
    assert "height" in xr.open_dataset(examples["AFM text image"])


@pytest.mark.parametrize(
    "kind, name, units",
    [("AFM text image", "height", "m"), ("SCALA topography image", "height", "m"),
     ("SCAN image", "height", "m"), ("SCALA count image", "counts", "counts"),
     ("PT3 photon file", "counts", "counts"), ("WSxM STP file", "height", "m")],
)
def test_every_kind_gives_one_variable_with_its_unit(kind, name, units, examples):
    ds = xr.open_dataset(examples[kind], engine="rastelo")
    image = rastelo.read(examples[kind])
    assert list(ds.data_vars) == [name]
    assert ds[name].attrs["units"] == units
    assert ds.x.attrs["units"] == ds.y.attrs["units"] == "m"
    np.testing.assert_allclose(ds.x[-1] + ds.x[0], image.x_extent, rtol=1e-12)
    # The same object as Image.to_xarray(), under the variable's name.
    assert ds[name].identical(image.to_xarray().rename(name))
    # Every header value as an attribute, of the variable and the dataset.
    for key, value in image.metadata.items():
        assert ds.attrs[key] == value == ds[name].attrs[key]
    if image.scale is not None:
        np.testing.assert_allclose(xr.decode_cf(ds)[name].values, image.heights(), rtol=1e-15)


def test_open_mfdataset_stacks_many_files(tmp_path):
    paths = []
    for seed in (1, 2, 3):
        stem = tmp_path / f"a{seed}"
        run(GEN, "afm", stem, "--seed", seed, "--size", "16x8")
        paths.append(f"{stem}.plt")
    ds = xr.open_mfdataset(paths, engine="rastelo", combine="nested", concat_dim="file")
    assert ds["height"].shape == (3, 8, 16)
    for k, path in enumerate(paths):
        np.testing.assert_array_equal(ds["height"][k].values, rastelo.read(path).data)
