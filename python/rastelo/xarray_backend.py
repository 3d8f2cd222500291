"""The xarray engine "rastelo": ``xr.open_dataset(path, engine="rastelo")``.

Registered through the ``xarray.backends`` entry point of the installed
package (``rastelo-VERSION.dist-info/entry_points.txt``), so xarray finds it
by name and, for the extensions of ``rastelo.formats()``, by guessing.

The dataset holds one data variable, named by what the samples are:
"height" (heights, or raw heights with a ``scale_factor`` and
``add_offset`` as CF packs them: ``xr.decode_cf`` or ``Image.heights()``
gives metres), "counts" (count and photon images) or "samples" (raw values
whose file states no scale). The variable is ``Image.to_xarray()`` under that
name: x and y coordinates in metres (pixel numbers where the file states no
length), the unit in ``units``, every header value as an attribute; the
dataset's attributes are the header values too.
"""

from __future__ import annotations

import os
from typing import Any, Iterable, Optional

from xarray.backends import BackendEntrypoint


def variable_name(image: Any) -> str:
    """The name of an image's data variable: what its samples are."""
    if image.scale is not None:
        return "height"
    return "counts" if image.unit == "counts" else "samples"


class RasteloBackendEntrypoint(BackendEntrypoint):
    """Reads the scanning-probe images Rastelo reads as xarray datasets."""

    description = "Scanning-probe images read by Rastelo (SCALA, SCAN, AFM text, WSxM STP, PT3)"
    url = "https://github.com/rastelo/rastelo"
    open_dataset_parameters = ("filename_or_obj", "drop_variables")

    def open_dataset(self, filename_or_obj: Any, *, drop_variables: Optional[Iterable[str]] = None):
        import rastelo

        if not isinstance(filename_or_obj, (str, bytes, os.PathLike)):
            raise TypeError(
                f"the rastelo engine reads files by name, not {type(filename_or_obj).__name__} objects"
            )
        image = rastelo.read(filename_or_obj)
        name = variable_name(image)
        dataset = image.to_xarray().to_dataset(name=name)
        if drop_variables is not None and name in set(drop_variables):
            dataset = dataset.drop_vars(name)
        dataset.attrs = dict(dataset[name].attrs) if name in dataset else {}
        dataset.attrs["source"] = os.fsdecode(filename_or_obj)
        return dataset

    def guess_can_open(self, filename_or_obj: Any) -> bool:
        try:
            name = os.fsdecode(filename_or_obj)
        except TypeError:
            return False
        import rastelo

        return os.path.splitext(name)[1].lower() in {f.extension for f in rastelo.formats()}
