#!/usr/bin/env bash
# Checks the layout that `bash scripts/setup.sh run` starts the reader in:
#
#   bash tests/setup/run-layout-test.sh <build folder> <source folder>
#
# The program and its "books", "stats" and "notes" are laid out as an
# installed copy, apart from the build folder (whose "stats" holds CMake's
# files); what the earlier layout inside the build folder held comes along
# once, and the user's files are never replaced.
set -euo pipefail

build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
# shellcheck source=../../scripts/layout.sh
source "$source_dir/scripts/layout.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-layout.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# An earlier layout: the reader's files among CMake's in build/stats.
old=$work/old-build
mkdir -p "$old/books" "$old/stats/CMakeFiles" "$old/notes"
printf 'tale.txt\n%s/books/\n3\n0,\n0,10,\n' "$old" >"$old/books/library.db"
printf 'a tale\n' >"$old/books/tale.txt"
printf 'tale, Sun Mar  1 09:05:00 2026, Sun Mar  1 09:06:00 2026, 2\n' >"$old/stats/journal.log"
printf '12,0,\n' >"$old/stats/tale.stat"
printf 'Sun Mar  1 09:05:30 2026: 4\n' >"$old/stats/tale.rating"
printf '# CMake generated\n' >"$old/stats/cmake_install.cmake"
printf 'all:\n' >"$old/stats/Makefile"
printf 'tale, page 0: \n' >"$old/notes/tale.notes"

home=$work/Quillmere
quillmere_lay_out "$build" "$home" "$old" >/dev/null

program=$(quillmere_program_in "$home")
[ -x "$program" ] || fail "no program at $program"
for folder in books stats notes; do
    [ -d "$home/$folder" ] || fail "no $folder folder beside the program"
done
[ -f "$home/books/the-lighthouse-ledger.txt" ] || fail "the sample book is missing"
for file in books/library.db books/tale.txt stats/journal.log stats/tale.stat stats/tale.rating notes/tale.notes; do
    cmp -s "$old/$file" "$home/$file" || fail "$file did not come along from the earlier layout"
done
leftovers=$(cd "$home/stats" && ls -A | grep -v -e '^journal\.log$' -e '\.stat$' -e '\.rating$' || true)
[ -z "$leftovers" ] || fail "build products in the reader's stats folder: $leftovers"

# A second lay-out keeps what the reader wrote since.
printf 'kept\n' >>"$home/stats/journal.log"
printf 'changed\n' >"$old/stats/tale.stat"
quillmere_lay_out "$build" "$home" "$old" >/dev/null
tail -n 1 "$home/stats/journal.log" | grep -qx kept || fail "a second lay-out replaced stats/journal.log"
grep -q changed "$home/stats/tale.stat" && fail "a second lay-out carried the old layout over again"

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "layout checks passed"
