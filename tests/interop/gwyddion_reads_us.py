#!/usr/bin/env python3
"""Gwyddion (2.62, run as a black box) reads every file we write at its true
scale, and we read WSxM's own files as Gwyddion does.

For every kind of the reader table (each example ``rastelo-gen examples``
makes from the formats' declarations, and counts of the 8-byte layout, and a
SCAN file of small samples; a kind of ``rastelo.formats()`` without a file
here fails) the STP file and the GWY file that ``rastelo-convert --gwy``
writes are opened by ``gwyddion --convert-to-gwy`` and the GWY file it saves
is read back. Checked, each failure named precisely:
- extents: Gwyddion's xreal and yreal equal our x_extent and y_extent
  (relative 1e-9: Gwyddion parses the digits printed itself);
- units: metres laterally; metres for heights, none for counts and raw values;
- every sample: heights equal ``image.heights()`` of our reading of the same
  file within 1e-6 of the height range; counts and raw values equal the
  integers written exactly; Gwyddion's top row is our last row, each row from
  column 1 (a reversed order is reported as such).
Where Rastelo reads GWY files (a ".gwy" row in the reader table), both
directions of GWY: our reading of the GWY file we wrote has the source's
samples, extents and unit, and our reading of every GWY file Gwyddion saved
has the samples, extents and units Gwyddion holds, exactly: the first
channel by ``read``, every channel by ``read_all``.
What Gwyddion cannot do is checked as what it does: an STP file of counts
has no lateral unit in Gwyddion (its X and Y take the unit of the Z
amplitude, and counts have none); their GWY file has.
A flat image (all samples equal), whose STP file Gwyddion cannot open, has
a GWY file that Gwyddion reads with its one value and its extents.
The whole-file decay of a photon file's lifetime GWY file is a graph that
Gwyddion keeps as we wrote it.
Files made here as WSxM saves them (a long header of bracketed sections, nm
on all axes, double samples in nm, Z amplitude their range) are read by us
in metres with their whole header, and written back by ``write_stp`` to a
file of the same heights that Gwyddion reads right too.

Usage: gwyddion_reads_us.py RASTELO-GEN RASTELO-CONVERT (PYTHONPATH finds
the rastelo module).
"""
import concurrent.futures
import os
import pathlib
import struct
import subprocess
import sys
import tempfile

import numpy as np

import rastelo

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from gwy_data import read_gwy, unit  # noqa: E402

FAILURES = []

# Whether the reader table holds Gwyddion's own files.
READS_GWY = any(f.extension == ".gwy" for f in rastelo.formats())


def fail(message):
    FAILURES.append(message)
    print("FAIL: " + message, flush=True)


def gwyddion(source, work):
    """Gwyddion's reading of `source`: its data field, samples (rows as
    Gwyddion shows them, top first) and container."""
    out = work / (source.name + ".gwyddion.gwy")
    command = ["gwyddion", f"--convert-to-gwy={out}", str(source)]
    if not os.environ.get("DISPLAY"):
        command = ["xvfb-run", "-a"] + command
    done = subprocess.run(command, capture_output=True, timeout=300)
    if done.returncode != 0 or not out.exists():
        raise RuntimeError(f"{source}: Gwyddion failed ({done.returncode}): {done.stderr[-500:]!r}")
    container = read_gwy(out)
    _, field = container["/0/data"]
    data = np.array(field["data"], dtype=float).reshape(field["yres"], field["xres"])
    if READS_GWY:
        we_read_gwyddions_file(out, container)
    return field, data, container


