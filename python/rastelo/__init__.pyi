# Type stub of the rastelo module, for editors and type checkers.
import os
from typing import Any, Iterable, NamedTuple, Optional, Union, overload

import numpy as np
import xarray

__version__: str

Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

class ReadError(Exception):
    filename: Any
    message: str
    def __init__(self, message: str = ..., filename: Any = ...) -> None: ...

class BadFileError(ReadError, ValueError):
    def __init__(self, message: str, filename: Any) -> None: ...

class FileAccessError(ReadError, OSError):
    def __init__(self, errno: int, message: str, filename: Any) -> None: ...

class MissingFileError(FileAccessError, FileNotFoundError): ...
class FilePermissionError(FileAccessError, PermissionError): ...
class IsAFolderError(FileAccessError, IsADirectoryError): ...

class Image:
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
    path: Any
    scale: Optional[float]
    offset: float
    def __init__(
        self,
        data: np.ndarray,
        kind: str,
        samples: str,
        unit: str,
        minimum: Union[int, float],
        maximum: Union[int, float],
        x_extent: Optional[float],
        x_unit: Optional[str],
        y_extent: Optional[float],
        y_unit: Optional[str],
        z_extent: Optional[float],
        z_unit: Optional[str],
        x_text: str,
        y_text: str,
        z_text: str,
        metadata: dict[str, Union[int, float, str]],
        path: Any = ...,
        scale: Optional[float] = ...,
        offset: float = ...,
    ) -> None: ...
    @property
    def rows(self) -> int: ...
    @property
    def columns(self) -> int: ...
    def to_xarray(self) -> xarray.DataArray: ...
    def heights(self) -> np.ndarray: ...

def read(path: Path) -> Image: ...
def read_all(path: Path) -> list[Image]: ...

class Decays(NamedTuple):
    cube: np.ndarray
    bin_edges: np.ndarray
    decay: np.ndarray
    time: np.ndarray

def read_lifetimes(
    path: Path,
    *,
    channels: Optional[Iterable[int]] = ...,
    gate: Optional[tuple[float, float]] = ...,
    harmonic: int = ...,
    binning: int = ...,
    threshold: int = ...,
    calibration: Optional[tuple[float, float]] = ...,
    reference: Optional[Path] = ...,
    reference_lifetime: float = ...,
) -> Any: ...
def read_decays(
    path: Path,
    bins: int = ...,
    *,
    channels: Optional[Iterable[int]] = ...,
    gate: Optional[tuple[float, float]] = ...,
    binning: int = ...,
    budget: int = ...,
) -> Decays: ...

RECOMMENDED_LEVELLING: str

@overload
def level(image: Image, steps: str) -> Image: ...
@overload
def level(image: np.ndarray, steps: str) -> np.ndarray: ...
def write_gwy(path: Path, image: Image) -> None: ...
def write_stp(
    path: Path,
    image: Union[Image, np.ndarray],
    *,
    x_extent: Optional[float] = ...,
    y_extent: Optional[float] = ...,
    x_text: Optional[Union[str, bytes]] = ...,
    y_text: Optional[Union[str, bytes]] = ...,
    z_text: Optional[Union[str, bytes]] = ...,
) -> None: ...
def write_text(path: Path, image: Union[Image, np.ndarray]) -> None: ...

class ConvertResult(NamedTuple):
    input: Any
    output: Optional[str]
    error: Optional[str]

def convert(
    paths: Union[Path, Iterable[Path]],
    output_dir: Optional[Path] = ...,
    text: bool = ...,
    jobs: int = ...,
) -> list[ConvertResult]: ...

class Format(NamedTuple):
    extension: str
    name: str
    samples: str
    companion: str

def formats() -> list[Format]: ...
