#!/usr/bin/env bash
# Regenerates docs/screenshots/reader.png, viewer.png, summary.png and calendar.png.
#
#   bash scripts/screenshots.sh [quillmere executable]
#
# Runs the reader under Xvfb with openbox in a temporary folder layout, reads
# the sample book in two short scripted sessions (so that the statistics are
# real ones, written by the program itself), and takes the two windows with
# ImageMagick's import. For the calendar, the stats folder starts with a
# year of earlier reading of another book (a journal and a ".stat" document
# written here), which the program imports into its visit database as it
# does any earlier reading. Without an argument it uses build/bin/quillmere,
# building it first when it is missing. Installs the X tools it needs (Debian).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$here/docs/screenshots

packages=(xvfb xdotool x11-utils openbox wmctrl imagemagick fonts-dejavu-core)
# shellcheck source=packages.sh
source "$here/scripts/packages.sh"
install_missing_packages "${packages[@]}"

if [ $# -ge 1 ]; then
    E2E_PROGRAM=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
else
    build=${QUILLMERE_BUILD_DIR:-$here/build}
    E2E_PROGRAM=$build/bin/quillmere
    if [ ! -x "$E2E_PROGRAM" ]; then
        cmake -S "$here" -B "$build" -DQUILLMERE_WERROR=ON
        cmake --build "$build" --target quillmere -j"$(nproc 2>/dev/null || echo 2)"
    fi
fi
E2E_SOURCE=$here
# shellcheck source=../tests/e2e/x11session.sh
source "$here/tests/e2e/x11session.sh"
trap e2e_cleanup EXIT
trap 'exit 130' INT TERM

e2e_make_layout
cp "$here/sample/books/the-lighthouse-ledger.txt" "$E2E_ROOT/books/"
book=$E2E_ROOT/books/the-lighthouse-ledger.txt
e2e_start_x

# A year of earlier reading of another book, on about two days in three,
# from 3 to 70 minutes a day at 30 seconds a page: one journal line per day
# read, and a ".stat" row of one 30-second visit per page.
earlier=a-year-of-reading
RANDOM=19
now=$(date +%s)
pages_read=0
: >"$E2E_ROOT/stats/journal.log"
for ((back = 364; back >= 1; back--)); do
    [ $((RANDOM % 3)) -eq 0 ] && continue
    minutes=$((3 + RANDOM % 68))
    start=$((now - back * 86400 - 3600))
    printf '%s, %s, %s, %d\n' "$earlier" "$(LC_ALL=C date -d "@$start" '+%a %b %e %H:%M:%S %Y')" \
        "$(LC_ALL=C date -d "@$((start + minutes * 60 + 30))" '+%a %b %e %H:%M:%S %Y')" $((minutes * 2)) \
        >>"$E2E_ROOT/stats/journal.log"
    pages_read=$((pages_read + minutes * 2))
done
{
    for ((page = 0; page < pages_read; page++)); do echo "30,0,"; done
    echo "0,"
} >"$E2E_ROOT/stats/$earlier.stat"

# Takes window $1 into $2 as an 8-bit palette PNG (small, and exact for a
# window of flat colours and plain text).
shoot()
{
    sleep 1
    timeout 30 import -window "$1" -colors 256 -strip "PNG8:$2" || e2e_die "import could not take window $1"
}

# Reads on: waits the given seconds on a page, then Right, for each argument.
read_pages()
{
    local seconds
    for seconds in "$@"; do
        sleep "$seconds"
        e2e_key Right
    done
}

# First session: a new book (indexing and first-statistics boxes), six pages
# at different speeds, three stars.
e2e_start_reader
reader=$(e2e_wait_window Quillmere 30)
e2e_window_size "$reader"
e2e_choose_book "$book" "$reader"
e2e_answer_box Indexing 20
e2e_answer_box Error 20
e2e_focus "$reader"
read_pages 10 16 6 20 12 8
e2e_click "$reader" $((E2E_W - 62)) $((E2E_H - 24))
sleep 0.5
e2e_key Down Down Down Return
e2e_close "$reader"
e2e_wait_reader_exit 30

# Second session: the book reopens at its bookmark; a few more pages, and a
# few of the first ones again; four stars.
e2e_start_reader
reader=$(e2e_wait_window Quillmere 30)
e2e_window_size "$reader"
e2e_choose_book "$book" "$reader"
e2e_focus "$reader"
read_pages 9 5 14 7
for _ in 1 2 3 4 5 6 7 8 9 10; do
    e2e_key Left
done
sleep 3
e2e_key Right
sleep 4
e2e_click "$reader" $((E2E_W - 62)) $((E2E_H - 24))
sleep 0.5
e2e_key Down Down Down Down Return
# The reader on page 2 of the book.
e2e_focus "$reader"
e2e_key Right
mkdir -p "$out"
shoot "$reader" "$out/reader.png"
# Choosing the book again ends this reading period, so that its page times
# are in the statistics file before the viewer reads it.
e2e_choose_book "$book" "$reader"
e2e_focus "$reader"

# The viewer: the book chosen in the title box (top right), then "Times Per
# Page" in the box below it.
viewer=$(e2e_open_viewer "$reader")
e2e_focus "$viewer"
e2e_window_size "$viewer"
e2e_click "$viewer" $((E2E_W - 60)) 45
sleep 0.5
e2e_key Down Return
sleep 0.5
e2e_click "$viewer" $((E2E_W - 60)) 76
sleep 0.5
e2e_key Down Return
sleep 0.5
# All pages in the width: the stretch slider at its end.
e2e_click "$viewer" $((E2E_W - 194)) $((E2E_H - 20))
e2e_key End
sleep 0.5
shoot "$viewer" "$out/viewer.png"
# The same book's "Summary", three items below "Times Per Page".
e2e_click "$viewer" $((E2E_W - 60)) 76
sleep 0.5
e2e_key Down Down Down Return
sleep 0.5
shoot "$viewer" "$out/summary.png"
e2e_close "$viewer"
e2e_wait_gone "$viewer" 10

# A new viewer, no book chosen: "Calendar", four items below "Overview".
viewer=$(e2e_open_viewer "$reader")
e2e_focus "$viewer"
e2e_window_size "$viewer"
e2e_click "$viewer" $((E2E_W - 60)) 76
sleep 0.5
e2e_key Down Down Down Down Return
sleep 0.5
shoot "$viewer" "$out/calendar.png"
e2e_close "$viewer"
e2e_wait_gone "$viewer" 10
e2e_close "$reader"
e2e_wait_reader_exit 30

ls -l "$out/reader.png" "$out/viewer.png" "$out/summary.png" "$out/calendar.png"
