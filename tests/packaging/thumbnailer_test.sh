#!/usr/bin/env bash
# rastelo-thumbnailer run as a file manager runs it: the Exec line of the
# installed rastelo.thumbnailer, its %s, %i and %o filled in, inside a bwrap
# sandbox (Debian package bubblewrap) with no display, no network, a clean
# environment and a read-only view of the system; only the output folder is
# writable. Every kind of file gives a PNG of the asked size; damaged files
# give a non-zero exit status and no output, quickly and within little
# memory, and never a crash.
#
# thumbnailer_test.sh RASTELO_THUMBNAILER_ENTRY RASTELO_THUMBNAILER RASTELO_GEN LIST_EXTENSIONS
set -euo pipefail
entry="$1" thumbnailer="$2" gen="$3" list_extensions="$4"
command -v bwrap >/dev/null || { echo "SKIP: bwrap (bubblewrap) is not installed"; exit 77; }
bwrap --ro-bind / / --unshare-all true 2>/dev/null ||
  { echo "SKIP: bwrap cannot make a sandbox here (no user namespaces)"; exit 77; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

grep -qx 'TryExec=rastelo-thumbnailer' "$entry" || fail "the entry has no TryExec=rastelo-thumbnailer"
exec_line="$(sed -n 's/^Exec=//p' "$entry")"
[ "$exec_line" = "rastelo-thumbnailer -s %s %i %o" ] || fail "unexpected Exec line: $exec_line"
mkdir -p "$work/bin" "$work/in" "$work/out"
cp "$thumbnailer" "$work/bin/rastelo-thumbnailer"

# Runs the Exec line as a file manager does (split into words, %-codes
# replaced, no shell) on INPUT with SIZE; prints the exit status.
run() {
  local input="$1" size="$2" output="$3" words=() word
  for word in $exec_line; do
    case "$word" in
      %s) words+=("$size") ;; %i) words+=("$input") ;; %o) words+=("$output") ;;
      *) words+=("$word") ;;
    esac
  done
  local status=0
  (ulimit -v "${MEMORY_KB:-4000000}"
   timeout 60 bwrap --ro-bind / / --dev /dev --proc /proc --tmpfs /tmp \
     --ro-bind "$work/bin" "$work/bin" --ro-bind "$work/in" "$work/in" \
     --bind "$work/out" "$work/out" --unshare-all --die-with-parent --new-session \
     --clearenv --setenv PATH "$work/bin:/usr/bin:/bin" --setenv HOME /tmp \
     -- "${words[@]}") </dev/null >"$work/log" 2>&1 || status=$?
  echo "$status"
}

