"""write_stp and write_text: the bytes of rastelo-convert, from images and
from arrays; refusals of what the formats cannot hold."""

import dataclasses
import pathlib
import re

import numpy as np
import pytest

import rastelo
from conftest import EXAMPLES, convert_cli, generate, read_stp_samples, read_text_samples


@pytest.fixture(scope="module")
def wide(tmp_path_factory):
    """Files of every kind whose counts exceed 16 bits where counts can."""
    return generate(tmp_path_factory.mktemp("wide"), "70x30")


@pytest.mark.parametrize("kind", EXAMPLES)
@pytest.mark.parametrize("text", [False, True], ids=["stp", "txt"])
def test_writers_write_the_bytes_of_rastelo_convert(kind, text, examples, wide, tmp_path):
    for files in (examples, wide):
        path = files[kind]
        if kind == "WSxM STP file" and not text:
            continue  # rastelo-convert never writes an STP file of an STP input
        convert_cli([path], tmp_path / "cli", text)
        (expected,) = (tmp_path / "cli").iterdir()
        written = tmp_path / expected.name
        (rastelo.write_text if text else rastelo.write_stp)(written, rastelo.read(path))
        assert written.read_bytes() == expected.read_bytes(), expected.name
        expected.unlink()


def test_counts_beyond_16_bits_are_written_whole(tmp_path):
    counts = np.array([[1, 70000, -5], [2**31 - 1, 0, -(2**31)]], dtype=np.int64)
    rastelo.write_stp(tmp_path / "c.stp", counts)
    np.testing.assert_array_equal(read_stp_samples(tmp_path / "c.stp"), counts)
    rastelo.write_text(tmp_path / "c.txt", counts)
    np.testing.assert_array_equal(read_text_samples(tmp_path / "c.txt"), counts)


def head_type(path):
    """The Head Type of an STP file: "AFM" for heights and 16-bit samples,
    "STM" for counts."""
    return re.search(rb"Head Type: (\w+)", pathlib.Path(path).read_bytes()).group(1).decode()


# The writer of each dtype: heights (double samples), the 16-bit samples of
# SCALA topography and SCAN images (both "AFM"), or counts ("STM", 16-bit
# samples where they fit).
@pytest.mark.parametrize(
    "array, stored, head",
    [
        (np.array([[1.5e-9, -2e-9, 0.0]], dtype=np.float32), np.float64, "AFM"),
        (np.arange(6, dtype=np.uint8).reshape(2, 3), np.int16, "AFM"),
        (np.array([[-5, 7]], dtype=np.int8), np.int16, "AFM"),
        (np.array([[40000, 32768]], dtype=np.uint16), np.int16, "AFM"),  # the signed bits, as SCAN images
        (np.array([[40000, 1]], dtype=np.uint16), np.float64, "AFM"),  # both sides of 32768: the values
        (np.arange(6, dtype=np.int64).reshape(3, 2).T, np.int16, "STM"),  # not C-contiguous
        (np.array([[True, False]]), np.int16, "AFM"),
        (np.array([[1, 70000]], dtype=np.uint32), np.float64, "STM"),
        (np.array([[1.5e-9, -2e-9]], dtype=">f8"), np.float64, "AFM"),  # float64, not in this byte order
    ],
)
def test_arrays_of_other_dtypes(array, stored, head, tmp_path):
    rastelo.write_stp(tmp_path / "a.stp", array, x_extent=1e-6, y_extent=2e-6)
    assert head_type(tmp_path / "a.stp") == head
    back = read_stp_samples(tmp_path / "a.stp")
    assert back.dtype == stored
    np.testing.assert_array_equal(back, array.astype(np.float64).astype(stored) if stored == np.float64
                                  else array.astype(stored))
    image = rastelo.read(tmp_path / "a.stp")
    if head == "AFM" and stored == np.float64 and array.dtype.kind == "f":
        assert (image.x_extent, image.y_extent, image.unit) == (1e-6, 2e-6, "m")
    else:
        # Lengths in nm on every axis, as Gwyddion reads them.
        assert (image.x_text, image.y_text) == (" 1000 nm", " 2000 nm")


