#!/usr/bin/env bash
# README.md's table of input formats has a row for every ending the readers
# declare (the numbered endings aside: their row writes them as a range), so
# that the first page a user reads names every format.
#
# readme_formats_test.sh README LIST_EXTENSIONS
set -euo pipefail
readme="$1" list_extensions="$2"
table="$(sed -n '/^## Input formats/,/^## /p' "$readme" | grep '^|')"
[ -n "$table" ] || { echo "FAIL: README.md has no table under \"## Input formats\"" >&2; exit 1; }
failures=0
while read -r glob; do
  ending="${glob#\*}"
  grep -qF "\`$ending\`" <<<"$table" ||
    { echo "FAIL: README.md's table of input formats has no row of $ending" >&2; failures=$((failures + 1)); }
done < <("$list_extensions" --globs)
[ "$failures" -eq 0 ]