def we_read_gwyddions_file(path, container):
    """Our reading of a GWY file Gwyddion saved: ``read`` gives its first
    channel and ``read_all`` (where there is one) every channel "/N/data" in
    the order of N, each with the samples (our last row is Gwyddion's top
    row), extents and units Gwyddion holds."""
    fields = sorted((int(key[1:-5]), value[1]) for key, value in container.items()
                    if key.startswith("/") and key.endswith("/data") and key[1:-5].isdigit()
                    and isinstance(value, tuple) and value[0] == "GwyDataField")
    images = [rastelo.read(path)]
    if hasattr(rastelo, "read_all"):
        images += rastelo.read_all(path)
        if len(images) - 1 != len(fields):
            fail(f"{path.name} read by us: {len(images) - 1} channels, Gwyddion's file holds {len(fields)}")
    for i, image in enumerate(images):
        number, field = fields[max(i - 1, 0)]
        what = f"{path.name} channel {number} read by us" + (" (read_all)" if i else "")
        z_unit = unit(field, "si_unit_z")
        if (image.unit or "") != z_unit:
            fail(f"{what}: unit {image.unit!r}, Gwyddion's si_unit_z is {z_unit!r}")
        if unit(field, "si_unit_xy") == "m":
            for axis, key in (("x", "xreal"), ("y", "yreal")):
                if getattr(image, axis + "_extent") != field[key]:
                    fail(f"{what}: {axis} extent {getattr(image, axis + '_extent')!r}, Gwyddion's {key} is {field[key]!r}")
        data = np.array(field["data"], dtype=float).reshape(field["yres"], field["xres"])
        if image.data.shape != data.shape or not np.array_equal(image.data[::-1, :], data):
            fail(f"{what}: other samples than Gwyddion's")


def we_read_our_gwy(what, gwy, source):
    """Our reading of the GWY file we wrote of `source`: its samples in the
    file's unit, its extents and unit."""
    image = rastelo.read(gwy)
    if source.scale is not None:
        want, want_unit = source.heights(), "m"
        span = float(np.ptp(want)) or 1.0
        same = image.data.shape == want.shape and bool(np.all(np.abs(image.data - want) <= 1e-12 * span))
    else:
        want, want_unit = source.data, ""
        if want.dtype == np.uint16:
            want = want.view(np.int16)  # written as their signed bits
        same = image.data.shape == want.shape and np.array_equal(image.data, want.astype(float))
    if not same:
        fail(f"{what} read by us: other samples than the source's")
    if (image.unit or "") != want_unit:
        fail(f"{what} read by us: unit {image.unit!r}, not {want_unit!r}")
    if (image.x_extent, image.y_extent) != (source.x_extent, source.y_extent):
        fail(f"{what} read by us: extents {image.x_extent!r} x {image.y_extent!r}, "
             f"the source's {source.x_extent!r} x {source.y_extent!r}")


def same_extent(what, theirs, ours):
    if ours is None or not abs(theirs - ours) <= 1e-9 * abs(ours):
        fail(f"{what}: Gwyddion's extent is {theirs!r}, ours {ours!r}")


def compare_samples(what, theirs, ours, exact):
    """Ours as Gwyddion orders them: its top row is our last row."""
    expected = ours[::-1, :]
    if theirs.shape != expected.shape:
        fail(f"{what}: Gwyddion has {theirs.shape[1]} x {theirs.shape[0]} samples, we {expected.shape[1]} x {expected.shape[0]}")
        return

    def agree(a):
        if exact:
            return np.array_equal(theirs, a)
        span = float(np.ptp(a)) or float(np.max(np.abs(a))) or 1.0
        return bool(np.all(np.abs(theirs - a) <= 1e-6 * span))

    if agree(expected):
        return
    for name, flipped in (("rows reversed", expected[::-1, :]), ("columns reversed", expected[:, ::-1]),
                          ("both reversed", expected[::-1, ::-1])):
        if agree(flipped):
            fail(f"{what}: Gwyddion reads the samples in another order ({name})")
            return
    worst = np.unravel_index(np.argmax(np.abs(theirs - expected)), expected.shape)
    ratio = theirs[worst] / expected[worst] if expected[worst] else float("inf")
    fail(f"{what}: Gwyddion's sample at row {worst[0]} column {worst[1]} (its order) is "
         f"{theirs[worst]!r}, ours {expected[worst]!r} (ratio {ratio:.6g})")


def check_heights(what, source, image, work):
    """Gwyddion reads `source` as the heights in metres of `image`."""
    field, data, _ = gwyddion(source, work)
    for key, want in (("si_unit_xy", "m"), ("si_unit_z", "m")):
        if unit(field, key) != want:
            fail(f"{what}: Gwyddion's {key} is {unit(field, key)!r}, not {want!r}")
    same_extent(what + " x", field["xreal"], image.x_extent)
    same_extent(what + " y", field["yreal"], image.y_extent)
    compare_samples(what, data, image.heights(), exact=False)