# Arrays of the other byte order (np.fromfile(..., ">u2") of an instrument's
# file) are the same numbers, and are written as their native twins are.
@pytest.mark.parametrize("swapped", [">u2", ">i2", ">i4", ">u4", ">i8", ">f8", ">f4", "<u2"])
@pytest.mark.parametrize("write", [rastelo.write_stp, rastelo.write_text], ids=["stp", "txt"])
def test_arrays_of_either_byte_order_are_written_alike(write, swapped, tmp_path):
    numbers = np.array([[1, 2], [40000, 3]] if swapped[1] in "uf" else [[1, -2], [-30000, 3]])
    array = (numbers * 1e-9 if swapped[1] == "f" else numbers).astype(swapped)
    assert array.dtype.str == swapped
    native = array.astype(array.dtype.newbyteorder("="))
    extents = {"x_extent": 1e-6, "y_extent": 1e-6} if write is rastelo.write_stp else {}
    write(tmp_path / "swapped", array, **extents)
    write(tmp_path / "native", native, **extents)
    assert (tmp_path / "swapped").read_bytes() == (tmp_path / "native").read_bytes()


def test_amplitude_texts_are_written_as_given(tmp_path):
    counts = np.array([[1, 2, 3], [4, 5, 6]], dtype=np.int32)
    rastelo.write_stp(tmp_path / "t.stp", counts, x_text="500 nm", y_text=b"1.5 \xb5m", z_text="5 a.u.")
    image = rastelo.read(tmp_path / "t.stp")
    # Texts as given, lengths in nm (Gwyddion reads the micro sign as no prefix).
    assert (image.x_text, image.y_text, image.z_text) == (" 500 nm", " 1500 nm", " 5 a.u.")
    assert (image.y_extent, image.y_unit) == (1.5e-06, "m")


@pytest.mark.parametrize("dtype", [np.int16, np.float64])
def test_a_number_as_text_is_a_type_error(dtype, tmp_path):
    with pytest.raises(TypeError, match="x_text must be str or bytes, not float"):
        rastelo.write_stp(tmp_path / "n.stp", np.ones((2, 2), dtype), x_text=1e-6, y_extent=1e-6)
    assert list(tmp_path.iterdir()) == []


def test_the_longest_texts_a_header_line_holds_are_written_whole(tmp_path):
    texts = {f"{axis}_text": f"{axis}" * 78 + " nm" for axis in "xyz"}  # 81 bytes
    rastelo.write_stp(tmp_path / "t.stp", np.ones((2, 2), np.int16), **texts)
    image = rastelo.read(tmp_path / "t.stp")
    assert [getattr(image, name) for name in texts] == [" " + text for text in texts.values()]


def test_an_stp_image_is_written_back_with_its_extents(examples, tmp_path):
    image = rastelo.read(examples["WSxM STP file"])
    rastelo.write_stp(tmp_path / "again.stp", image)
    back = rastelo.read(tmp_path / "again.stp")
    np.testing.assert_array_equal(back.data, image.data)
    assert (back.x_text, back.y_text) == (image.x_text, image.y_text)


# STP files of counts and raw values read as float64 samples that are no
# heights in metres; written back, they stay what they were.
@pytest.mark.parametrize("kind", ["SCALA count image", "SCALA topography image", "SCAN image", "PT3 photon file"])
def test_an_stp_image_of_counts_is_written_back_as_counts(kind, wide, tmp_path):
    convert_cli([wide[kind]], tmp_path / "cli")
    (stp,) = (tmp_path / "cli").iterdir()
    image = rastelo.read(stp)
    if kind == "SCAN image":  # both sides of 32768: heights in metres, written back as they are
        assert image.data.dtype == np.float64 and image.unit == "m"
        rastelo.write_stp(tmp_path / "again.stp", image)
        np.testing.assert_array_equal(rastelo.read(tmp_path / "again.stp").data, image.data)
        return
    assert image.data.dtype == np.float64 and image.unit == ""
    rastelo.write_stp(tmp_path / "again.stp", image)
    back = rastelo.read(tmp_path / "again.stp")
    np.testing.assert_array_equal(back.data, image.data)
    assert (back.unit, back.z_text, back.x_text) == ("", image.z_text, image.x_text)
    assert back.metadata["Z Amplitude"] == image.metadata["Z Amplitude"] != "1 m"
    # Samples that are no whole numbers any more have no such file.
    with pytest.raises(ValueError, match="no heights in metres"):
        rastelo.write_stp(tmp_path / "half.stp", dataclasses.replace(image, data=image.data + 0.5))
    assert not (tmp_path / "half.stp").exists()


