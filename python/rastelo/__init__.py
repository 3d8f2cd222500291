"""Scanning-probe images as numpy arrays, with their units and metadata.

Rastelo reads SCALA count and topography images, SCAN images, AFM text
images, WSxM STP files and PicoHarp PT3 photon files, and writes WSxM STP
files and text tables, with the readers and writers of the programs
``rastelo`` and ``rastelo-convert``::

    import rastelo

    image = rastelo.read("run7.tf0")       # any format of rastelo.formats()
    image.data                             # numpy array (rows, columns), row 1 first
    image.x_extent, image.x_unit           # e.g. 1.6e-07, 'm'
    image.to_xarray()                      # with coordinates in metres (needs xarray)
    rastelo.write_stp("run7.tf0.stp", image)
    rastelo.convert(["a.plt", "b.pt3"], output_dir="out", jobs=2)

Orientation: ``data[r - 1, c - 1]`` is the sample of row r, column c, as the
readers number them: row 1 is the first row the instrument stored (the first
line scanned), column 1 the first sample of a row. Text tables list the rows
in the opposite order (last row first); STP files store each row from its
last column to its first. Reading, writing and converting release the
interpreter lock, so threads work on several files at once.
"""

from __future__ import annotations

import dataclasses
import errno as _errno
import functools
import operator
import os
import re
import sys as _sys
import warnings
from typing import Any, Iterable, NamedTuple, Optional, Union

import numpy as np

from . import _rastelo

__version__: str = _rastelo.__version__

__all__ = [
    "BadFileError",
    "ConvertResult",
    "Decays",
    "FileAccessError",
    "FilePermissionError",
    "Format",
    "Image",
    "IsAFolderError",
    "MissingFileError",
    "RECOMMENDED_LEVELLING",
    "ReadError",
    "convert",
    "formats",
    "level",
    "read",
    "read_all",
    "read_decays",
    "read_lifetimes",
    "write_gwy",
    "write_stp",
    "write_text",
    "__version__",
]

def __dir__() -> list[str]:
    # The module's own names, not those it imports (np, os, re, ...).
    return sorted(__all__ + ["__doc__", "__file__", "__name__", "__path__"])


#: A file name: text, bytes (read byte for byte) or an ``os.PathLike``.
Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


# --- Errors -----------------------------------------------------------------


def _shown(path: Any) -> str:
    """The file name as messages show it: control characters as \\xNN."""
    try:
        text = os.fsencode(path).decode("utf-8", "backslashreplace")
    except UnicodeEncodeError:  # a lone surrogate that no byte stands for
        text = os.fspath(path).encode("utf-8", "backslashreplace").decode("utf-8")
    except TypeError:
        text = str(path)
    return re.sub(r"[\x00-\x1f\x7f-\x9f]", lambda m: f"\\x{ord(m.group()):02X}", text)


class ReadError(Exception):
    """A file that Rastelo could not read.

    ``filename`` is the path as given, ``message`` the reader's message (what
    ``rastelo-convert`` prints after ``FILE: error:``). A ReadError whose
    reason came from the system (a missing file or parameter file, no
    permission, a folder) is also an ``OSError`` with ``errno`` set, and a
    ``FileNotFoundError``, ``PermissionError`` or ``IsADirectoryError`` where
    that fits; any other (damaged contents, an unknown file type) is also a
    ``ValueError``.
    """

    filename: Any
    message: str

    # The subclasses that are OSErrors are made as OSErrors are; this is how
    # the others, and a ReadError raised by a caller, are made.
    def __init__(self, message: str = "", filename: Any = None) -> None:
        super().__init__(message, filename)
        self.message = message
        self.filename = filename

    def __str__(self) -> str:
        if self.filename is None:
            return self.message
        return f"{_shown(self.filename)}: {self.message}"


class BadFileError(ReadError, ValueError):
    """A ReadError for a file whose contents or type Rastelo cannot read."""

    def __init__(self, message: str, filename: Any) -> None:
        super().__init__(message, filename)


class FileAccessError(ReadError, OSError):
    """A ReadError whose reason came from the system (``errno`` is set)."""

    def __init__(self, errno: int, message: str, filename: Any) -> None:
        OSError.__init__(self, errno, message, filename)
        self.message = message


class MissingFileError(FileAccessError, FileNotFoundError):
    """The file, or the parameter file read with it, does not exist."""


class FilePermissionError(FileAccessError, PermissionError):
    """The system does not let the file, or its parameter file, be read."""


class IsAFolderError(FileAccessError, IsADirectoryError):
    """A folder was given where a file is read."""


_ACCESS_ERRORS = {
    _errno.ENOENT: MissingFileError,
    _errno.EACCES: FilePermissionError,
    _errno.EPERM: FilePermissionError,
    _errno.EISDIR: IsAFolderError,
}


def _failure_message(failure: Exception) -> tuple[str, int]:
    message, number = failure.args
    # File names in messages are the system's bytes; texts quoted from files
    # are Latin-1. Neither may stop the message from being shown.
    return message.decode("utf-8", "backslashreplace"), number


def _read_error(path: Any, failure: Exception) -> ReadError:
    message, number = _failure_message(failure)
    if number:
        return _ACCESS_ERRORS.get(number, FileAccessError)(number, message, path)
    return BadFileError(message, path)


# No file name holds a NUL byte, and the system would take the name to end
# there: "a.plt\0b.plt" would read or write a.plt.
_NUL_NAME = "the name holds a NUL byte, which no file name can"


def _name(path: Any) -> Union[bytes, str]:
    """The path as the system's bytes, or why no file has that name (a str):
    it holds a NUL byte, or a character that the system's encoding of file
    names cannot give as bytes (a lone surrogate such as '\\ud800')."""
    try:
        name = os.fsencode(path)
    except UnicodeEncodeError as error:
        return (
            f"the name holds {error.object[error.start]!r}, which the system's file names "
            f"({_sys.getfilesystemencoding()}) cannot hold"
        )
    return _NUL_NAME if b"\0" in name else name