def check_integers(what, source, image, work, lateral):
    """Gwyddion reads `source` as the integers of `image`; `lateral` is the
    lateral unit it shows ("m", or "" for an STP file of counts)."""
    field, data, _ = gwyddion(source, work)
    if unit(field, "si_unit_xy") != lateral:
        fail(f"{what}: Gwyddion's lateral unit is {unit(field, 'si_unit_xy')!r}, not {lateral!r}")
    if unit(field, "si_unit_z") != "":
        fail(f"{what}: Gwyddion gives counts the unit {unit(field, 'si_unit_z')!r}")
    if lateral == "m":
        same_extent(what + " x", field["xreal"], image.x_extent)
        same_extent(what + " y", field["yreal"], image.y_extent)
    else:
        # Without a unit Gwyddion keeps the number of the X text (in nm).
        same_extent(what + " x (in nm, no unit)", field["xreal"], image.x_extent * 1e9)
    samples = image.data
    if samples.dtype == np.uint16:
        samples = samples.view(np.int16)  # written as their signed bits
    compare_samples(what, data, samples.astype(float), exact=True)


def write_wsxm_file(path, nm, x_nm, y_nm):
    """A double STP file as WSxM saves one: nm on all axes, the samples in
    nm, a Z amplitude equal to their range, a long header of sections."""
    low, high = float(nm.min()), float(nm.max())
    lines = [
        "WSxM file copyright UAM", "SxM Image file", "Image header size: {size}", "",
        "[Control]", "", "    Set Point: 1.5 nA", "    Topography Bias: 0.25 V",
        f"    X Amplitude: {x_nm!r} nm", f"    Y Amplitude: {y_nm!r} nm", "    Z Gain: 1",
        "", "[General Info]", "", "    Acquisition channel: Topography",
        "    Acquisition time: 2024-05-06 12:30:05", "    Head type: STM",
        "    Image Data Type: double", f"    Number of columns: {nm.shape[1]}",
        f"    Number of rows: {nm.shape[0]}", "    X starting offset: 0 nm",
        "    Y starting offset: 0 nm", f"    Z Amplitude: {high - low!r} nm", "",
        "[Head Settings]", "", "    Preamp Gain: 1000 mV/nA", "    X Calibration: 200 nm/V",
        "    Z Calibration: 12.5 nm/V", "", "[Miscellaneous]", "", "    Comments: sample 7, annealed",
        f"    Maximum: {high!r} nm", f"    Minimum: {low!r} nm", "    Version: 5.0 (8.1)", "",
        "[Header end]",
    ]
    def header(size):
        return ("\r\n".join(lines) + "\r\n").replace("{size}", str(size)).encode("latin-1")
    size = 100
    while len(header(size)) != size:  # the size's own digits count
        size = len(header(size))
    # Rows in file order; each row from its last column to its first.
    body = nm[:, ::-1].astype("<f8").tobytes()
    path.write_bytes(header(size) + body)
    return len([line for line in lines if ":" in line and not line.startswith("WSxM")])


def write_scan_pair(folder, samples, z_range_nm):
    """A SCAN pair of version 2.0 whose samples stay below 32768."""
    rows, columns = samples.shape
    (folder / "flat.sca").write_bytes(
        f"SCAN\t2.0\r\ntext\r\ntext\r\ncomment\r\n{columns} {rows} 1\r\n1200 900 {z_range_nm}\r\n0 0 0\r\n".encode())
    (folder / "flatb.dat").write_bytes(b"\0" * 6 + samples[:, ::-1].astype("<u2").tobytes())


