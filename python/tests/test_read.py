"""rastelo.read: every kind of the reader table, against what rastelo-convert
writes for the same file; orientation, units, metadata, paths, no copy."""

import dataclasses
import os
import pathlib
import shutil
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import rastelo
from rastelo import _rastelo
from conftest import EXAMPLES, GEN, convert_cli, read_stp_samples, read_text_samples, run

# What the samples of each data kind a format declares are, as the writers
# take them: their dtype and unit. These, not a row per format, are the facts
# the tests state; a format of a new kind fails here until it is added.
SAMPLES_OF_KIND = {
    "double": (np.float64, "m"),
    "stp": (np.float64, "m"),
    "long": (np.int32, "counts"),
    "word": (np.int16, ""),
}
# The formats whose samples are not those of their kind: SCAN's 16-bit
# samples are unsigned.
UNLIKE_THEIR_KIND = {"SCAN image": (np.uint16, "")}
# The dtype and unit of the samples of each format's images.
KINDS = {
    name: UNLIKE_THEIR_KIND.get(name, SAMPLES_OF_KIND[kind]) for name, kind in _rastelo.format_kinds()
}


def test_the_examples_cover_the_reader_table():
    assert {f.name for f in rastelo.formats()} == set(EXAMPLES) == set(KINDS)
    assert all(EXAMPLES.values()), "every format declares the example that rastelo-gen makes"
    assert {f.extension for f in rastelo.formats()} >= {".plt", ".pt3", ".stp", ".dat", ".tf0"}


@pytest.mark.parametrize("kind", KINDS)
def test_samples_are_those_of_the_programs(kind, examples, tmp_path):
    path = examples[kind]
    image = rastelo.read(path)
    dtype, unit = KINDS[kind]
    assert (image.kind, image.data.dtype, image.unit) == (kind, dtype, unit)
    assert image.data.shape == (image.rows, image.columns) == (5, 3)
    assert (image.minimum, image.maximum) == (image.data.min(), image.data.max())

    # The text table of rastelo-convert: every sample, in the same places.
    convert_cli([path], tmp_path / "txt", text=True)
    table = read_text_samples(tmp_path / "txt" / (path.name.split(".")[0] + ".txt"))
    if dtype == np.float64:
        np.testing.assert_allclose(image.data, table, rtol=1e-14)  # 15 digits in the table
    else:
        np.testing.assert_array_equal(image.data, table)

    # Its STP file, read back: the same samples exactly (SCAN samples on both
    # sides of 32768, which 16 bits cannot hold, as heights in metres).
    if kind != "WSxM STP file":  # an STP input is never written over
        convert_cli([path], tmp_path / "stp")
        (stp,) = (tmp_path / "stp").iterdir()
        back = read_stp_samples(stp)
        if dtype == np.uint16 and image.data.min() < 0x8000 <= image.data.max():
            np.testing.assert_allclose(back, image.heights(), rtol=1e-15)
        else:
            np.testing.assert_array_equal(image.data, back)
        assert rastelo.read(stp).data.shape == image.data.shape


def test_rows_and_columns_stand_where_the_file_has_them(tmp_path):
    # An AFM text image of 3 columns and 5 rows holding 10 * row + column.
    values = np.array([[10 * r + c for c in range(1, 4)] for r in range(1, 6)], dtype=float)
    lines = ["AFM", "made by hand", "Columns: 3", "Rows: 5", "X Range: 3E-6 m", "Y Range: 5E-6 m",
             "Z Range: 1E-6 m"]
    for row in values:
        lines += [f"{v:.1f}" for v in row] + [""]
    path = tmp_path / "grid.plt"
    path.write_text("\n".join(lines) + "\n")

    image = rastelo.read(path)
    np.testing.assert_array_equal(image.data, values)  # data[row - 1, column - 1]
    assert image.data[0, 2] == 13 and image.data[4, 0] == 51

    # rastelo-convert's outputs order the same samples as docs/formats.md says.
    convert_cli([path], tmp_path / "out")
    convert_cli([path], tmp_path / "out", text=True)
    first_line = (tmp_path / "out" / "grid.txt").read_text().splitlines()[0]
    assert first_line.split(",")[0].strip() == "5.10000000000000E+001"  # row 5 first
    stp = (tmp_path / "out" / "grid.stp").read_bytes()
    start = int(stp.split(b"Image header size: ")[1].split(b"\r")[0])
    assert np.frombuffer(stp, "<f8", 3, start).tolist() == [13, 12, 11]  # row 1, last column first

    # xarray: pixel centres in metres, row 1 at the smallest y.
    array = image.to_xarray()
    np.testing.assert_allclose(array.x, [0.5e-6, 1.5e-6, 2.5e-6])
    np.testing.assert_allclose(array.y, [0.5e-6, 1.5e-6, 2.5e-6, 3.5e-6, 4.5e-6])
    assert array.sel(y=0.5e-6, x=2.5e-6, method="nearest").item() == 13


