#!/usr/bin/env bash
# Builds the Debian packages (rastelo, the desktop program; rastelo-tools, the
# command-line programs; python3-rastelo, the Python module), unpacks them
# with dpkg-deb into a temporary folder and checks them as a user's machine
# would meet them: the files in their places, a dependency of each package
# for every library its programs load, no Qt for the tools and neither Qt nor
# Mesa for the Python module, a valid desktop entry whose file types cover
# every input format, no lintian error or warning, a licence and a changelog
# in each, readable man pages that cover every option, icons of the sizes
# their folders claim, an unpacked rastelo-convert that converts files exactly
# as the one of the build does, and the Python module in Debian's Python path.
#
# Arguments: cpack, CPackConfig.cmake of the build, the build's
# rastelo-convert, rastelo-gen, and rastelo-list-extensions.
set -euo pipefail
cpack="$1" cpack_config="$2" built_convert="$3" gen="$4" list_extensions="$5"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# --- Build and unpack ------------------------------------------------------
"$cpack" --config "$cpack_config" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  exit 1
}
root="$work/root"
declare -A deb_of
for deb in "$work"/package/*.deb; do
  name="$(dpkg-deb -f "$deb" Package)"
  deb_of[$name]="$deb"
  dpkg-deb -x "$deb" "$root"
  mkdir -p "$work/alone/$name"
  dpkg-deb -x "$deb" "$work/alone/$name"
  echo "unpacked $(basename "$deb"); Depends: $(dpkg-deb -f "$deb" Depends)"
done
gui=false
[ -n "${deb_of[rastelo]:-}" ] && gui=true
for name in rastelo-tools python3-rastelo; do
  [ -n "${deb_of[$name]:-}" ] || fail "no package $name"
done
[ -e "$root/usr/bin/rastelo" ] && ! $gui && fail "the desktop program is in no package rastelo"
# Package names in a package's Depends field, without versions or alternatives.
depends_of() {
  echo " $(dpkg-deb -f "${deb_of[$1]}" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g' | tr '\n' ' ') "
}
depends_names="$(for name in "${!deb_of[@]}"; do depends_of "$name"; done | tr '\n' ' ') "
deb="${deb_of[rastelo-tools]}"
# A cluster node or a Python user needs no Qt, and the Python module no Mesa.
for name in rastelo-tools python3-rastelo; do
  [[ "$(depends_of "$name")" == *" libqt6"* || "$(depends_of "$name")" == *" qt6-"* ]] &&
    fail "$name depends on Qt"
done
for library in libegl libgl libopengl libglu; do
  [[ "$(depends_of python3-rastelo)" == *" $library"* ]] && fail "python3-rastelo depends on $library"
done

# --- Debian's own checks ----------------------------------------------------
# lintian must find neither errors nor warnings (its info tags are only
# suggestions). An override would need a comment saying why it is right.
for name in "${!deb_of[@]}"; do
  lintian --no-tag-display-limit "${deb_of[$name]}" >"$work/lintian.log" 2>&1 || true
  if grep -E '^[EW]: ' "$work/lintian.log" >&2; then
    fail "lintian reports errors or warnings on the package $name"
  fi
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$root/usr/share/doc/$name/copyright" 2>/dev/null ||
    fail "the copyright file of $name is not machine-readable"
  [ -f "$root/usr/share/doc/$name/changelog.gz" ] || fail "$name has no changelog"
done

# --- Files in their places -------------------------------------------------
expected=(usr/bin/rastelo-convert usr/share/man/man1/rastelo-convert.1.gz
  usr/share/doc/rastelo-tools/formats.md usr/share/doc/rastelo-tools/README.md
  usr/share/doc/python3-rastelo/python.md
  usr/bin/rastelo-thumbnailer usr/share/man/man1/rastelo-thumbnailer.1.gz
  usr/share/thumbnailers/rastelo.thumbnailer usr/share/mime/packages/rastelo.xml)
if $gui; then
  expected+=(usr/share/man/man1/rastelo.1.gz usr/share/applications/rastelo.desktop
    usr/share/icons/hicolor/scalable/apps/rastelo.svg usr/lib/rastelo/modules/rastelo-view-pictures.so)
  for size in 16 24 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/rastelo.png")
  done
fi
for file in "${expected[@]}"; do
  [ -f "$root/$file" ] || fail "missing in the package: /$file"
done

# --- A dependency for every library the programs load ----------------------
# Each shared library the unpacked programs need must come from a package the
# .deb depends on, or it would install on a machine that cannot run it.
owner_of() {  # the package that installed a library file, by any of its names
  local candidate
  for candidate in "$1" "$(readlink -f "$1")" "/usr$1" "${1#/usr}"; do
    dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1 && return 0
  done
  return 1
}
# (rastelo depends on rastelo-tools, whose dependencies it has too.)
for name in "${!deb_of[@]}"; do
  package_depends="$(depends_of "$name")"
  [[ "$package_depends" == *" rastelo-tools "* ]] && package_depends+="$(depends_of rastelo-tools)"
for program in "$work/alone/$name"/usr/bin/* "$work/alone/$name"/usr/lib/rastelo/modules/*.so \
  "$work/alone/$name"/usr/lib/python3/dist-packages/rastelo/*.so; do
  [ -e "$program" ] || continue
  while read -r library; do
    # The dynamic loader itself (the Python module reaches thread-local data
    # through it) comes with libc6, which every package depends on.
    [[ "$library" == ld-linux* ]] && [[ "$package_depends" == *" libc6 "* ]] && continue
    # The file the loader picks for this name, as ldd resolves it.
    # (awk reads to the end: leaving early would kill ldd with SIGPIPE.)
    path="$(ldd "$program" | awk -v lib="$library" '!found && $1 == lib && $3 ~ /^\// { print $3; found = 1 }')"
    [ -n "$path" ] || { fail "$(basename "$program") needs $library, which is not installed here"; continue; }
    owner="$(owner_of "$path")" || { fail "no package owns $path"; continue; }
    [[ "$package_depends" == *" $owner "* ]] ||
      fail "$(basename "$program") needs $library from $owner, which Depends of $name does not list"
  done < <(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }')
done
done
if $gui; then
  # Qt opens windows through plugins that no linker records.
  [[ "$(depends_of rastelo)" == *" qt6-qpa-plugins "* ]] || fail "Depends of rastelo lacks qt6-qpa-plugins"
fi

# --- Generated files of every format, for the checks below ----------------
"$gen" examples "$work/inputs" >/dev/null
inputs=()
for file in "$work"/inputs/*; do
  case "$file" in
    *.par | *.sca) ;;  # parameter files, read beside their images
    *) inputs+=("$file") ;;
  esac
done

# --- Desktop entry and file types ------------------------------------------
if $gui; then
  desktop="$root/usr/share/applications/rastelo.desktop"
  desktop-file-validate "$desktop" >"$work/desktop.log" 2>&1 || {
    cat "$work/desktop.log" >&2
    fail "desktop-file-validate rejects the desktop entry"
  }
  grep -qx 'Exec=rastelo %F' "$desktop" || fail "the desktop entry does not pass the files (Exec=rastelo %F)"
  grep -qx 'Icon=rastelo' "$desktop" || fail "the desktop entry does not name the icon rastelo"

  # The file types as a desktop would see them: our XML in a mime database of
  # its own, built by the same tool a package installation triggers.
  mkdir -p "$work/mime/packages"
  cp "$root/usr/share/mime/packages/rastelo.xml" "$work/mime/packages/"
  # (On the data path, or the tool adds a note that it is not.)
  XDG_DATA_DIRS="$work" XDG_DATA_HOME="$work" update-mime-database "$work/mime" >"$work/mime.log" 2>&1 || {
    cat "$work/mime.log" >&2
    fail "update-mime-database rejects rastelo.xml"
  }
  [ -s "$work/mime.log" ] && { cat "$work/mime.log" >&2; fail "update-mime-database warns about rastelo.xml"; }
  desktop_types=" $(sed -n 's/^MimeType=//p' "$desktop" | tr ';' ' ') "
  while read -r glob; do
    # globs2 lines read weight:type:pattern. An ending shared with another
    # kind of file (STEP models' ".stp") is decided by content, which
    # tests/packaging/mime_test.sh checks; one of its types must be ours.
    types="$(awk -F: -v pattern="$glob" '$3 == pattern { print $2 }' "$work/mime/globs2")"
    [ -n "$types" ] || { fail "no file type for $glob in rastelo.xml"; continue; }
    ours=false
    for type in $types; do
      [[ "$desktop_types" == *" $type "* ]] && ours=true
    done
    $ours || fail "the desktop entry opens no type of $glob ($types)"
  done < <("$list_extensions" --globs)
  for type in $desktop_types; do
    [ -f "$work/mime/${type}.xml" ] || fail "the desktop entry lists $type, which rastelo.xml does not define"
  done
  # The formats that say what they are at their start are told apart by it:
  # every generated file of such a type starts with its text (one of its
  # texts, for Nanoscope's two), and each such type has generated files.
  DESKTOP_TYPES="$desktop_types" \
    python3 - "$root/usr/share/mime/packages/rastelo.xml" "${inputs[@]}" <<'PYTHON' ||
import codecs, fnmatch, os, sys
import xml.etree.ElementTree as ET
ns = {"m": "http://www.freedesktop.org/standards/shared-mime-info"}
types = ET.parse(sys.argv[1]).getroot().findall("m:mime-type", ns)
checked, with_magic = set(), set()
claimed = os.environ["DESKTOP_TYPES"].split()
for mime in types:
    if mime.get("type") not in claimed:
        continue  # declared so that an ending is shared (STEP models), not ours
    matches = [m for m in mime.iterfind("m:magic/m:match", ns)]
    globs = [g.get("pattern") for g in mime.iterfind("m:glob", ns)]
    # A string match's value is written with C escapes (\\ for a backslash).
    starts = [codecs.escape_decode(m.get("value").encode("latin-1"))[0] for m in matches]
    for match in matches:
        assert match.get("type") == "string" and match.get("offset") == "0", mime.get("type")
    if starts:
        with_magic.add(mime.get("type"))
    for path in sys.argv[2:]:
        if starts and any(fnmatch.fnmatch(path.lower(), g) for g in globs):
            with open(path, "rb") as f:
                head = f.read(max(map(len, starts)))
            assert any(head.startswith(start) for start in starts), (path, head)
            checked.add(mime.get("type"))
assert checked == with_magic and len(checked) >= 2, (checked, with_magic)
PYTHON
    fail "the magic of rastelo.xml does not match generated files"

  # Icons: each PNG has the size its folder names.
  for png in "$root"/usr/share/icons/hicolor/*x*/apps/rastelo.png; do
    folder="$(basename "$(dirname "$(dirname "$png")")")"
    size="$(od -An -tu1 -j16 -N8 "$png" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }')"
    [ "$size" = "$folder" ] || fail "icon in $folder is $size"
  done
  grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/rastelo.svg" || fail "the scalable icon is no SVG"
