#!/usr/bin/env python3
"""Reads the first data field of a Gwyddion .gwy file.

The .gwy format (Gwyddion's user guide, "Format of Gwyddion Files") is a
tree of serialised objects: "GWYP", then an object (name, NUL, 32-bit size,
components); a component is a name, NUL, a type letter and its value (lower
case: one value, upper case: a 32-bit count and that many values).
Run as a program, prints the samples as text rows.
"""
import struct
import sys

SIZES = {"b": 1, "c": 1, "i": 4, "q": 8, "d": 8}


def read_name(data, pos):
    end = data.index(b"\0", pos)
    return data[pos:end].decode("utf-8"), end + 1


def read_object(data, pos):
    name, pos = read_name(data, pos)
    (size,) = struct.unpack_from("<I", data, pos)
    pos += 4
    end = pos + size
    if end > len(data):
        raise ValueError(f"object {name} of {size} bytes runs past the end of the file")
    fields = {}
    while pos < end:
        key, pos = read_name(data, pos)
        kind = chr(data[pos])
        pos += 1
        if kind in SIZES:
            value = data[pos:pos + SIZES[kind]]
            if kind == "i":
                value = struct.unpack("<i", value)[0]
            elif kind == "q":
                value = struct.unpack("<q", value)[0]
            elif kind == "d":
                value = struct.unpack("<d", value)[0]
            pos += SIZES[kind]
        elif kind == "s":
            value, pos = read_name(data, pos)
        elif kind == "o":
            value, pos = read_object(data, pos)
        elif kind.lower() in SIZES or kind in "SO":
            (count,) = struct.unpack_from("<I", data, pos)
            pos += 4
            if kind == "D":
                value = list(struct.unpack_from("<%dd" % count, data, pos))
                pos += 8 * count
            elif kind == "S":
                value = []
                for _ in range(count):
                    item, pos = read_name(data, pos)
                    value.append(item)
            elif kind == "O":
                value = []
                for _ in range(count):
                    item, pos = read_object(data, pos)
                    value.append(item)
            else:
                pos += SIZES[kind.lower()] * count
                value = None
        else:
            raise ValueError("unknown component type %r" % kind)
        fields[key] = value
    if pos != end:
        raise ValueError(f"object {name}: components end at {pos}, its size says {end}")
    return (name, fields), end


def read_gwy(path):
    """The top container of a .gwy file as {name: value}; objects as
    (type name, {component: value})."""
    data = open(path, "rb").read()
    if data[:4] != b"GWYP":
        raise SystemExit("not a .gwy file: " + str(path))
    (_, container), end = read_object(data, 4)
    if end != len(data):
        raise ValueError(f"{path}: {len(data) - end} bytes after the top object")
    return container


def unit(field, key):
    """The unit string of a GwySIUnit component, "" where it is missing."""
    value = field.get(key)
    return value[1].get("unitstr", "") if value else ""


def main(path):
    _, field = read_gwy(path)["/0/data"]
    xres, yres = field["xres"], field["yres"]
    for row in range(yres):
        print(" ".join(repr(v) for v in field["data"][row * xres:(row + 1) * xres]))


if __name__ == "__main__":
    main(sys.argv[1])