# The samples of an image may change after reading; its minimum and maximum
# then no longer hold. Written as an image (whose extremes the writer checks)
# or as a bare array (whose extremes it finds first), the files are the same.
CHANGES = {
    "as read": lambda data: None,
    "a new maximum": lambda data: data.flat.__setitem__(
        data.size // 2, 1e-3 if data.dtype.kind == "f" else np.iinfo(data.dtype).max - 5
    ),
    "the minimum gone": lambda data: data.__setitem__(data == data.min(), data.max()),
}


@pytest.mark.parametrize("change", CHANGES)
@pytest.mark.parametrize("kind", [kind for kind in EXAMPLES if kind != "WSxM STP file"])
def test_an_image_changed_after_reading_is_written_with_its_own_extremes(kind, change, wide, tmp_path):
    image = rastelo.read(wide[kind])
    CHANGES[change](image.data)
    rastelo.write_stp(tmp_path / "image.stp", image)
    texts = {f"{axis}_text": getattr(image, f"{axis}_text") for axis in "xyz"}
    # 16-bit heights of a known step state the range of the samples as they
    # are now, with every digit; an array has no step, and is given that text.
    header = (tmp_path / "image.stp").read_bytes().split(b"[Header end]")[0].decode("latin-1")
    texts["z_text"] = re.search(r"Z Amplitude: (.*)\r\n", header).group(1)
    if image.scale and image.data.dtype == np.uint16 and image.data.min() < 0x8000 <= image.data.max():
        # SCAN heights on both sides of 32768: doubles in metres, which an
        # array of no step cannot give.
        np.testing.assert_allclose(read_stp_samples(tmp_path / "image.stp"), image.heights(), rtol=1e-15)
        return
    rastelo.write_stp(tmp_path / "array.stp", image.data.copy(), **texts)
    assert (tmp_path / "image.stp").read_bytes() == (tmp_path / "array.stp").read_bytes()
    back = read_stp_samples(tmp_path / "image.stp")
    np.testing.assert_array_equal(back, image.data.astype(back.dtype))  # SCAN: the signed bits


def stated_extremes(path):
    """The Maximum and Minimum lines of an STP file's header."""
    header = pathlib.Path(path).read_bytes().split(b"[Header end]")[0].decode("latin-1")
    return tuple(re.search(rf"{key}: (.*)\r\n", header).group(1) for key in ("Maximum", "Minimum"))


# Flat indices into a 7 x 37 image (259 samples: whole vectors of every width
# and a remainder): the first sample, inside, the last two.
@pytest.mark.parametrize("top, bottom", [(0, 258), (258, 0), (130, 77), (257, 258)])
@pytest.mark.parametrize("dtype", [np.float64, np.int16, np.uint16, np.int32])
def test_the_header_states_the_extremes_wherever_they_lie(dtype, top, bottom, tmp_path):
    rng = np.random.default_rng(top * 1000 + bottom)
    if dtype == np.float64:
        samples = rng.uniform(-2e-9, 3e-9, 259)
        samples[top], samples[bottom] = 7.5e-9, -4.25e-9
        expected = ("7.5e-09 m", "-4.25e-09 m")  # in the unit of X, Y and Z, every digit
    else:
        samples = rng.integers(100, 200, 259).astype(dtype)
        samples[top], samples[bottom] = 300, 7
        expected = ("300", "7")
    rastelo.write_stp(tmp_path / "e.stp", samples.reshape(7, 37), x_extent=1e-6, y_extent=1e-6)
    assert stated_extremes(tmp_path / "e.stp") == expected