def check_decay_graph(what, gwy, table, work, counts):
    """Gwyddion keeps the whole-file decay of our lifetime GWY file as its
    graph 1: title, units (s, none), axis labels and the curve, value for
    value as we wrote it; the curve is the decay table's (time in ns there)
    and holds the photons of the count image."""
    _, _, theirs = gwyddion(gwy, work)
    ours = read_gwy(gwy)
    key = "/0/graph/graph/1"
    if key not in ours:
        fail(f"{what}: we wrote no graph {key}")
        return
    if key not in theirs or theirs[key][0] != "GwyGraphModel":
        fail(f"{what}: Gwyddion's file holds no graph {key} (it holds {sorted(theirs)})")
        return
    graph, mine = theirs[key][1], ours[key][1]
    for name in ("title", "bottom_label", "left_label"):
        if graph.get(name) != mine[name]:
            fail(f"{what}: Gwyddion's graph {name} is {graph.get(name)!r}, ours {mine[name]!r}")
    if (unit(graph, "x_unit"), unit(graph, "y_unit")) != ("s", ""):
        fail(f"{what}: Gwyddion's graph units are {unit(graph, 'x_unit')!r}, {unit(graph, 'y_unit')!r}")
    if len(graph.get("curves", [])) != 1:
        fail(f"{what}: Gwyddion's graph holds {len(graph.get('curves', []))} curves, not 1")
        return
    curve, my_curve = graph["curves"][0][1], mine["curves"][0][1]
    for name in ("xdata", "ydata", "description"):
        if curve.get(name) != my_curve[name]:
            fail(f"{what}: Gwyddion's curve {name} differs from ours")
    ns, photons = np.loadtxt(table, unpack=True)
    # The table gives the times in ns to 6 decimals.
    times_ns = np.array(curve["xdata"]) * 1e9
    if times_ns.shape != ns.shape or np.max(np.abs(times_ns - ns)) > 5e-7 or not np.array_equal(curve["ydata"], photons):
        fail(f"{what}: Gwyddion's curve is not the decay table {table.name}")
    if sum(curve["ydata"]) != counts.sum():
        fail(f"{what}: the decay holds {sum(curve['ydata'])!r} photons, the count image {counts.sum()!r}")