def _write_error(path: Any, failure: Exception) -> Exception:
    message, number = _failure_message(failure)
    if number:
        return OSError(number, message, path)  # FileNotFoundError etc. by errno
    return ValueError(f"{_shown(path)}: {message}")


# --- Images -----------------------------------------------------------------

_NUMBER = re.compile(r"[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?")
# Powers of ten of the SI prefixes (both micro signs), and the SI units whose
# prefixed forms are turned into the unit itself.
_PREFIXES = {"": 0, "k": 3, "m": -3, "\u00b5": -6, "\u03bc": -6, "u": -6, "n": -9, "p": -12, "f": -15}
_SI_UNITS = ("m", "V", "A", "s", "Hz")


def _scaled(number: str, power: int) -> float:
    """The decimal text `number` times 10**power, rounded once: '1.88' and -6
    give the float nearest 1.88e-6 (1.88 / 1e6 is not it for about a quarter
    of two-decimal texts)."""
    mantissa, _, exponent = number.lower().partition("e")
    return float(f"{mantissa}e{int(exponent or 0) + power}")


# Files of one instrument repeat the same few amplitude texts, and working
# them out is most of what reading a small file costs on this side of the
# interpreter lock; so they are remembered.
@functools.lru_cache(maxsize=1024)
def _extent(text: str, bare_unit: Optional[str]) -> tuple[Optional[float], Optional[str]]:
    """The number and SI unit of an amplitude text: '12.35 µm' gives
    (1.235e-05, 'm'), ' 1200 a.u.' gives (1200.0, 'a.u.'); a bare number
    has the unit `bare_unit`; a text without a leading number gives
    (None, None)."""
    text = text.strip()
    match = _NUMBER.match(text)
    if not match:
        return None, None
    digits = match.group()
    number = float(digits)
    unit = text[match.end() :].strip()
    if not unit:
        return number, bare_unit
    if unit == "\u00c5":  # ångström
        return _scaled(digits, -10), "m"
    for base in _SI_UNITS:
        prefix = unit[: -len(base)]
        if unit.endswith(base) and prefix in _PREFIXES:
            return _scaled(digits, _PREFIXES[prefix]), base
    return number, unit


