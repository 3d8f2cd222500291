#!/usr/bin/env python3
"""Checks every include of the sources against the table of folders in
docs/architecture.md: a file may include its own folder's headers and those
its folder's "may include" column names (folders, or single headers), and a
Qt or OpenGL header only where that column names Qt or OpenGL. The table is
the one statement of the rules; this makes an include against it fail.

check_includes.py SOURCE_DIR"""

import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
table = (root / "docs/architecture.md").read_text(encoding="utf-8")

# The rows: each names its folders (or files) and what they may include.
rows = []
for line in table.splitlines():
    if not line.startswith("| `"):
        continue
    cells = [c.strip() for c in line.strip().strip("|").split("|")]
    if len(cells) < 4:
        continue
    owners = re.findall(r"`([^`]+)`", cells[0])
    allowed = cells[3]
    rows.append({
        "owners": owners,
        "anything": allowed.startswith("anything"),
        "allowed": re.findall(r"`([^`]+)`", allowed),
        "qt": "Qt" in allowed,
        "opengl": "OpenGL" in allowed,
    })
if not rows:
    sys.exit("no table of folders in docs/architecture.md")


def owner_of(path):
    """The row and entry that hold `path`: the longest folder or file entry."""
    best = None
    for row in rows:
        for owner in row["owners"]:
            if path == owner or (owner.endswith("/") and path.startswith(owner)):
                if best is None or len(owner) > len(best[1]):
                    best = (row, owner)
    return best


QT = re.compile(r"#\s*include\s*<Q")
OPENGL = re.compile(r"#\s*include\s*<(GL/|EGL/|GLES|KHR/)")
OURS = re.compile(r'#\s*include\s*"([^"]+)"')

failures = []
for source in sorted(list(root.rglob("*.cpp")) + list(root.rglob("*.h"))):
    path = source.relative_to(root).as_posix()
    if path.split("/")[0].startswith("build") or "/." in "/" + path:
        continue
    held = owner_of(path)
    if held is None:
        failures.append(f"{path}: in no row of the table")
        continue
    row, _ = held
    if row["anything"]:
        continue
    text = source.read_text(encoding="utf-8", errors="replace")
    for number, line in enumerate(text.splitlines(), 1):
        if QT.search(line) and not row["qt"]:
            failures.append(f"{path}:{number}: a Qt header where the table allows none")
        if OPENGL.search(line) and not row["opengl"]:
            failures.append(f"{path}:{number}: an OpenGL header where the table allows none")
        match = OURS.search(line)
        if not match:
            continue
        target = match.group(1)
        if not (root / target).exists():
            continue  # a header of a library, or a generated one
        target_held = owner_of(target)
        if target_held and target_held[0] is row:
            continue
        if any(target == a or (a.endswith("/") and target.startswith(a) and
                               (owner_of(target) or (None, ""))[1] == a)
               for a in row["allowed"]):
            continue
        failures.append(f"{path}:{number}: includes {target}, which its row does not allow")

# Every source of a library folder is built: its name stands in the
# folder's CMakeLists.txt, since the lists are written out (tools/ takes its
# generators gen_*.cpp as they come).
for source in sorted(root.rglob("*.cpp")):
    path = source.relative_to(root).as_posix()
    if path.split("/")[0] in ("tests", "bench", "fuzz", "tools") or path.startswith("build"):
        continue
    lists = source.parent / "CMakeLists.txt"
    if lists.exists() and not re.search(r"(^|[\s/])" + re.escape(source.name) + r"(\s|\)|$)",
                                        lists.read_text(encoding="utf-8"), re.M):
        failures.append(f"{path}: not in the sources of {lists.relative_to(root).as_posix()}")

for failure in failures:
    print(failure)
print(f"{len(failures)} problem(s) with the rules of docs/architecture.md" if failures else
      "every include follows docs/architecture.md")
sys.exit(1 if failures else 0)