# What each reader says about the file beyond its samples: extents parsed
# from its amplitude texts, and the header or parameter values it used.
@pytest.mark.parametrize(
    "kind, x, y, metadata",
    [
        ("AFM text image", (1.5e-08, "m"), (2.5e-08, "m"), {}),
        ("SCALA count image", (7.5e-09, "m"), (1.25e-08, "m"),
         {"Image Size in X": 3, "Image Size in Y": 5, "Field X Size in nm": " 7.500000 nm",
          "Field Y Size in nm": " 12.500000 nm"}),
        ("SCAN image", (6e-08, "m"), (1e-07, "m"),
         {"version": 2.0, "columns": 3, "rows": 5, "X range in nm": 60, "Y range in nm": 100}),
        ("PT3 photon file", (1.5e-07, "m"), (2.5e-07, "m"),
         {"PixX": 3, "PixY": 5, "PixResol": 0.05, "Records": 30000}),
        # Every line of the header, under its section.
        ("WSxM STP file", (None, "m"), (None, "m"),
         {"Image Data Type": "double", "General Info/Image Data Type": "double",
          "General Info/Head Type": "AFM", "Control/Signal Gain": "1", "Miscellaneous/Center map": "No"}),
    ],
)
def test_extents_units_and_metadata(kind, x, y, metadata, examples):
    image = rastelo.read(examples[kind])
    for (extent, unit), got, got_unit in ((x, image.x_extent, image.x_unit), (y, image.y_extent, image.y_unit)):
        assert got_unit == unit
        if extent is not None:
            assert got == pytest.approx(extent, rel=1e-12)
    assert metadata.items() <= image.metadata.items()
    if kind == "PT3 photon file":
        # The fields the image is made with, first, then every other field of the header chain.
        assert list(image.metadata)[:11] == ["Resolution", "CntRate0", "Records", "Dimensions", "Acceleration",
                                             "Pattern", "PixX", "PixY", "PixResol", "TStartTo", "TStopTo"]
        assert {"Ident", "FormatVersion", "CreatorName", "FileTime", "CommentField", "HardwareIdent",
                "MeasMode", "SyncDivider", "ImgHdr_Ident", "TimePerPixel", "X0", "TStopFro"} <= set(image.metadata)
        assert image.metadata["Ident"] == "PicoHarp 300" and image.metadata["MeasMode"] == 3
    if kind == "SCALA count image":
        assert "Version" in image.metadata  # every "Key : value" line of the .par file
    # Counts state their range in arbitrary units, lengths in metres.
    assert image.z_unit == ("a.u." if image.unit == "counts" or kind == "SCAN image" else "m")
    assert image.x_text and image.z_extent is not None


@pytest.mark.parametrize(
    "text, bare, expected",
    [
        (" 160.000000 nm", None, (1.6e-07, "m")),
        ("12.35 \u00b5m", None, (1.235e-05, "m")),
        ("3200 nm", None, (3.2e-06, "m")),
        (" 1.5E-5 ", "m", (1.5e-05, "m")),
        ("1200 a.u.", None, (1200.0, "a.u.")),
        ("21 mV", None, (0.021, "V")),
        ("-30000.00 pm", None, (-3e-08, "m")),
        ("50 \u00c5", None, (5e-09, "m")),  # ångström: 1e-10 m
        ("", None, (None, None)),
        ("wide", None, (None, None)),
    ],
)
def test_amplitude_texts_give_si_numbers(text, bare, expected):
    assert rastelo._extent(text, bare) == expected


def test_the_array_owns_the_readers_buffer(examples):
    image = rastelo.read(examples["PT3 photon file"])
    assert type(image.data.base).__name__ == "PyCapsule"
    assert not image.data.flags.owndata and image.data.flags.c_contiguous and image.data.flags.writeable
    view = image.data
    del image
    assert view.sum() > 0  # the buffer lives on with the array


def test_reading_takes_no_more_memory_than_the_image(tmp_path):
    # A 4096 x 4096 count image holds 64 MiB of samples; a copy would double it.
    run(GEN, "scala-count", tmp_path / "big", "--size", "4096x4096")
    # The peak is taken from the memory in use just before reading.
    script = textwrap.dedent(
        """
        import sys
        import numpy, rastelo
        def status(key):
            with open("/proc/self/status") as f:
                return next(int(line.split()[1]) * 1024 for line in f if line.startswith(key))
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")  # the peak (VmHWM) starts again from here
        before = status("VmRSS")
        image = rastelo.read(sys.argv[1])
        print(image.data.nbytes, status("VmHWM") - before)
        """
    )
    out = subprocess.run([sys.executable, "-c", script, tmp_path / "big.tlf0"], check=True,
                         capture_output=True, text=True).stdout
    record, peak = map(int, out.split())
    assert record == 4096 * 4096 * 4
    assert peak <= record + 16 * 2**20, f"reading took {peak / 2**20:.1f} MiB for {record / 2**20:.0f} MiB"