@dataclasses.dataclass(frozen=True, eq=False, repr=False)
class Image:
    """An image as Rastelo's readers deliver it (see ``rastelo.read``).

    Attributes:
        data: the samples, a numpy array of shape (rows, columns) in the
            dtype the reader holds them: float64 (AFM text images, STP
            files), int16 (SCALA topography), uint16 (SCAN), int32 (SCALA
            counts, PT3 photon counts). ``data[r - 1, c - 1]`` is row r,
            column c; row 1 is the first row the instrument stored. The
            array owns the reader's buffer (no copy was made; its ``base``
            holds it).
        kind: the format's name, as ``rastelo.formats()`` lists it, e.g.
            "PT3 photon file".
        samples: what the samples are, e.g. "photon counts".
        unit: the unit of the samples: "m" (heights in metres), "counts",
            or "" for raw instrument values.
        minimum, maximum: the smallest and largest sample as read.
        x_extent, y_extent: the width and height of the image as numbers
            in ``x_unit``, ``y_unit`` (SI units: "m" for lengths, so 2 µm
            is 2e-06); None where the text holds no number.
        z_extent, z_unit: the range of the values that the file states,
            the same way (e.g. 68.4e-09 "m", or 1200.0 "a.u." for counts).
        x_text, y_text, z_text: the amplitude texts as the reader holds
            them (what an STP file's X, Y and Z Amplitude lines carry).
        metadata: the header or parameter-file values the reader parsed,
            under the names the file gives them (for PT3 the header fields
            such as "PixX", "PixResol", "Resolution"; for SCALA the keys of
            the .par file; for SCAN the numbers of the .sca file; for STP
            the data type, header size and Z amplitude the samples were read
            with, and every "Key: value" line of the header as
            "Section/Key", e.g. "General Info/Z Amplitude").
        path: the file read, as given.
        scale, offset: what makes the samples heights in metres:
            ``data * scale + offset`` (see ``heights()``). ``scale`` is None
            for samples that are no heights (counts, raw values whose scale
            no header states); 1.0 where they are metres already.

    ``minimum``, ``maximum`` and, where the format's Z amplitude states the
    range of the samples, ``z_text`` (with ``z_extent``) belong to ``data``:
    an Image made with other samples (``dataclasses.replace(image,
    data=...)``, or by hand) has them found from its own samples, as its
    reader states them.
    """

    data: np.ndarray
    kind: str
    samples: str
    unit: str
    minimum: Union[int, float]
    maximum: Union[int, float]
    x_extent: Optional[float]
    x_unit: Optional[str]
    y_extent: Optional[float]
    y_unit: Optional[str]
    z_extent: Optional[float]
    z_unit: Optional[str]
    x_text: str
    y_text: str
    z_text: str
    metadata: dict[str, Union[int, float, str]]
    path: Any = None
    scale: Optional[float] = None
    offset: float = 0.0

    def heights(self) -> np.ndarray:
        """The samples as heights in metres (float64): ``data * scale +
        offset``; ``data`` itself where it holds metres already. SCALA
        topography images scale by the instrument's 3.7244e-12 m per step,
        SCAN images by their .sca Z range over 65535 steps, STP files of
        integers by their Z amplitude over the samples' range. Raises
        ValueError for counts and for raw values whose file states no
        scale."""
        if self.scale is None:
            raise ValueError(
                f"the samples of this {self.kind} are {self.unit or 'raw values'}, not heights "
                "of a scale the file states"
            )
        if self.scale == 1.0 and self.offset == 0.0 and self.data.dtype == np.float64:
            return self.data
        return self.data.astype(np.float64) * self.scale + self.offset
    # Set by read() alone: the extremes and texts given are the reader's own
    # for these samples. Any other Image finds them (dataclasses.replace
    # passes no value, so an image with new samples never keeps the old).
    _as_read: dataclasses.InitVar[bool] = False

    def __post_init__(self, _as_read: bool) -> None:
        if _as_read:
            return  # zero-copy and no pass over the samples
        data = np.asarray(self.data)
        if data.size == 0 or data.dtype.kind not in "biuf":
            return
        low, high = np.fmin.reduce(data, axis=None), np.fmax.reduce(data, axis=None)
        whole = data.dtype.kind in "biu"
        object.__setattr__(self, "minimum", int(low) if whole else float(low))
        object.__setattr__(self, "maximum", int(high) if whole else float(high))
        if not whole:  # the range of the finite samples, the ones drawn
            finite = data[np.isfinite(data)]
            if finite.size == 0:
                return
            low, high = finite.min(), finite.max()
        text = _rastelo.range_text(self.kind, float(low), float(high), self.unit == "m")
        if text is not None:
            z_text = text.decode("latin-1")
            z_extent, z_unit = _extent(z_text, None)
            object.__setattr__(self, "z_text", z_text)
            object.__setattr__(self, "z_extent", z_extent)
            object.__setattr__(self, "z_unit", z_unit)

    @property
    def rows(self) -> int:
        """The number of rows (``data.shape[0]``)."""
        return self.data.shape[0]

    @property
    def columns(self) -> int:
        """The number of columns, i.e. samples per row (``data.shape[1]``)."""
        return self.data.shape[1]

    def __repr__(self) -> str:
        def extent(value: Optional[float], unit: Optional[str]) -> str:
            return "?" if value is None else f"{value:g}{' ' + unit if unit else ''}"

        return (
            f"<rastelo.Image {self.kind} {self.columns} x {self.rows} {self.data.dtype}"
            f" ({self.samples}), {extent(self.x_extent, self.x_unit)}"
            f" x {extent(self.y_extent, self.y_unit)}>"
        )

    def to_xarray(self) -> "xarray.DataArray":  # noqa: F821
        """The image as an ``xarray.DataArray`` with dimensions ("y", "x").

        The coordinates are the pixel centres in physical units
        (``x_extent / columns`` apart, with ``attrs["units"]`` such as "m"),
        or pixel numbers where the extent is unknown. ``attrs`` carry the
        unit of the samples, the kind, the amplitude texts and the metadata.
        The samples are not copied. Needs xarray (Debian: python3-xarray).
        """
        try:
            import xarray
        except ImportError as error:
            raise ImportError(
                "Image.to_xarray needs xarray, which is not installed "
                "(Debian: apt install python3-xarray; or: pip install xarray)"
            ) from error

        def axis(count: int, extent: Optional[float], unit: Optional[str], name: str):
            if extent is None or unit is None or not np.isfinite(extent):
                return (name, np.arange(count), {"units": "pixel", "long_name": name})
            # An STP file may hold no column or no row: no pixel, no centre.
            step = extent / count if count else 0.0
            return (name, (np.arange(count) + 0.5) * step, {"units": unit, "long_name": name})

        attrs: dict[str, Any] = {
            "units": self.unit,
            "long_name": self.samples,
            "kind": self.kind,
            "x_text": self.x_text,
            "y_text": self.y_text,
            "z_text": self.z_text,
        }
        attrs.update(self.metadata)
        if self.scale is not None and self.unit != "m":
            # Raw heights, packed as CF packs values: decoded (xr.decode_cf,
            # or Image.heights()) they are metres.
            attrs.update(units="m", scale_factor=self.scale, add_offset=self.offset)
        name = None
        if self.path is not None:
            name = os.path.basename(os.fsdecode(self.path))
        return xarray.DataArray(
            self.data,
            dims=("y", "x"),
            coords={
                "y": axis(self.rows, self.y_extent, self.y_unit, "y"),
                "x": axis(self.columns, self.x_extent, self.x_unit, "x"),
            },
            name=name,
            attrs=attrs,
        )


def _call_reader(path: Path, call):
    """(name, call(name)) for the file at `path`, given as the bytes of its
    name; a name no file can have and the reader's failures raised as this
    module's errors."""
    name = _name(path)
    if isinstance(name, str):
        raise BadFileError(name, path)
    try:
        return name, call(name)
    except _rastelo.Failure as failure:
        raise _read_error(path, failure) from None


def _warn_illegal_channels(path: Path, count: int, stacklevel: int) -> None:
    """The RuntimeWarning of `count` photon records on an illegal channel,
    shown at the caller `stacklevel` frames above the one that calls this."""
    if count:
        warnings.warn(
            f"{_shown(path)}: {count} photon records on an illegal channel",
            RuntimeWarning,
            stacklevel=stacklevel + 1,
        )


def read(path: Path) -> Image:
    """Reads an image file of any format that ``rastelo.formats()`` lists.

    The format is chosen by the extension (in any letter case); SCALA and
    SCAN images are read with their parameter file (``run7.par`` for
    ``run7.tf0``, ``scan01.sca`` for ``scan01b.dat``). ``path`` may be a
    str, bytes (names that are not valid UTF-8 are read byte for byte) or
    any os.PathLike.

    Returns an Image: ``data`` (numpy array, shape (rows, columns), row 1
    first, in the reader's dtype, without a copy of the samples), ``kind``,
    ``samples``, ``unit``, ``minimum``, ``maximum``, the extents ``x_extent``
    / ``y_extent`` / ``z_extent`` with their SI units ``x_unit`` / ``y_unit``
    / ``z_unit``, the amplitude texts ``x_text`` / ``y_text`` / ``z_text``
    as read, and ``metadata``, the header values the reader used. See
    ``help(rastelo.Image)``.

    Raises ReadError: a MissingFileError, FilePermissionError or
    IsAFolderError (OSError) where the system refused the file or its
    parameter file, a BadFileError (ValueError) for damaged contents, an
    unknown file type or a name holding a NUL byte; MemoryError when the
    image does not fit in memory.
    Photon records on an illegal channel give a RuntimeWarning with their
    count. The interpreter lock is released while the file is read.
    """
    _, raw = _call_reader(path, _rastelo.read)
    _warn_illegal_channels(path, raw[2], stacklevel=2)
    return _image(raw, path)


