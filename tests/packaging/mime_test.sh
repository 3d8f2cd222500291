#!/usr/bin/env bash
# The file types of a desktop, as a file manager finds them: our XML in a
# mime database made by update-mime-database with the freedesktop database,
# once alone and once with Gwyddion's types (which register the same endings
# at higher priorities), asked with gio as a GNOME file manager asks and with
# xdg-mime (xdg-utils) as other desktops ask, through File::MimeInfo's
# mimetype where GNOME is not running. Every kind of file Rastelo reads must
# come out as a type that the desktop entry and the thumbnailer list; a STEP
# model named .stp, and files of numbered endings (x.001) that are no
# Nanoscope capture, as none of them.
#
# mime_test.sh RASTELO_XML DESKTOP_ENTRY THUMBNAILER EXAMPLES_DIR LIST_EXTENSIONS
set -euo pipefail
xml="$1" desktop="$2" thumbnailer="$3" examples="$4" list_extensions="$5"
freedesktop=/usr/share/mime/packages/freedesktop.org.xml
gwyddion=/usr/share/mime/packages/gwyddion.xml  # Debian package gwyddion-common
for need in "$freedesktop" "$gwyddion"; do
  [ -f "$need" ] || { echo "SKIP: $need is not installed"; exit 77; }
done
command -v gio >/dev/null || { echo "SKIP: gio (libglib2.0-bin) is not installed"; exit 77; }
askers=(gio)
if command -v xdg-mime >/dev/null && command -v mimetype >/dev/null; then
  askers+=(xdg-mime-gnome xdg-mime-other)
else
  echo "NOTE: xdg-mime (xdg-utils) or mimetype (libfile-mimeinfo-perl) is missing: gio alone is asked"
fi
# type_of ASKER DATA_DIR FILE: the file's type as ASKER finds it in DATA_DIR.
type_of() {
  local data="$2"
  case "$1" in
    gio)
      XDG_DATA_DIRS="$data" XDG_DATA_HOME="$data" GIO_USE_VFS=local \
        gio info -a standard::content-type "$3" | sed -n 's/^ *standard::content-type: //p' ;;
    xdg-mime-gnome)
      XDG_CURRENT_DESKTOP=GNOME XDG_DATA_DIRS="$data" XDG_DATA_HOME="$data" GIO_USE_VFS=local \
        xdg-mime query filetype "$3" ;;
    xdg-mime-other)
      env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID \
        -u DISPLAY XDG_DATA_DIRS="$data" XDG_DATA_HOME="$data" xdg-mime query filetype "$3" ;;
  esac
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

listed() { sed -n "s/^MimeType=//p" "$1" | tr ';' '\n' | sed '/^$/d' | sort; }
diff <(listed "$desktop") <(listed "$thumbnailer") >/dev/null ||
  fail "the desktop entry and the thumbnailer list different types"
types=" $(listed "$desktop" | tr '\n' ' ') "

# A file of every ending the readers take, from the example of its kind.
mkdir "$work/files"
example_of() {
  "$list_extensions" --examples | awk -v e="$1" '$1 == e && $2 != "" { print $2; found = 1 }
    END { exit !found }'
}
while read -r extension; do
  example="$(example_of "$extension")" || { fail "no example of $extension"; continue; }
  cp "$examples/$example" "$work/files/sample$extension"
  cp "$examples/$example" "$work/files/UPPER$(tr a-z A-Z <<<"$extension")"
done < <("$list_extensions")
# The numbered endings are Nanoscope's only for a file that starts as one:
# its capture series at both ends of the range, and other files of such
# endings (a note, bytes, an AFM text image) that are not.
nanoscope="$(example_of .001)" || fail "no example of the numbered endings"
cp "$examples/$nanoscope" "$work/files/series.000"
cp "$examples/$nanoscope" "$work/files/series.999"
printf 'Sample 7, annealed at 400 C\n' >"$work/files/other-note.001"
printf '\x00\x01\x02\xffbinary\x00' >"$work/files/other-bytes.002"
cp "$examples/$(example_of .plt)" "$work/files/other-afm.003"
printf 'ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((%s),%s);\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n' \
  "'a bracket'" "'2;1'" >"$work/files/bracket.stp"

for setup in alone with-gwyddion; do
  data="$work/$setup"
  mkdir -p "$data/mime/packages"
  cp "$freedesktop" "$data/mime/packages/"
  cp "$xml" "$data/mime/packages/rastelo.xml"
  [ "$setup" = with-gwyddion ] && cp "$gwyddion" "$data/mime/packages/"
  XDG_DATA_DIRS="$data" XDG_DATA_HOME="$data" update-mime-database "$data/mime" >"$work/log" 2>&1 ||
    { cat "$work/log" >&2; fail "update-mime-database fails ($setup)"; continue; }
  for file in "$work/files"/*; do
    name="$(basename "$file")"
    for asker in "${askers[@]}"; do
      type="$(type_of "$asker" "$data" "$file")"
      if [ "$name" = bracket.stp ] || [[ "$name" == other-* ]]; then
        [[ "$types" != *" $type "* ]] || fail "$setup, $asker: $name is $type, which Rastelo claims"
      else
        [[ "$types" == *" $type "* ]] || fail "$setup, $asker: $name is $type, which Rastelo does not list"
      fi
      echo "$setup, $asker: $name: $type"
    done
  done
done
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