fi

# --- The formats named in prose ---------------------------------------------
# Each package's description and the pages that name the formats in a
# sentence name every format the readers declare (lines joined: a name may
# be broken across two).
joined() { tr -s ' \n' '  '; }
while IFS= read -r format; do
  for name in "${!deb_of[@]}"; do
    [[ "$(dpkg-deb -f "${deb_of[$name]}" Description | joined)" == *"$format"* ]] ||
      fail "the description of $name does not name the format $format"
  done
  for page in "$root"/usr/share/man/man1/{rastelo,rastelo-thumbnailer}.1.gz; do
    [ -f "$page" ] || continue  # rastelo.1 comes with the desktop program
    [[ "$(zcat "$page" | joined)" == *"$format"* ]] ||
      fail "$(basename "$page") does not name the format $format"
  done
done < <("$list_extensions" --names)

# --- Man pages -------------------------------------------------------------
for page in "$root"/usr/share/man/man1/*.1.gz; do
  # groff's own warnings (-ww) and errors go to standard error.
  zcat "$page" | LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 2>"$work/groff.log" || fail "groff fails on $page"
  [ -s "$work/groff.log" ] && { cat "$work/groff.log" >&2; fail "groff warns about $(basename "$page")"; }
  zgrep -q '@PROJECT_VERSION@\|@RASTELO' "$page" && fail "$(basename "$page") has an unreplaced placeholder"
done
# Every option that rastelo-convert --help lists is explained in its man page.
converter="$root/usr/bin/rastelo-convert"
man_text="$(zcat "$root/usr/share/man/man1/rastelo-convert.1.gz" | sed 's/\\-/-/g')"
for option in $("$converter" --help | grep -oE '(^|[ ,])--[a-z][a-z0-9-]*' | tr -d ' ,' | sort -u); do
  [[ "$man_text" == *"$option"* ]] || fail "the man page of rastelo-convert does not explain $option"
done

# --- The unpacked programs run ---------------------------------------------
if $gui; then
  missing="$(ldd "$root/usr/bin/rastelo" | grep 'not found' || true)"
  [ -z "$missing" ] || fail "rastelo lacks libraries: $missing"
fi
"$converter" --help >/dev/null || fail "the unpacked rastelo-convert --help fails"
# --version prints the name and the package's version.
version="$(dpkg-deb -f "$deb" Version)"
printed="$("$converter" --version)" || fail "rastelo-convert --version fails"
[ "$printed" = "rastelo-convert $version" ] ||
  fail "rastelo-convert --version prints '$printed', not 'rastelo-convert $version'"

# A conversion of generated files of every format, to STP and to text, gives
# the same files as the rastelo-convert of the build.
for kind in stp txt; do
  flag=()
  [ "$kind" = txt ] && flag=(--txt)
  mkdir -p "$work/unpacked-$kind" "$work/built-$kind"
  "$converter" "${flag[@]}" -o "$work/unpacked-$kind" "${inputs[@]}" 2>"$work/unpacked.log" ||
    { cat "$work/unpacked.log" >&2; fail "the unpacked rastelo-convert fails ($kind)"; }
  "$built_convert" "${flag[@]}" -o "$work/built-$kind" "${inputs[@]}" 2>/dev/null ||
    fail "the built rastelo-convert fails ($kind)"
  count="$(find "$work/unpacked-$kind" -type f | wc -l)"
  [ "$count" -ge 5 ] || fail "the unpacked rastelo-convert wrote only $count $kind files"
  diff -r "$work/unpacked-$kind" "$work/built-$kind" >&2 ||
    fail "the unpacked and the built rastelo-convert write different $kind files"
done

# --- The Python module -----------------------------------------------------
# In Debian's place for the modules of packages, without compiled files,
# with python3 and numpy among the dependencies; the unpacked module imports
# with the package's version and converts as the unpacked rastelo-convert.
packages_dir="$root/usr/lib/python3/dist-packages"
[ -f "$packages_dir/rastelo/__init__.py" ] || fail "missing in the package: the Python module rastelo"
compiled="$(find "$root" -name '*.pyc' -o -name __pycache__)"
[ -z "$compiled" ] || fail "the package ships compiled Python files: $compiled"
for dependency in python3 python3-numpy; do
  [[ "$(depends_of python3-rastelo)" == *" $dependency "* ]] ||
    fail "Depends of python3-rastelo lacks $dependency"
done
mkdir -p "$work/python-stp"
PYTHONPATH="$packages_dir" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 - "$root" "$version" \
  "$work/python-stp" "${inputs[@]}" <<'PYTHON' || fail "the unpacked Python module fails"
import sys
import rastelo
root, version, folder, inputs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
assert rastelo.__file__.startswith(root), rastelo.__file__
assert rastelo.__version__ == version, (rastelo.__version__, version)
for result in rastelo.convert(inputs, output_dir=folder):
    assert result.error is None, result
PYTHON
diff -r "$work/python-stp" "$work/unpacked-stp" >&2 ||
  fail "the unpacked Python module and rastelo-convert write different STP files"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of the package failed" >&2
  exit 1
fi
echo "the package passed every check"