def read_all(path: Path) -> list[Image]:
    """Reads every channel of a file: each image and direction of a Nanonis
    scan, each image of a Bruker Nanoscope file, each channel of a Gwyddion
    file, in the file's order; a file of one image is a list of that image.
    The same name serves every format with channels.

    Each Image is as ``read`` gives it, in its channel's ``unit``; its
    ``metadata`` start with ``Channel`` (the channel's title) and ``Channel
    unit``, then every header value of the file. Raises as ``read``.
    """
    _, raws = _call_reader(path, _rastelo.read_all)
    for raw in raws:
        _warn_illegal_channels(path, raw[2], stacklevel=2)
    return [_image(raw, path) for raw in raws]


@functools.lru_cache(maxsize=1024)
def _extents(texts: tuple[str, str, str], bare_unit: Optional[str]) -> tuple:
    """(x_extent, x_unit, y_extent, y_unit, z_extent, z_unit) of the three
    amplitude texts: one look-up for the files of an instrument, which
    repeat the same texts."""
    return sum((_extent(text, bare_unit) for text in texts), ())


_EXTENT_FIELDS = ("x_extent", "x_unit", "y_extent", "y_unit", "z_extent", "z_unit")


def _image(raw: tuple, path: Path) -> Image:
    """The Image of what the module read (read and read_all): (fields,
    texts in metres, illegal channels), where `fields` holds every field
    but the path and the extents, its texts and metadata as str and dict.
    That dict becomes the Image's own, as its __init__ with ``_as_read``
    would fill it (keeping the reader's extremes and texts, with no pass over
    the samples): a read of a small file takes a few hundred microseconds,
    and the generated __init__ of a frozen dataclass would take a few
    percent of them."""
    fields, metres, _ = raw
    fields.update(
        zip(
            _EXTENT_FIELDS,
            _extents((fields["x_text"], fields["y_text"], fields["z_text"]), "m" if metres else None),
        )
    )
    fields["path"] = path
    image = object.__new__(Image)
    object.__setattr__(image, "__dict__", fields)
    return image


# --- Lifetimes of photon files ------------------------------------------------


def _lifetime_options(channels: Optional[Iterable[int]], gate: Optional[tuple[float, float]]):
    mask = (1 << 64) - 1
    if channels is not None:
        mask = 0
        for channel in channels:
            channel = operator.index(channel)
            if not 0 <= channel < 64:
                raise ValueError(f"channel {channel} is not a routing channel (0 to 63)")
            mask |= 1 << channel
    gate_from, gate_to = 0.0, 0.0
    if gate is not None:
        gate_from, gate_to = (float(value) for value in gate)
        if not (np.isfinite(gate_from) and np.isfinite(gate_to) and 0 <= gate_from < gate_to):
            raise ValueError(f"gate {gate!r} must be (FROM, TO) in ns with 0 <= FROM < TO")
    return mask, gate_from, gate_to


def _photon_call(path: Path, call):
    name, raw = _call_reader(path, call)
    _warn_illegal_channels(path, raw.get("illegal_channels"), stacklevel=3)
    return name, raw