@pytest.mark.parametrize("name", [b"h\xe9he.plt", b"sc\xe9n01b.dat", "r\u00e9sultat.tf0"])
def test_any_file_name_is_read(name, examples, tmp_path):
    # Names that are not UTF-8 are read byte for byte, parameter files too.
    folder = os.fsencode(tmp_path)
    target = folder + b"/" + os.fsencode(name)
    extension = os.fsencode(name).rsplit(b".", 1)[1].decode()
    source = next(p for p in examples.values() if p.suffix == "." + extension)
    shutil.copy(source, target)
    for companion in (".par", ".sca"):
        if (source.parent / (source.stem.rstrip("b") + companion)).exists():
            stem = os.fsencode(name).rsplit(b".", 1)[0]
            stem = stem[:-1] if companion == ".sca" else stem
            shutil.copy(source.parent / (source.stem.rstrip("b") + companion), folder + b"/" + stem + companion.encode())
    expected = rastelo.read(source).data
    for path in (target, os.fsdecode(target), pathlib.Path(os.fsdecode(target))):
        image = rastelo.read(path)
        np.testing.assert_array_equal(image.data, expected)
        assert image.path is path


def test_to_xarray_carries_units_and_metadata(examples):
    image = rastelo.read(examples["PT3 photon file"])
    array = image.to_xarray()
    assert array.dims == ("y", "x") and array.shape == (5, 3)
    assert np.shares_memory(array.values, image.data)
    np.testing.assert_allclose(array.x, (np.arange(3) + 0.5) * image.x_extent / 3)
    assert array.x.attrs["units"] == array.y.attrs["units"] == "m"
    assert array.attrs["units"] == "counts" and array.attrs["PixX"] == 3
    assert array.attrs["kind"] == "PT3 photon file" and array.name == "photons.pt3"


@pytest.mark.parametrize("size, shape", [("Number of columns: 3", (2, 0)), ("Number of rows: 2", (0, 3))])
def test_to_xarray_of_an_image_without_columns_or_rows(size, shape, tmp_path):
    # STP files may state 0 columns or rows, with the extents of the image.
    rastelo.write_stp(tmp_path / "full.stp", np.ones((2, 3), np.int16), x_text="300 nm", y_text="200 nm")
    content = (tmp_path / "full.stp").read_bytes()
    (tmp_path / "none.stp").write_bytes(content.replace(size.encode(), size[:-1].encode() + b"0"))
    image = rastelo.read(tmp_path / "none.stp")
    array = image.to_xarray()
    assert array.shape == image.data.shape == shape
    assert (array.x.attrs["units"], array.y.attrs["units"]) == ("m", "m")


def test_to_xarray_without_xarray_says_what_to_install(examples, monkeypatch):
    monkeypatch.setitem(sys.modules, "xarray", None)
    with pytest.raises(ImportError, match="python3-xarray"):
        rastelo.read(examples["AFM text image"]).to_xarray()


def test_help_explains_the_fields():
    for field in ("data", "kind", "x_extent", "x_unit", "minimum", "maximum", "metadata"):
        assert field in rastelo.read.__doc__ and field in rastelo.Image.__doc__


def range_text(image):
    """The Z amplitude that the reader of the image's kind states for its
    samples, as docs/formats.md gives it; None where it is the file's own."""
    span = image.maximum - image.minimum
    if image.kind in ("SCALA count image", "SCAN image", "PT3 photon file"):
        return f"{span} a.u."
    if image.kind == "SCALA topography image":
        return f"{span * 0.0037244:.2f} nm"
    if image.kind == "WSxM STP file":
        return rastelo._rastelo.unit_text(span).decode("latin-1")
    return None


# An image made with other samples (dataclasses.replace) states their
# extremes and, where the Z amplitude is their range, its Z amplitude: never
# the old image's. Made with the same samples, it is the image as read.
@pytest.mark.parametrize("kind", KINDS)
def test_an_image_with_other_samples_states_their_extremes(kind, examples):
    image = rastelo.read(examples[kind])
    fields = ("minimum", "maximum", "z_text", "z_extent", "z_unit")
    same = dataclasses.replace(image)
    assert [getattr(same, f) for f in fields] == [getattr(image, f) for f in fields]
    assert same.data is image.data  # no copy
    if range_text(image) is not None:
        assert image.z_text.strip() == range_text(image)
    data = image.data.copy()
    data.flat[4] = data.max() + (7 if data.dtype.kind in "iu" else 3e-8)
    data.flat[9] = data.min() - (2 if data.dtype.kind == "i" else 0)
    changed = dataclasses.replace(image, data=data)
    assert (changed.minimum, changed.maximum) == (data.min(), data.max())
    assert type(changed.maximum) is type(image.maximum)
    if range_text(image) is None:  # the AFM header's Z range
        assert changed.z_text == image.z_text
    else:
        assert changed.z_text == range_text(changed) != image.z_text.strip()
        assert changed.z_extent == rastelo._extent(changed.z_text, None)[0] != image.z_extent