def main(gen, convert):
    work = pathlib.Path(tempfile.mkdtemp())
    inputs = work / "in"
    inputs.mkdir()
    listed = subprocess.run([gen, "examples", str(inputs)], check=True, capture_output=True, text=True).stdout
    examples = [pathlib.Path(line.strip()).name for line in listed.splitlines() if line.strip()]
    # Counts above 32767 take the 8-byte layout of count images.
    subprocess.run([gen, "scala-count", str(inputs / "bright"), "--size", "40x30", "--seed", "7"],
                   check=True, capture_output=True)
    rng = np.random.default_rng(7)
    write_scan_pair(inputs, rng.integers(100, 30000, (20, 30)), 250)
    names = examples + ["bright.tlf0", "flatb.dat"]
    # Every kind of the reader table goes through Gwyddion.
    kinds = {}
    for row in rastelo.formats():
        kinds.setdefault(row.name, set()).add(row.extension)
    tried = {pathlib.Path(name).suffix.lower() for name in names}
    for kind, extensions in kinds.items():
        if not extensions & tried:
            fail(f"no file of the kind {kind!r} ({' '.join(sorted(extensions))}) goes through Gwyddion")
    checks = []
    for name in names:
        out = work / "out" / name
        out.mkdir(parents=True)
        subprocess.run([convert, "--gwy", "-o", str(out), str(inputs / name)], check=True, capture_output=True)
        # An STP input is its own STP file: only the GWY file is written.
        (stp,) = list(out.glob("*.stp")) or [inputs / name]
        (gwy,) = out.glob("*.gwy")
        source = rastelo.read(inputs / name)
        written = rastelo.read(stp)
        if READS_GWY:
            we_read_our_gwy(f"{name} as GWY", gwy, source)
        if source.scale is not None:
            # Our own reading of our STP file gives the source's heights.
            if written.scale is None and name != "scan01b.dat":
                fail(f"{stp.name}: we read no height scale back; the source has {source.scale!r}")
            elif written.scale is not None:
                h, g = written.heights(), source.heights()
                if not np.all(np.abs(h - g) <= 1e-9 * np.ptp(g)):
                    fail(f"{stp.name}: our heights read back differ from the source's by {np.max(np.abs(h - g))!r} m")
            checks.append((check_heights, f"{name} as GWY", gwy, source))
        else:
            checks.append((check_integers, f"{name} as GWY", gwy, source, "m"))
        if written.scale is not None:
            checks.append((check_heights, f"{name} as STP", stp, written))
        else:
            checks.append((check_integers, f"{name} as STP", stp, written, ""))

    # The instrument files that Gwyddion reads itself: its reading of their
    # first channel is ours.
    for name in ("wsxm.top", "nanonis.sxm", "bruker.spm", "gwyddion.gwy"):
        checks.append((check_heights, f"{name} as Gwyddion reads it", inputs / name, rastelo.read(inputs / name)))

    # Heights written from Python, and WSxM's own files.
    heights = rng.normal(0, 3e-9, (24, 32))
    rastelo.write_stp(work / "python.stp", heights, x_extent=2e-6, y_extent=1e-6)
    from_python = rastelo.read(work / "python.stp")
    if (from_python.x_extent, from_python.y_extent) != (2e-6, 1e-6) or not np.array_equal(from_python.data, heights):
        fail(f"python.stp: we read {from_python.x_extent!r} x {from_python.y_extent!r} and other samples back")
    checks.append((check_heights, "python.stp", work / "python.stp", from_python))

    nm = rng.normal(50, 20, (16, 24))
    keys = write_wsxm_file(work / "wsxm.stp", nm, 2500.0, 1875.5)
    wsxm = rastelo.read(work / "wsxm.stp")
    if wsxm.unit != "m" or not np.array_equal(wsxm.data, nm / 1e9):
        fail(f"wsxm.stp: we read unit {wsxm.unit!r} and not the samples in metres (nm / 1e9)")
    if (wsxm.x_extent, wsxm.y_extent) != (2.5e-6, 1.8755e-6):
        fail(f"wsxm.stp: we read extents {wsxm.x_extent!r} x {wsxm.y_extent!r}")
    sectioned = [k for k in wsxm.metadata if "/" in k]
    if len(sectioned) != keys - 1 or wsxm.metadata.get("General Info/Acquisition time") != "2024-05-06 12:30:05":
        fail(f"wsxm.stp: the metadata hold {len(sectioned)} of the header's {keys - 1} values by section")
    checks.append((check_heights, "wsxm.stp", work / "wsxm.stp", wsxm))
    rastelo.write_stp(work / "wsxm-again.stp", wsxm)
    again = rastelo.read(work / "wsxm-again.stp")
    if not np.array_equal(again.heights(), wsxm.heights()) or (again.x_extent, again.y_extent) != (wsxm.x_extent, wsxm.y_extent):
        fail("wsxm-again.stp: write_stp(read(f)) reads back to other heights or extents")
    checks.append((check_heights, "wsxm-again.stp", work / "wsxm-again.stp", again))
    # A flat image: its STP file (Z amplitude 0) no header lets Gwyddion open
    # (docs/formats.md), so its GWY file must be right, and we read both.
    flat = np.full((6, 8), 2.5e-9)
    rastelo.write_stp(work / "flat.stp", flat, x_extent=2e-6, y_extent=1e-6)
    flat_image = rastelo.read(work / "flat.stp")
    if not np.array_equal(flat_image.heights(), flat) or (flat_image.x_extent, flat_image.y_extent) != (2e-6, 1e-6):
        fail(f"flat.stp: we read {flat_image.x_extent!r} x {flat_image.y_extent!r} and other heights back")
    rastelo.write_gwy(work / "flat.gwy", flat_image)
    checks.append((check_heights, "flat.gwy", work / "flat.gwy", flat_image))
    if READS_GWY:
        we_read_our_gwy("flat.gwy", work / "flat.gwy", flat_image)
    # Python's GWY writer, for heights of a step and for counts.
    for name in ("scala.tf0", "photons.pt3"):
        image = rastelo.read(inputs / name)
        target = work / (name + ".python.gwy")
        rastelo.write_gwy(target, image)
        if image.scale is not None:
            checks.append((check_heights, target.name, target, image))
        else:
            checks.append((check_integers, target.name, target, image, "m"))

    # The lifetimes of a photon file: the whole-file decay as a graph.
    lifetimes = work / "lifetimes"
    lifetimes.mkdir()
    subprocess.run([convert, "--lifetime", "--gwy", "-o", str(lifetimes), str(inputs / "photons.pt3")],
                   check=True, capture_output=True)
    checks.append((check_decay_graph, "photons.pt3 lifetimes as GWY", lifetimes / "photons.pt3.gwy",
                   lifetimes / "photons.pt3.decay.txt", rastelo.read(inputs / "photons.pt3").data))

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        for done in [pool.submit(c[0], c[1], c[2], c[3], work, *c[4:]) for c in checks]:
            done.result()
    print(f"{len(checks)} files through Gwyddion, {len(FAILURES)} failures")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