def read_lifetimes(
    path: Path,
    *,
    channels: Optional[Iterable[int]] = None,
    gate: Optional[tuple[float, float]] = None,
    harmonic: int = 1,
    binning: int = 1,
    threshold: int = 1,
    calibration: Optional[tuple[float, float]] = None,
    reference: Optional[Path] = None,
    reference_lifetime: float = 0.0,
) -> "xarray.Dataset":  # noqa: F821
    """The lifetime images of a PT3 photon file as an ``xarray.Dataset``.

    One pass over the file, as the count image is made (the same photons):
    ``counts`` (photons of each pixel that pass ``channels`` and ``gate``),
    ``mean_arrival_time`` (ns after the laser pulse, the middle of each
    photon's arrival-time step averaged), the phasor ``g`` and ``s`` at
    ``harmonic`` of the sync frequency (g = sum cos(n w t) / N, s = sum
    sin(n w t) / N), and, with a calibration, ``tau_phase`` and
    ``tau_modulation`` (ns); pixels with fewer than ``threshold`` photons are
    NaN. ``decay`` is the whole-file decay: photons per arrival-time step,
    on the coordinate ``time`` (ns, the middle of each step). Dimensions
    ("y", "x"), row 1 first as ``read`` gives it, coordinates in metres.

    ``binning`` sums N x N pixels into one. ``calibration`` is (phase in
    degrees, modulation); or ``reference`` names a file of the same set-up
    whose lifetime is ``reference_lifetime`` ns (0: the instrument response).
    ``attrs`` hold the sync period, the step width (ns), the harmonic and the
    calibration. The interpreter lock is released while the file is read.
    Raises ReadError as ``read`` does; BadFileError for a file of a kind
    without arrival times.
    """
    try:
        import xarray
    except ImportError as error:
        raise ImportError(
            "read_lifetimes needs xarray, which is not installed "
            "(Debian: apt install python3-xarray; or: pip install xarray)"
        ) from error
    mask, gate_from, gate_to = _lifetime_options(channels, gate)
    harmonic = operator.index(harmonic)
    binning = operator.index(binning)
    threshold = operator.index(threshold)
    if not 1 <= harmonic <= 64:
        raise ValueError(f"harmonic {harmonic} must be 1 to 64")
    if binning < 1 or threshold < 0:
        raise ValueError("binning must be at least 1 and threshold at least 0")
    phase_modulation = None
    if calibration is not None and reference is not None:
        raise ValueError("give calibration or reference, not both")
    if calibration is not None:
        phase, modulation = (float(value) for value in calibration)
        if not (np.isfinite(phase) and np.isfinite(modulation) and modulation > 0):
            raise ValueError(f"calibration {calibration!r} must be (phase in degrees, modulation > 0)")
        phase_modulation = (np.deg2rad(phase), modulation)
    if reference is not None:
        _, phase_modulation = _photon_call(
            reference,
            lambda name: {
                "calibration": _rastelo.reference_calibration(
                    name, float(reference_lifetime), mask, gate_from, gate_to, harmonic
                )
            },
        )
        phase_modulation = tuple(phase_modulation["calibration"])
    _, raw = _photon_call(
        path,
        lambda name: _rastelo.read_lifetimes(
            name, mask, gate_from, gate_to, harmonic, binning, threshold, phase_modulation
        ),
    )
    rows, columns = raw["counts"].shape
    coords = {}
    for axis, count in (("y", rows), ("x", columns)):
        extent, unit = _extent(raw[f"{axis}_text"].decode("latin-1"), None)
        if extent is None or unit is None:
            coords[axis] = (axis, np.arange(count), {"units": "pixel"})
        else:
            # Binned pixels span `binning` pixels of the count image.
            full = raw["columns"] if axis == "x" else raw["rows"]
            step = extent / full * binning
            coords[axis] = (axis, (np.arange(count) + 0.5) * step, {"units": unit})
    coords["time"] = ("time", raw["decay_time"], {"units": "ns", "long_name": "arrival time"})
    variables = {
        "counts": (("y", "x"), raw["counts"], {"units": "photons"}),
        "mean_arrival_time": (("y", "x"), raw["mean"], {"units": "ns"}),
        "g": (("y", "x"), raw["g"], {"units": "1", "harmonic": harmonic}),
        "s": (("y", "x"), raw["s"], {"units": "1", "harmonic": harmonic}),
        "decay": (("time",), raw["decay"], {"units": "photons"}),
    }
    if phase_modulation is not None:
        variables["tau_phase"] = (("y", "x"), raw["tau_phase"], {"units": "ns"})
        variables["tau_modulation"] = (("y", "x"), raw["tau_modulation"], {"units": "ns"})
    attrs = {
        "sync_period_ns": raw["sync_period"],
        "resolution_ns": raw["resolution"],
        "harmonic": harmonic,
        "omega_rad_per_ns": raw["omega"],
        "threshold": threshold,
        "binning": binning,
        "x_text": raw["x_text"].decode("latin-1"),
        "y_text": raw["y_text"].decode("latin-1"),
        "whole_image_g": raw["whole_g"],
        "whole_image_s": raw["whole_s"],
    }
    if phase_modulation is not None:
        attrs["calibration_phase_deg"] = float(np.rad2deg(phase_modulation[0]))
        attrs["calibration_modulation"] = float(phase_modulation[1])
    return xarray.Dataset(variables, coords=coords, attrs=attrs)


class Decays(NamedTuple):
    """The decays of a photon file (``read_decays``).

    ``cube``: photons per pixel and time bin, shape (rows, columns, bins),
    uint32, row 1 first; ``bin_edges``: the bins' edges in ns (bins + 1
    values); ``decay``: the whole-file decay, photons per arrival-time step;
    ``time``: the middle of each step in ns.
    """

    cube: np.ndarray
    bin_edges: np.ndarray
    decay: np.ndarray
    time: np.ndarray


def read_decays(
    path: Path,
    bins: int = 256,
    *,
    channels: Optional[Iterable[int]] = None,
    gate: Optional[tuple[float, float]] = None,
    binning: int = 1,
    budget: int = 1 << 30,
) -> Decays:
    """The per-pixel decay cube of a PT3 photon file and its whole-file decay.

    ``bins`` time bins over the gate (by default the sync period), each of
    whole arrival-time steps; the cube is made in the pass that counts the
    photons and handed over without a copy. A cube larger than ``budget``
    bytes is refused with MemoryError before the file is read. Summed over
    time it is the count image of the same photons. The interpreter lock is
    released while the file is read.
    """
    bins = operator.index(bins)
    binning = operator.index(binning)
    if bins < 1 or binning < 1:
        raise ValueError("bins and binning must be at least 1")
    mask, gate_from, gate_to = _lifetime_options(channels, gate)
    _, raw = _photon_call(
        path,
        lambda name: _rastelo.read_decays(
            name, bins, mask, gate_from, gate_to, binning, operator.index(budget)
        ),
    )
    return Decays(raw["cube"], raw["bin_edges"], raw["decay"], raw["decay_time"])


# --- Levelling --------------------------------------------------------------

#: The levelling that shows molecules and particles on a flat substrate best
#: (the thumbnailer's default and the viewer's "Recipe").
RECOMMENDED_LEVELLING: str = _rastelo.recommended_levelling