# An extent is the double nearest to what the text says: the decimal is read
# as one number with the unit's power (1.88 / 1e6 is 1.8799999999999998e-06,
# for about a quarter of the two-decimal texts).
def test_extents_are_correctly_rounded():
    wrong = [
        f"{n / 100:.2f}"
        for n in range(0, 100000)
        if rastelo._extent(f" {n / 100:.2f} \u00b5m", None)[0] != float(f"{n / 100:.2f}e-6")
    ]
    assert not wrong, wrong[:5]
    assert rastelo._extent(" 1.88 \u00b5m", None) == (1.88e-06, "m")
    assert rastelo._extent("1.5e3 nm", None) == (1.5e-06, "m")
    assert rastelo._extent("-2.5E-2 mm", None) == (-2.5e-05, "m")


def test_read_all_gives_every_channel_of_the_formats_with_channels(examples):
    channels = rastelo.read_all(examples["Nanonis scan"])
    assert [c.metadata["Channel"] for c in channels] == [
        "Z (forward)", "Z (backward)", "Current (forward)", "Current (backward)"]
    assert [c.unit for c in channels] == ["m", "m", "A", "A"]
    first = rastelo.read(examples["Nanonis scan"])
    np.testing.assert_array_equal(channels[0].data, first.data)
    assert channels[0].x_extent == first.x_extent and channels[0].x_unit == "m"
    # The generator's backward scans are its forward scans, run from the right.
    np.testing.assert_array_equal(channels[0].data, channels[1].data)
    bruker = rastelo.read_all(examples["Bruker Nanoscope image"])
    assert [(c.metadata["Channel"], c.unit) for c in bruker] == [("Height Sensor", "m"), ("Phase", "deg")]
    gwy = rastelo.read_all(examples["Gwyddion file"])
    assert [c.metadata["Channel"] for c in gwy] == ["Topography", "Phase"]
    assert gwy[0].metadata["/0/meta/Tip"] == "Rastelo sample generator"
    # A format of one image gives that image.
    (afm,) = rastelo.read_all(examples["AFM text image"])
    np.testing.assert_array_equal(afm.data, rastelo.read(examples["AFM text image"]).data)
    with pytest.raises(rastelo.ReadError):
        rastelo.read_all(examples["Nanonis scan"].with_suffix(".missing.sxm"))


@pytest.mark.parametrize("kind", KINDS)
def test_read_gives_the_image_its_own_init_would(kind, examples):
    # read() fills the Image in directly, for speed: it must hold every field
    # of the dataclass, and the same values its __init__ keeps as read.
    image = rastelo.read(examples[kind])
    fields = {field.name: getattr(image, field.name) for field in dataclasses.fields(rastelo.Image)}
    assert set(vars(image)) == set(fields)
    again = rastelo.Image(**fields, _as_read=True)
    assert vars(again).keys() == vars(image).keys()
    for name, value in vars(image).items():
        assert value is getattr(again, name), name
    assert all(isinstance(key, str) for key in image.metadata)
    assert all(isinstance(getattr(image, f"{axis}_text"), str) for axis in "xyz")


def test_latin1_header_bytes_read_as_their_characters(examples, tmp_path):
    # A WSxM-style header is Latin-1: the micro sign and an accented letter
    # are one byte each, and read as those characters.
    content = examples["WSxM STP file"].read_bytes()
    end = content.index(b"[Header end]")
    line = b"    Operator: J\xfcrgen, 5 \xb5m\r\n"
    size = int(content.split(b"Image header size: ", 1)[1].split(b"\r\n", 1)[0])
    old, new = b"Image header size: %d\r\n" % size, b"Image header size: %d\r\n" % (size + len(line))
    assert len(old) == len(new)
    grown = content[:end].replace(old, new) + line + content[end:]
    (tmp_path / "latin.stp").write_bytes(grown)
    image = rastelo.read(tmp_path / "latin.stp")
    assert image.metadata["Miscellaneous/Operator"] == "J\u00fcrgen, 5 \u00b5m"
    np.testing.assert_array_equal(image.data, rastelo.read(examples["WSxM STP file"]).data)