# Width and height of a PNG, decoded whole by PIL (Debian package
# python3-pil) where it is installed, so that a damaged stream is found too;
# else from its header.
png_size() {
  if /usr/bin/python3 -c 'import PIL' 2>/dev/null; then
    /usr/bin/python3 -c 'import sys; from PIL import Image; i = Image.open(sys.argv[1]); i.load()
print(*i.size) if i.format == "PNG" else print("not-png")' "$1" 2>/dev/null || echo "not-png"
    return
  fi
  [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || { echo "not-png"; return; }
  od -An -tu1 -j16 -N8 "$1" |
    awk '{ printf "%d %d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}

# A file of every ending of the reader table, made by its format's generator
# under a name of that ending (its parameter file beside it, as the generator
# names it).
kinds=0
while read -r extension kind; do
  [ -n "$kind" ] || { fail "no generator of $extension"; continue; }
  stem="$work/in/kind${extension//./-}"
  made="$("$gen" "$kind" "$stem" --size 96x64 --records 20000 | head -n 1)"
  file="${made%.*}$extension"
  [ "$made" = "$file" ] || mv "$made" "$file"
  for size in 128 256; do
    output="$work/out/$(basename "$stem")-$size.png"
    status="$(run "$file" "$size" "$output")"
    [ "$status" = 0 ] || { fail "$extension at $size: exit status $status: $(cat "$work/log")"; continue; }
    read -r width height <<<"$(png_size "$output")"
    { [ "$width" -le "$size" ] && [ "$height" -le "$size" ] &&
      { [ "$width" -eq "$size" ] || [ "$height" -eq "$size" ]; }; } ||
      fail "$extension at $size: the thumbnail is ${width}x${height}"
  done
  kinds=$((kinds + 1))
done < <("$list_extensions" --generators)
[ "$kinds" -gt 0 ] || fail "no ending of the reader table was thumbnailed"
# The files that the cases below damage, or guard from being written over.
for kind in afm pt3 scala-topo scan; do
  "$gen" "$kind" "$work/in/$kind" --size 96x64 --records 20000 >/dev/null
done

# Sizes are decimal (a leading 0 is no octal); anything but a whole number of
# 1 to 8192 is a usage error and writes nothing.
sample="$work/in/afm.plt"
for case in "0256:256" "8192:8192" "010:10" "0:2" "8193:2" "0x100:2" "abc:2" "-5:2" ":2"; do
  size="${case%%:*}" expected="${case#*:}"
  output="$work/out/size$size.png"
  status="$(run "$sample" "$size" "$output")"
  if [ "$expected" = 2 ]; then
    [ "$status" = 2 ] && [ ! -e "$output" ] ||
      fail "-s '$size': exit status $status, not a usage error: $(cat "$work/log")"
  else
    read -r width height <<<"$(png_size "$output")"
    [ "$status" = 0 ] && [ "$width" = "$expected" ] ||
      fail "-s '$size': exit status $status, ${width}x${height} instead of $expected wide"
  fi
  rm -f "$output"
done

# Damaged files: no thumbnail, an error, a bounded run.
: >"$work/in/empty.plt"
head -c 4096 /dev/urandom >"$work/in/noise.stp"
head -c 100 "$work/in/scala-topo.tf0" >"$work/in/short.tf0"
cp "$work/in/scala-topo.par" "$work/in/short.par"
head -c 500 "$work/in/pt3.pt3" >"$work/in/cut.pt3"
cp "$work/in/scan"*.dat "$work/in/lonely.dat"
# 788 bytes: a PT3 header asking for 8192 x 8192 pixels and no record (which
# rastelo-gen refuses to write): Records, PixX and PixY of readers/pt3layout.h.
"$gen" pt3 "$work/in/huge" --size 8x8 --records 8 >/dev/null
for field in "720 \x00\x00\x00\x00" "760 \x00\x20\x00\x00" "764 \x00\x20\x00\x00"; do
  printf "${field#* }" | dd of="$work/in/huge.pt3" bs=1 seek="${field%% *}" conv=notrunc status=none
done
truncate -s 788 "$work/in/huge.pt3"
echo "not an image" >"$work/in/notes.xyz"
# What a file manager may come across by name: a FIFO (which must not hang the
# thumbnailer) and a folder.
mkfifo "$work/in/fifo.pt3"
mkdir "$work/in/folder.stp"
# Each with a word its message must hold: the reason, not only that it failed.
for case in "empty.plt:error" "noise.stp:error" "short.tf0:error" "cut.pt3:error" \
  "lonely.dat:lonel.sca" "huge.pt3:PixY 8192 is out of range" "notes.xyz:not a file type" \
  "fifo.pt3:not a regular file" "folder.stp:Is a directory"; do
  bad="${case%%:*}"
  output="$work/out/$bad.png"
  status="$(MEMORY_KB=200000 run "$work/in/$bad" 128 "$output")"
  if [ "$status" = 0 ] || [ "$status" -ge 124 ]; then
    fail "$bad: exit status $status (a failure of its own is expected, not a crash or a time-out)"
  fi
  grep -q "^.*$bad: error: " "$work/log" || fail "$bad: no error line: $(cat "$work/log")"
  grep -qF "${case#*:}" "$work/log" || fail "$bad: the message does not say \"${case#*:}\": $(cat "$work/log")"
  [ -z "$(ls "$work/out" | grep -F "$bad")" ] || fail "$bad: something was written"
  echo "$bad: $(cat "$work/log")"
done

# An OUTPUT that names the file shown or the parameter file read with it
# (however spelt) is refused, and both stay as they were; run outside the
# sandbox, where they could be written.
own="$work/own"
mkdir "$own"
cp "$work/in/scala-topo.tf0" "$work/in/scala-topo.par" "$work/in/scan.dat" "$work/in/sca.sca" "$own/"
for case in "scala-topo.tf0 scala-topo.tf0" "scala-topo.tf0 scala-topo.par" "scan.dat sca.sca" \
  "scala-topo.tf0 ../own/./scala-topo.tf0"; do
  read -r shown output <<<"$case"
  status=0
  (cd "$own" && timeout 60 "$thumbnailer" -s 128 "$shown" "$output") >"$work/log" 2>&1 || status=$?
  [ "$status" = 2 ] || fail "$case: exit status $status, not 2: $(cat "$work/log")"
  grep -q "would replace" "$work/log" || fail "$case: the message does not say why: $(cat "$work/log")"
  for file in scala-topo.tf0 scala-topo.par scan.dat sca.sca; do
    cmp -s "$own/$file" "$work/in/$file" || fail "$case: $file was written over"
  done
done

# Upper-case names of the DOS era: the reader takes RUN7.PAR while no
# RUN7.par exists, and RUN7.par once it does, so both spellings are refused.
cp "$work/in/scala-topo.tf0" "$own/RUN7.TF0"
cp "$work/in/scala-topo.par" "$own/RUN7.PAR"
for output in RUN7.PAR RUN7.par; do
  status=0
  (cd "$own" && timeout 60 "$thumbnailer" -s 128 RUN7.TF0 "$output") >"$work/log" 2>&1 || status=$?
  [ "$status" = 2 ] || fail "RUN7.TF0 $output: exit status $status, not 2: $(cat "$work/log")"
  [ ! -e "$own/RUN7.par" ] || fail "RUN7.TF0 $output: RUN7.par was written"
  cmp -s "$own/RUN7.PAR" "$work/in/scala-topo.par" || fail "RUN7.TF0 $output: RUN7.PAR was written over"
done

# A thumbnail sent to a link to the standard output goes down that stream;
# the link stays a link.
ln -s /proc/self/fd/1 "$own/stdout"
status=0
(cd "$own" && timeout 60 "$thumbnailer" -s 32 RUN7.TF0 stdout | head -c 8 | od -An -tx1 | tr -d ' \n') \
  >"$work/log" 2>&1 || status=$?
[ "$(cat "$work/log")" = 89504e470d0a1a0a ] || fail "stdout: no PNG on the stream: $(cat "$work/log")"
[ -L "$own/stdout" ] || fail "stdout: the link to the standard output was replaced"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "every kind thumbnailed in the sandbox; every damaged file refused; no input replaced"