def level(image: Union[Image, np.ndarray], steps: str) -> Union[Image, np.ndarray]:
    """The image levelled by ``steps``, as ``rastelo-convert --level`` levels it.

    ``steps`` is a comma-separated list applied in order: ``plane`` (the
    least-squares plane), ``poly:DXxDY`` (the least-squares polynomial of
    degree DX in x, DY in y, 0 to 5; ``poly:D`` for both), ``rows`` (scan
    lines aligned by their medians; ``rows:median-diff``, ``rows:mean``,
    ``rows:line`` by the median of the differences to the row before, by
    their means, by a least-squares line each), ``mask`` (samples farther
    than 3 robust spreads from the background's median, and their
    neighbours, take no part in the fits that follow; ``mask:K`` for K
    spreads, ``mask:height=H`` for a height H in the samples' unit) and
    ``zero`` (the background's median becomes 0; ``zero:min`` the minimum),
    e.g. ``"plane,rows"`` or ``rastelo.RECOMMENDED_LEVELLING``. Samples that
    are no finite number (NaN, +-inf) take no part and stay as they are.
    docs/processing.md gives the formulas.

    An Image gives a new Image (the original is untouched) of float64
    samples, its minimum and maximum those of the finite levelled samples,
    and its metadata with "levelling" set to the steps (after any levelling
    it had already); a 2-D numpy array (any numeric dtype; a masked array's
    masked samples count as holes) gives a new float64 array.

    Raises ValueError for steps that are none, or samples that are not 2-D.
    The interpreter lock is released while the image is levelled.
    """
    data = image.data if isinstance(image, Image) else image
    if np.ma.isMaskedArray(data):
        data = np.ma.filled(data.astype(np.float64), np.nan)
    data = np.asarray(data)
    if data.ndim != 2:
        raise ValueError(f"an image is 2-D (rows, columns); these samples are {data.ndim}-D")
    if data.dtype.kind not in "fiub":
        raise ValueError(f"samples of dtype {data.dtype} are no numbers to level")
    levelled, text = _rastelo.level(data, steps)
    if not isinstance(image, Image):
        return levelled
    finite = levelled[np.isfinite(levelled)]
    metadata = dict(image.metadata)
    before = metadata.get("levelling")
    metadata["levelling"] = text if not before or before == "none" else f"{before},{text}"
    return dataclasses.replace(
        image,
        data=levelled,
        minimum=float(finite.min()) if finite.size else 0.0,
        maximum=float(finite.max()) if finite.size else 0.0,
        metadata=metadata,
    )


# --- Writers ----------------------------------------------------------------


# The dtypes the writers take as they are: float64, int16, uint16, int32.
_WRITER_DTYPES = "".join(np.dtype(t).char for t in (np.float64, np.int16, np.uint16, np.int32))


def _samples(image_or_array: Union[Image, np.ndarray]) -> np.ndarray:
    """The samples as a C-contiguous 2-D array of a dtype that a writer
    takes: float64, int16, uint16 or int32. Refuses what the formats cannot
    hold."""
    data = image_or_array.data if isinstance(image_or_array, Image) else image_or_array
    # An image's own samples, or an array as the writers take it, at once:
    # this runs right after the last write has left the caches cold.
    if (
        type(data) is np.ndarray
        and data.ndim == 2
        and data.dtype.char in _WRITER_DTYPES
        and data.dtype.isnative
        and data.flags.c_contiguous
        and 0 < data.size
        and max(data.shape) <= 2**31 - 1
    ):
        return data
    if np.ma.isMaskedArray(data):
        masked = np.count_nonzero(np.ma.getmaskarray(data))
        if masked:
            # np.asarray would write the values under the mask as samples.
            raise ValueError(
                f"{masked} of {data.size} samples masked, and the files hold no mask: fill them "
                "first (e.g. data.filled(np.nan) for a text table)"
            )
    data = np.asarray(data)
    if data.ndim != 2:
        raise ValueError(f"an image is 2-D (rows, columns); these samples are {data.ndim}-D")
    if data.size == 0:
        raise ValueError(f"the image is empty ({data.shape[0]} x {data.shape[1]} samples)")
    if max(data.shape) > 2**31 - 1:
        raise ValueError(f"{data.shape[0]} x {data.shape[1]} samples: more than 2^31 - 1 rows or columns")
    # By kind and width, whatever the byte order (np.fromfile(..., ">u2")):
    # the conversion to the native dtype swaps the bytes.
    kind, width = data.dtype.kind, data.dtype.itemsize
    if kind == "f":
        target = np.float64
    elif kind in "iub":
        if kind == "u" and width == 2:
            target = np.uint16  # written as the signed bits, as SCAN images are
        elif kind == "b" or width == 1 or (kind == "i" and width == 2):
            target = np.int16
        else:
            target = np.int32
            if width > 4 or kind == "u":
                low, high = data.min(), data.max()
                if low < -(2**31) or high > 2**31 - 1:
                    raise ValueError(
                        f"integer samples from {low} to {high} do not fit the 32-bit counts "
                        "an STP file or text table holds"
                    )
    else:
        raise ValueError(f"samples of dtype {data.dtype} are no numbers an STP file or text table holds")
    return np.ascontiguousarray(data, dtype=target)


# The header states extents in single precision.
_LARGEST_EXTENT = float(np.finfo(np.float32).max)


def _metres(axis: str, extent: Any) -> float:
    """An extent as the header can state it: a finite number of metres."""
    metres = float(extent)
    if not abs(metres) <= _LARGEST_EXTENT:  # NaN too
        raise ValueError(
            f"{axis}_extent must be a finite number of metres of at most {_LARGEST_EXTENT:.4g}, "
            f"not {extent!r}"
        )
    return metres


def _text(value: Union[str, bytes]) -> bytes:
    return value if isinstance(value, bytes) else value.encode("latin-1")


def _given_text(axis: str, value: Union[str, bytes], verbatim: bool) -> bytes:
    """A text given for the header, as its bytes; `verbatim` when the header
    carries it as it is (the amplitudes of integer samples)."""
    if not isinstance(value, (str, bytes)):
        raise TypeError(
            f"{axis}_text must be str or bytes, not {type(value).__name__} "
            f"({axis}_extent takes a number of metres)"
        )
    try:
        text = _text(value)
    except UnicodeEncodeError as error:
        raise ValueError(
            f"{axis}_text {value!r}: {value[error.start]!r} is no Latin-1 character, and the "
            "header is Latin-1 text (the micro sign is '\u00b5')"
        ) from None
    problem = _rastelo.header_text_problem(axis, text) if verbatim else None
    if problem:
        raise ValueError(f"{axis}_text {value!r} cannot stand in an STP header as given: {problem}")
    return text