@pytest.mark.parametrize("where", [0, 130, 258])
@pytest.mark.parametrize("hole", [np.nan, np.inf, -np.inf])
def test_a_hole_anywhere_is_refused(hole, where, tmp_path):
    samples = np.linspace(-1e-9, 1e-9, 259)
    samples[where] = hole
    with pytest.raises(ValueError, match="NaN or infinite"):
        rastelo.write_stp(tmp_path / "h.stp", samples.reshape(7, 37), x_extent=1e-6, y_extent=1e-6)
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize(
    "array, kwargs, message",
    [
        (np.zeros(5), {}, "2-D"),
        (np.zeros((2, 2, 2)), {}, "2-D"),
        (np.zeros((0, 4)), {}, "empty"),
        (np.array([[1.0, np.nan]]), {"x_extent": 1e-6, "y_extent": 1e-6}, "NaN"),
        (np.array([[1.0, np.inf]]), {"x_extent": 1e-6, "y_extent": 1e-6}, "NaN or infinite"),
        (np.array([[2**40]]), {}, "do not fit"),
        # Just beyond 32 bits either way, which would wrap to the other end.
        (np.array([[2**31]]), {}, "do not fit"),
        (np.array([[-(2**31) - 1]]), {}, "do not fit"),
        (np.array([[2**31]], dtype=np.uint32), {}, "do not fit"),
        (np.array([[2**31]], dtype=">u8"), {}, "do not fit"),
        (np.array([[1 + 2j]]), {}, "complex"),
        (np.array([["a"]]), {}, "<U1"),
        (np.ones((2, 2)), {}, "give x_extent and y_extent"),
        (np.ones((2, 2)), {"x_text": "wide", "y_extent": 1e-6}, '"wide" is an invalid float'),
        # Texts that a header line cannot carry as given: the writer would
        # change them, or the reader find another text or no file.
        (np.ones((2, 2), np.int32), {"x_text": "1 nm\r\nNumber of rows: 9"}, "line break"),
        (np.ones((2, 2), np.int16), {"y_text": "12:30"}, "colon"),
        (np.ones((2, 2), np.int16), {"z_text": "Number of rows 9"}, '"Number of rows"'),
        (np.ones((2, 2), np.uint16), {"x_text": "5 nm" + " " * 78}, "longer than the 81 bytes"),
        (np.ones((2, 2), np.int16), {"x_text": "1 \u03bcm"}, "no Latin-1 character"),
        (np.ones((2, 2)), {"x_text": "1 \u03bcm", "y_extent": 1e-6}, "no Latin-1 character"),
        # Extents the header cannot state, as it states them (single precision).
        (np.ones((2, 2), np.int16), {"x_extent": np.nan}, "x_extent must be a finite number"),
        (np.ones((2, 2), np.int32), {"y_extent": -np.inf}, "y_extent must be a finite number"),
        (np.ones((2, 2), np.uint16), {"x_extent": 1e40}, "x_extent must be a finite number"),
        (np.ones((2, 2)), {"x_extent": np.nan, "y_extent": 1e-6}, "x_extent must be a finite number"),
        (np.ones((2, 2)), {"x_extent": 1e-6, "y_extent": 1e39}, "y_extent must be a finite number"),
    ],
)
def test_what_an_stp_file_cannot_hold_is_refused(array, kwargs, message, tmp_path):
    # An existing file of the name stays as it was.
    target = tmp_path / "kept.stp"
    target.write_bytes(b"good")
    with pytest.raises(ValueError, match=message):
        rastelo.write_stp(target, array, **kwargs)
    assert target.read_bytes() == b"good"
    assert list(tmp_path.iterdir()) == [target]


@pytest.mark.parametrize("write", [rastelo.write_stp, rastelo.write_text], ids=["stp", "txt"])
def test_masked_samples_are_refused(write, tmp_path):
    counts = np.ma.array([[1, 2], [3, 4]], mask=[[False, True], [False, False]], dtype=np.int16)
    with pytest.raises(ValueError, match="1 of 4 samples masked"):
        write(tmp_path / "m", counts)
    assert list(tmp_path.iterdir()) == []
    # Without a masked sample, the samples are written as they are.
    write(tmp_path / "m", np.ma.array(counts.data))
    write(tmp_path / "plain", counts.data)
    assert (tmp_path / "m").read_bytes() == (tmp_path / "plain").read_bytes()


def test_a_text_table_holds_what_stp_cannot(tmp_path):
    values = np.array([[np.nan, np.inf], [-np.inf, 1.5e-9]])
    rastelo.write_text(tmp_path / "n.txt", values)
    assert (tmp_path / "n.txt").read_bytes() == b"-Inf,  1.50000000000000E-009, \r\nNan, +Inf, \r\n"
    with pytest.raises(ValueError, match="empty"):
        rastelo.write_text(tmp_path / "e.txt", np.zeros((3, 0)))


def test_a_folder_that_does_not_exist_is_an_os_error(tmp_path):
    with pytest.raises(FileNotFoundError) as caught:
        rastelo.write_text(tmp_path / "no" / "t.txt", np.ones((2, 2), dtype=np.int16))
    assert caught.value.filename == tmp_path / "no" / "t.txt"
    assert list(tmp_path.iterdir()) == []