def _write(
    path: Path,
    samples: np.ndarray,
    texts: tuple[bytes, bytes, bytes],
    text: bool,
    guess: Optional[tuple[Union[int, float], Union[int, float]]] = None,
    z_step: float = 0.0,
) -> None:
    name = _name(path)
    if isinstance(name, str):
        raise ValueError(f"{_shown(path)}: {name}")
    try:
        _rastelo.write(name, samples, *texts, text, guess, z_step)
    except _rastelo.Failure as failure:
        raise _write_error(path, failure) from None


def _whole_samples(image: Image, samples: np.ndarray) -> np.ndarray:
    """The float64 samples of an image that are no heights in metres (an STP
    file of counts or raw values reads as float64) as the 32-bit integers
    they are, so that they keep their Z amplitude: double samples are
    written as heights in metres."""
    whole = np.isfinite(samples).all() and (np.round(samples) == samples).all()
    if whole and -(2**31) <= samples.min() and samples.max() <= 2**31 - 1:
        return samples.astype(np.int32)
    raise ValueError(
        f"the samples of this image are no heights in metres (its Z amplitude is "
        f"{image.z_text.strip()!r}), and an STP file holds such samples as 32-bit integers, "
        "which these are not; give image.data with x_extent and y_extent to write them as "
        "heights in metres"
    )


def write_stp(
    path: Path,
    image: Union[Image, np.ndarray],
    *,
    x_extent: Optional[float] = None,
    y_extent: Optional[float] = None,
    x_text: Optional[Union[str, bytes]] = None,
    y_text: Optional[Union[str, bytes]] = None,
    z_text: Optional[Union[str, bytes]] = None,
) -> None:
    """Writes an Image or a 2-D array as a WSxM STP file.

    The writer follows the dtype: float64 (and other floating types) as
    double samples of heights in metres, int16 (and narrower integers) and
    uint16 as 16-bit samples (uint16 as their signed bits, as for SCAN
    images), int32 (and wider integers that fit) as counts, with 8-byte
    samples when a count does not fit 16 bits. The float64 samples of an
    Image in another unit (an STP file of counts or raw values reads as
    float64) are written as the 32-bit integers they are, with the Image's
    Z amplitude. The file holds exactly the bytes that ``rastelo-convert``
    writes for the same image, and appears under its name only when
    complete.

    The header's X, Y and Z amplitudes are by default those of the Image,
    as ``rastelo-convert`` writes them (an array has none). ``x_extent`` and
    ``y_extent`` give the width and height in metres instead; ``x_text``,
    ``y_text`` and ``z_text`` give the texts themselves, in Latin-1 (for
    float64 samples the X and Y texts must be numbers of metres; the Z
    amplitude of float64 samples is always their range in metres). The header carries a text as given or not at all: it must fit
    its line (81 bytes), without a line break, a colon or a header key;
    lengths of integer images are stated in nm ("1.5 µm" as "1500 nm"), as
    Gwyddion reads them. Float64 heights are written as WSxM writes them:
    X, Y and Z in one unit (metres), the samples as they are and the Z
    amplitude their range, so that Gwyddion and WSxM read them at their true
    scale; files with the former "Z Amplitude: 1 m" still read as metres.

    Raises ValueError for what an STP file cannot hold (not 2-D, empty,
    non-finite float samples, sizes or integers beyond the format, float64
    samples without extents in metres, extents that are no finite numbers of
    single precision, texts the header cannot carry, masked samples), OSError
    where the system refuses the file, MemoryError. The interpreter lock is
    released while writing.
    """
    samples = _samples(image)
    given = image if isinstance(image, Image) else None
    if given is not None and samples.dtype == np.float64 and given.unit != "m":
        samples = _whole_samples(given, samples)
    texts = {}
    for axis, extent, text in (("x", x_extent, x_text), ("y", y_extent, y_text), ("z", None, z_text)):
        # Double samples' X and Y texts are read as numbers, and their Z
        # amplitude is always the mark of metres.
        if text is not None:
            text = _given_text(axis, text, samples.dtype != np.float64)
        if text is None and extent is not None:
            metres = _metres(axis, extent)
            text = repr(metres) if samples.dtype == np.float64 else _rastelo.unit_text(metres)
        if text is None and given is not None:
            text = getattr(given, f"{axis}_text")
            # Double samples need their extent as a number of metres; an
            # image read from an STP file states it as a text with a unit.
            if samples.dtype == np.float64 and axis != "z" and not _NUMBER.fullmatch(text.strip()):
                value, unit = getattr(given, f"{axis}_extent"), getattr(given, f"{axis}_unit")
                if value is not None and unit == "m":
                    text = repr(value)
        if text is None:
            if samples.dtype == np.float64 and axis != "z":
                raise ValueError(
                    "float64 samples are written as heights in metres: give x_extent and "
                    "y_extent, the width and height of the image in metres"
                )
            text = ""
        texts[axis] = _text(text)
    # The samples of an image as read: the writer checks the image's extremes
    # in its pass over the samples instead of finding them in one of its own.
    guess = (given.minimum, given.maximum) if given is not None and samples is given.data else None
    # 16-bit heights of a known step state their range with every digit, as
    # rastelo-convert writes them.
    z_step = 0.0
    if given is not None and samples is given.data and samples.dtype.itemsize == 2 and given.scale and z_text is None:
        z_step = float(given.scale)
    _write(path, samples, (texts["x"], texts["y"], texts["z"]), False, guess, z_step)


def write_gwy(path: Path, image: Image) -> None:
    """Writes an Image as a Gwyddion file (.gwy), as ``rastelo-convert
    --gwy`` does: the extents in metres (pixels where the image states no
    length), heights in metres (``image.heights()``), counts and raw values
    as they are, the file's name as title and every metadata value (with
    the amplitude texts) as Gwyddion's metadata; an image that
    ``rastelo.level`` returned is written levelled, its steps under
    "Levelling". Raises ValueError for what
    the file cannot hold, OSError where the system refuses the file."""
    if not isinstance(image, Image):
        raise TypeError(f"write_gwy takes a rastelo.Image, not {type(image).__name__}")
    name = _name(path)
    if isinstance(name, str):
        raise ValueError(f"{_shown(path)}: {name}")
    samples = _samples(image)
    known = all(
        e is not None and u == "m" and np.isfinite(e) and e > 0
        for e, u in ((image.x_extent, image.x_unit), (image.y_extent, image.y_unit))
    )
    x_real, y_real = (image.x_extent, image.y_extent) if known else (float(max(1, image.columns)), float(max(1, image.rows)))
    heights = image.scale is not None
    # The steps of rastelo.level under "Levelling", as rastelo-convert
    # --level-outputs names them in its GWY files.
    meta = [
        (_text("Levelling" if k == "levelling" else str(k)), _text(v if isinstance(v, (str, bytes)) else repr(v)))
        for k, v in image.metadata.items()
    ]
    meta += [(b"X Amplitude", _text(image.x_text)), (b"Y Amplitude", _text(image.y_text)), (b"Z Amplitude", _text(image.z_text))]
    title = os.path.basename(os.fsdecode(image.path)) if image.path is not None else ""
    try:
        _rastelo.write_gwy(
            name, samples, float(x_real), float(y_real), "m" if known else "", "m" if heights else "",
            _text(title.encode("latin-1", "replace").decode("latin-1")), meta,
            float(image.scale) if heights else 1.0,
        )
    except _rastelo.Failure as failure:
        raise _write_error(path, failure) from None


def write_text(path: Path, image: Union[Image, np.ndarray]) -> None:
    """Writes an Image or a 2-D array as a text table, as ``rastelo-convert
    --txt`` does: one line per row, the last row first, every sample followed
    by ", ", lines ended by CR LF; integers in decimal (uint16 as their signed
    bits), floating-point samples in 22-character scientific notation (NaN
    and infinities as "Nan", "+Inf", "-Inf").

    Raises ValueError for what a table cannot hold (not 2-D, empty, integers
    beyond 32 bits, masked samples), OSError where the system refuses the
    file, MemoryError. The interpreter lock is released while writing.
    """
    _write(path, _samples(image), (b"", b"", b""), True)


# --- Batches and formats ----------------------------------------------------


class ConvertResult(NamedTuple):
    """What ``rastelo.convert`` did with one input."""

    input: Any
    """The input as given."""
    output: Optional[str]
    """The file written, or None (an error, an STP input converted to STP, or a
    parameter file named as an input, which is read with its image)."""
    error: Optional[str]
    """Why the input was not converted (as rastelo-convert says it), or None."""


def convert(
    paths: Union[Path, Iterable[Path]],
    output_dir: Optional[Path] = None,
    text: bool = False,
    jobs: int = 1,
) -> list[ConvertResult]:
    """Converts files as ``rastelo-convert`` does, with the same readers,
    writers, output names and rules: to STP files, or to text tables with
    ``text=True``; beside each input, or into ``output_dir`` (an existing
    folder); ``jobs`` files at a time, giving exactly the files of a serial
    run (when two inputs write the same output, the later one wins).

    Every input is tried; returns one ConvertResult(input, output, error)
    per input, in order. Raises nothing for a file that fails: its error
    says why. Raises ValueError for arguments it cannot take (jobs below 1,
    a path of a megabyte or more), OSError when ``output_dir`` is no
    folder. Photon records on an illegal channel give a RuntimeWarning.
    The interpreter lock is released while converting.
    """
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    paths = list(paths)
    try:
        count = operator.index(jobs)  # numpy's integers too
    except TypeError:
        count = 0
    if count < 1:
        raise ValueError(f"jobs must be a whole number of at least 1, not {jobs!r}")
    # The batch runs no more threads than it has files.
    count = min(count, 2**32 - 1)
    folder = b""
    if output_dir is not None:
        folder = _name(output_dir)
        if isinstance(folder, str):
            raise ValueError(f"{_shown(output_dir)}: {folder}")
        if not os.path.isdir(folder):
            number = _errno.ENOTDIR if os.path.exists(folder) else _errno.ENOENT
            raise OSError(number, "the output folder is not an existing folder", output_dir)
    # A name the system cannot take fails alone; the others are converted.
    names = [_name(p) for p in paths]
    try:
        results = iter(_rastelo.convert([n for n in names if isinstance(n, bytes)], folder, bool(text), count))
    except _rastelo.Failure as failure:
        # The list as a whole, as rastelo-convert refuses it (a path of a
        # megabyte or more).
        message, number = _failure_message(failure)
        raise (OSError(number, message) if number else ValueError(message)) from None
    converted = []
    for given, name in zip(paths, names):
        output, error, illegal = (None, name.encode(), 0) if isinstance(name, str) else next(results)
        _warn_illegal_channels(given, illegal, stacklevel=2)
        converted.append(
            ConvertResult(
                given,
                None if output is None else os.fsdecode(output),
                None if error is None else error.decode("utf-8", "backslashreplace"),
            )
        )
    return converted


class Format(NamedTuple):
    """One row of the reader table."""

    extension: str
    """The extension, lower case with its ".", e.g. ".tf0"."""
    name: str
    """What the file is, e.g. "SCALA topography image"."""
    samples: str
    """What its image holds, e.g. "16-bit heights"."""
    companion: str
    """The extension of the parameter file read with it, or ""."""


def formats() -> list[Format]:
    """The formats that ``rastelo.read`` and ``rastelo.convert`` read, one
    per extension, from the readers' own table."""
    return [Format(*row) for row in _rastelo.formats()]
