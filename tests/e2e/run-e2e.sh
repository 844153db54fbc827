#!/usr/bin/env bash
# End-to-end check of the real reader in a real X window.
#
#   bash tests/e2e/run-e2e.sh <quillmere executable> <source folder>
#
# Runs the program under Xvfb with openbox in a temporary folder layout and
# drives it from outside with xdotool as a person would: it chooses the sample
# book, turns pages with keys and with the buttons, bookmarks, quotes five
# lines chosen with a click and a Shift+click and four lines chosen with a
# drag in two notes, rates the book, opens and closes the statistics viewer,
# types page numbers into the page field, switches the statistics off and
# closes the reader. On the way it checks that another X client keeps its
# keyboard while the reader runs. Then it checks the files the reader wrote,
# opens the book again, turns two pages and stops the reader with SIGTERM,
# which must save the bookmark and the reading as closing the window does.
# Both times the visit database must hold the visits of the .stat document.
# Last, the viewer exports the visits as CSV and the notes as Markdown.
# Set E2E_KEEP=1 to keep the temporary folder (logs, files) for a look.
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 <quillmere executable> <source folder>" >&2; exit 2; }
E2E_PROGRAM=$1
E2E_SOURCE=$(cd "$2" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=x11session.sh
source "$here/x11session.sh"

# In a sanitizer build, leaks inside the system's D-Bus library (loaded by
# Qt's X11 platform) are not the program's own; every other leak still fails.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/lsan-system.supp:print_suppressions=0"

for tool in Xvfb openbox xdotool wmctrl xwininfo xprop xev; do
    command -v "$tool" >/dev/null || e2e_die "$tool is not installed (bash scripts/setup.sh test installs it)"
done

failures=0
fail()
{
    printf '[e2e] FAIL: %s\n' "$*" >&2
    failures=$((failures + 1))
}
pass() { printf '[e2e] ok: %s\n' "$*" >&2; }

on_exit()
{
    local status=$?
    if [ $status -ne 0 ] && [ -n "${E2E_ROOT:-}" ] && [ -d "$E2E_ROOT/logs" ]; then
        for log in "$E2E_ROOT"/logs/quillmere.log "$E2E_ROOT"/logs/xev.log; do
            [ -s "$log" ] && { echo "--- $log" >&2; tail -n 40 "$log" >&2; }
        done
    fi
    e2e_cleanup
    exit $status
}
trap on_exit EXIT
trap 'exit 130' INT TERM

# The whole run has a bound of its own besides ctest's.
(
    trap 'kill "$nap" 2>/dev/null; exit 0' TERM
    sleep 240 &
    nap=$!
    wait "$nap"
    echo "[e2e] FAIL: the run took longer than 240 s" >&2
    kill -TERM $$
) &
E2E_PIDS+=($!)

e2e_make_layout
book_name=the-lighthouse-ledger.txt
key=the-lighthouse-ledger
cp "$E2E_SOURCE/sample/books/$book_name" "$E2E_ROOT/books/"
book=$E2E_ROOT/books/$book_name
e2e_start_x

time_text='[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}'
note_text='Kept by the end to end run 42'

# Clicks at ($2, $3) inside window $1 with Shift held.
shift_click()
{
    timeout 10 xdotool mousemove --window "$1" "$2" "$3" sleep 0.2 keydown shift click 1 keyup shift ||
        e2e_die "xdotool Shift+click at $2,$3 failed"
    sleep 0.4
}

# Waits up to 5 s for library.db's bookmark of the book to read $1; prints
# the bookmark it holds then.
bookmark_becomes()
{
    local deadline=$((SECONDS + 5))
    until [ "$(library_line "$book_name" 2)" = "$1" ] || [ $SECONDS -gt $deadline ]; do sleep 0.2; done
    library_line "$book_name" 2
}

# Saves a note with text $1 in the Highlights and Notes dialog.
save_note()
{
    local dialog
    e2e_click "$reader" "$note_x" "$note_y"
    dialog=$(e2e_wait_window 'Highlights and Notes' 15)
    e2e_focus "$dialog"
    e2e_key ctrl+a
    e2e_type "$1"
    e2e_key Return
    e2e_wait_gone "$dialog" 10
}

# Line $2 (from 0) of the block for $1 in library.db.
library_line()
{
    local db=$E2E_ROOT/books/library.db
    [ -f "$db" ] || return 0
    awk -v title="$1" -v n="$2" '
        (NR - 1) % 5 == 0 { inblock = ($0 == title); first = NR }
        inblock && NR - first == n { print; exit }' "$db"
}

# The 33 lines of page $1 as the reader shows them (lines longer than 85
# characters are cut into pieces of 85), read from the page position that
# library.db records; one per line on stdout.
page_lines()
{
    local page=$1 offsets offset line count=0
    IFS=, read -r -a offsets <<<"$(library_line "$book_name" 4)"
    offset=${offsets[$page]:-}
    [ -n "$offset" ] || return 0
    while [ $count -lt 33 ] && IFS= read -r line; do
        if [ -z "$line" ]; then
            echo
            count=$((count + 1))
        fi
        while [ -n "$line" ] && [ $count -lt 33 ]; do
            echo "${line:0:85}"
            line=${line:85}
            count=$((count + 1))
        done
    done < <(tail -c +"$((offset + 1))" "$book")
}

# --- Start and choose the book ------------------------------------------------
e2e_start_reader
reader=$(e2e_wait_window Quillmere 30)
e2e_window_size "$reader"
e2e_log "reader window $reader, ${E2E_W}x${E2E_H}"
[ "$E2E_W" -ge 700 ] && [ "$E2E_H" -ge 560 ] || fail "reader window is ${E2E_W}x${E2E_H}, expected about 750x610"

# Widget centres inside the window, from the form's grid at its 750x610 size:
# the bottom row keeps its distance from the bottom edge, the button column
# its distance from the right edge.
next_x=$((E2E_W - 164)) prev_x=$((E2E_W - 250)) rating_x=$((E2E_W - 62)) bottom_y=$((E2E_H - 24))
field_x=$((E2E_W - 364)) switch_x=189
note_x=$((E2E_W - 62)) note_y=84
# The page's text: left of it a click lands at a line's start, far right of
# it at the line's end. Lines stand 15 of the window's 610 units apart,
# scaled by the screen's factor as the window is (Qt 5 takes it from the
# screen's dots per inch, where Qt 6 keeps 1).
line_start_x=14 line_end_x=560
line_y() { echo $(((23 + $1 * 15) * E2E_H / 610)); }

e2e_choose_book "$book" "$reader"
# A new book: the indexing box, then the box for the missing statistics file.
e2e_answer_box Indexing 20
e2e_answer_box Error 20
pass "chose $book_name; answered the Indexing and first-statistics boxes"

# --- Turn pages: page 0 -> 1 -> 2 (keys) -> 3 (next) -> 2 (Prev) -----------------
e2e_focus "$reader"
e2e_key Right
e2e_key Right
e2e_click "$reader" "$next_x" "$bottom_y"
e2e_click "$reader" "$prev_x" "$bottom_y"

# --- Another client keeps its keyboard -----------------------------------------
# The reader redirects keys only inside itself; it must not grab the X
# keyboard. A second client (xev) gets the focus and must see every key typed.
xev -name quillmere-e2e-keys -geometry 300x120+600+20 -event keyboard >"$E2E_ROOT/logs/xev.log" 2>&1 &
E2E_PIDS+=($!)
xev_pid=$!
xev_window=$(e2e_wait_window 'Event Tester|quillmere-e2e-keys' 15)
e2e_focus "$xev_window"
e2e_key q z Right
deadline=$((SECONDS + 5))
until grep -q 'keysym 0xff53, Right' "$E2E_ROOT/logs/xev.log" || [ $SECONDS -gt $deadline ]; do sleep 0.2; done
if grep -q 'keysym 0x71, q' "$E2E_ROOT/logs/xev.log" && grep -q 'keysym 0x7a, z' "$E2E_ROOT/logs/xev.log" &&
    grep -q 'keysym 0xff53, Right' "$E2E_ROOT/logs/xev.log"; then
    pass "another X client got the keys q, z and Right while the reader ran"
else
    fail "another X client did not get the keys typed into it (does the reader grab the keyboard?)"
fi
kill "$xev_pid" 2>/dev/null || true
e2e_wait_gone "$xev_window" 10

# --- Stay on page 2, bookmark --------------------------------------------------
e2e_focus "$reader"
sleep 2.5
e2e_key b
deadline=$((SECONDS + 5))
until [ -n "$(library_line "$book_name" 2)" ] || [ $SECONDS -gt $deadline ]; do sleep 0.2; done
bookmark=$(library_line "$book_name" 2)
if [ "$bookmark" = 2 ]; then
    pass "B saved the bookmark on page 2 (keys Right, Right, then next and Prev clicked)"
else
    fail "after B, library.db holds bookmark '$bookmark' for $book_name; expected 2"
fi

# --- Quote five lines (click, Shift+click), then four (a drag) ---------------------
mapfile -t lines < <(page_lines 2)
[ ${#lines[@]} -eq 33 ] || fail "could not read page 2 from library.db's page positions (${#lines[@]} lines)"
five_from=-1
for ((i = 2; i + 10 < ${#lines[@]}; i++)); do
    if [ -n "${lines[i]}" ] && [ -n "${lines[i + 6]}" ]; then five_from=$i; break; fi
done
[ $five_from -ge 0 ] || e2e_die "page 2 has no lines to select"
second=$((five_from + 6))
five=$(printf '%s\n' "${lines[@]:five_from:5}")
four=$(printf '%s\n' "${lines[@]:second:4}")
e2e_log "quoting lines $five_from to $((five_from + 4)) of page 2, then $second to $((second + 3))"
e2e_click "$reader" "$line_start_x" "$(line_y $five_from)"
shift_click "$reader" "$line_end_x" "$(line_y $((five_from + 4)))"
save_note "$note_text"
e2e_drag "$reader" "$line_start_x" "$(line_y $second)" "$line_end_x" "$(line_y $((second + 3)))"
save_note "Dragged over four lines"
pass "saved two notes in the Highlights and Notes dialog"

# --- next (page 3), rate, statistics viewer ---------------------------------------
e2e_focus "$reader"
e2e_click "$reader" "$next_x" "$bottom_y"
e2e_click "$reader" "$rating_x" "$bottom_y"
sleep 0.5
# The list of the star box is open; the fourth item is three stars.
e2e_key Down Down Down Return
viewer=$(e2e_open_viewer "$reader")
pass "S opened the statistics viewer"
e2e_close "$viewer"
e2e_wait_gone "$viewer" 10

# --- The page field ----------------------------------------------------------------
# A click puts the focus in the field, which holds "search"; the 7 typed then
# frees the keyboard and lands in the field: page 7. Return gives the keys
# back, and B bookmarks.
e2e_focus "$reader"
e2e_click "$reader" "$field_x" "$bottom_y"
e2e_key 7 Return b
bookmark=$(bookmark_becomes 7)
[ "$bookmark" = 7 ] && pass "7 typed after a click in the page field went to page 7; Return, B saved it" ||
    fail "after a click in the page field, 7, Return and B, library.db holds bookmark '$bookmark'; expected 7"
# "1" goes to page 1. The field takes digits only: B, typed while it has
# the keys, saves the bookmark as on the page, and Right turns the page.
e2e_key 1 b
bookmark=$(bookmark_becomes 1)
[ "$bookmark" = 1 ] && pass "1 went to page 1, and B typed in the page field saved it" ||
    fail "after 1 and B in the page field, library.db holds bookmark '$bookmark'; expected 1"
e2e_key Right b
bookmark=$(bookmark_becomes 2)
[ "$bookmark" = 2 ] && pass "Right typed in the page field turned to page 2, and B saved it" ||
    fail "after Right and B in the page field, library.db holds bookmark '$bookmark'; expected 2"
# Backspace frees the keyboard and empties the field: no page move.
e2e_key BackSpace Escape Right b
bookmark=$(bookmark_becomes 3)
[ "$bookmark" = 3 ] && pass "Backspace emptied the page field without a move; Escape, Right and B saved page 3" ||
    fail "after Backspace, Escape, Right and B, library.db holds bookmark '$bookmark'; expected 3"
# A number past the last page goes nowhere: its box is answered, Return
# gives the keys back, and page 3 is timed on until it is left (checked in
# its .stat row below). "3" first: the page on screen, no move.
e2e_key BackSpace 3 0
e2e_answer_box Error 15
e2e_focus "$reader"
e2e_key Return
sleep 3
e2e_key b
bookmark=$(bookmark_becomes 3)
[ "$bookmark" = 3 ] && pass "30, past the last page, went nowhere; Return gave the keys back" ||
    fail "after 30 and Return, library.db holds bookmark '$bookmark'; expected 3"

# --- Statistics off: what was recorded before is kept ---------------------------------
sleep 2.5
e2e_click "$reader" "$switch_x" "$bottom_y"
e2e_answer_box Statistics 15
e2e_focus "$reader"
e2e_key Right
sleep 2.5

# --- Close the reader -------------------------------------------------------
e2e_close "$reader"
e2e_wait_reader_exit 30
if [ "$E2E_READER_STATUS" -eq 0 ]; then
    pass "the reader ended with status 0 after its window closed"
else
    fail "the reader ended with status $E2E_READER_STATUS"
fi

# --- The files -------------------------------------------------------------
db=$E2E_ROOT/books/library.db
if [ "$(library_line "$book_name" 0)" != "$book_name" ]; then
    fail "books/library.db has no block for $book_name: $(head -c 300 "$db" 2>/dev/null)"
else
    [ "$(library_line "$book_name" 1)" = "$E2E_ROOT/books/" ] ||
        fail "library.db folder is '$(library_line "$book_name" 1)', expected '$E2E_ROOT/books/'"
    [ "$(library_line "$book_name" 2)" = 4 ] ||
        fail "library.db bookmark after closing is '$(library_line "$book_name" 2)', expected 4"
    [[ "$(library_line "$book_name" 4)" =~ ^0,([0-9]+,)+$ ]] ||
        fail "library.db page positions look wrong: $(library_line "$book_name" 4)"
    pass "books/library.db: $book_name in $E2E_ROOT/books/, bookmark 4"
fi
IFS=, read -r -a offsets <<<"$(library_line "$book_name" 4)"
rows=${#offsets[@]}

journal=$E2E_ROOT/stats/journal.log
if [ ! -f "$journal" ]; then
    fail "stats/journal.log is missing"
else
    journal_lines=$(grep -c "^$key, " "$journal" || true)
    # Pages shown while recording was on: the first page, Right, Right, next,
    # Prev, next, 7, 1, Right, Right. Switched off at the end, the reading
    # before is kept; the page shown after is not counted.
    if [ "$journal_lines" -eq 1 ] && grep -Eq "^$key, $time_text, $time_text, 10\$" "$journal"; then
        pass "stats/journal.log, statistics off at the end: $(cat "$journal")"
    else
        fail "stats/journal.log should hold one line '$key, <time>, <time>, 10'; it holds: $(cat "$journal")"
    fi
fi

stat=$E2E_ROOT/stats/$key.stat
if [ ! -f "$stat" ]; then
    fail "stats/$key.stat is missing"
else
    stat_lines=$(wc -l <"$stat")
    [ "$stat_lines" -eq "$rows" ] || fail "stats/$key.stat has $stat_lines lines; expected one per page row ($rows)"
    page2=$(sed -n 3p "$stat")
    first=${page2%%,*}
    if [[ "$first" =~ ^[0-9]+(\.[0-9]+)?$ ]] && awk -v v="$first" 'BEGIN { exit !(v >= 2) }'; then
        pass "stats/$key.stat: $stat_lines rows, page 2 timed at $first s"
    else
        fail "stats/$key.stat: page 2 row is '$page2', expected a duration of at least 2 s"
    fi
    grep -Eq '(^|,)0,$' "$stat" || fail "stats/$key.stat rows do not end in 0,"
    # Page 3 was on screen from its Right through "30", its box and 3 s more,
    # until the statistics were switched off 2.5 s later: its longest visit
    # (the first was the short one before the viewer opened).
    page3=$(sed -n 4p "$stat" | tr ',' '\n' | sort -n | tail -n 1)
    if awk -v v="$page3" 'BEGIN { exit !(v >= 5) }'; then
        pass "stats/$key.stat: page 3, left on screen past a number that went nowhere, timed at $page3 s"
    else
        fail "stats/$key.stat: page 3 was timed at '$page3' s, expected at least 5 (a number past the last page ended its timing?)"
    fi
    [ "$(sed -n 5p "$stat")" = "0," ] || fail "page 4, shown with statistics off, was timed: $(sed -n 5p "$stat")"
fi

notes=$E2E_ROOT/notes/$key.notes
if [ ! -f "$notes" ]; then
    fail "notes/$key.notes is missing"
else
    entry_five=$(printf "%s, page 2: \nQuote:\n'%s\n'\nNote: %s\n" "$key" "$five" "$note_text")
    entry_four=$(printf "%s, page 2: \nQuote:\n'%s\n'\nNote: %s\n" "$key" "$four" "Dragged over four lines")
    if [[ "$(cat "$notes")" == *"$entry_five"* ]] && [[ "$(cat "$notes")" == *"$entry_four"* ]]; then
        pass "notes/$key.notes: five lines quoted after a click and a Shift+click, four after a drag"
    else
        fail "notes/$key.notes does not hold the expected entries: $entry_five $entry_four; it holds: $(cat "$notes")"
    fi
fi

interest=$E2E_ROOT/stats/$key.interest
# The pointer was on the last line of the five at the Shift+click.
pointed=$((five_from + 4))
if [ -f "$interest" ] && grep -Eq "^2, $pointed, [0-9]+, " "$interest"; then
    pass "stats/$key.interest: selection positions on page 2, line $pointed"
else
    fail "stats/$key.interest has no entry for page 2, line $pointed: $(cat "$interest" 2>/dev/null)"
fi

rating=$E2E_ROOT/stats/$key.rating
if [ -f "$rating" ] && [ "$(grep -c . "$rating")" -eq 1 ] && grep -Eq "^$time_text: 3\$" "$rating"; then
    pass "stats/$key.rating: $(cat "$rating")"
else
    fail "stats/$key.rating should hold one line '<time>: 3'; it holds: $(cat "$rating" 2>/dev/null)"
fi

# The visit database holds the visits of the .stat document (but those of the
# empty page after the book's end), each with its start time.
database=$E2E_ROOT/stats/statistics.sqlite3
check_database()
{
    if ! command -v sqlite3 >/dev/null; then
        pass "$1: sqlite3 is not installed (package sqlite3): the visit database is not checked"
        return
    fi
    if [ ! -f "$database" ]; then
        fail "$1: stats/statistics.sqlite3 is missing"
        return
    fi
    local from_stat from_db version
    from_stat=$(head -n $((rows - 1)) "$stat" | tr ',' '\n' | awk '$1 > 0 { n++; s += $1 } END { printf "%d|%d", n, s }')
    from_db=$(sqlite3 "$database" "SELECT count(*), coalesce(sum(duration), 0) FROM page_stat_data
        JOIN book ON book.id = id_book WHERE book.title = '$key';")
    version=$(sqlite3 "$database" "PRAGMA user_version; PRAGMA integrity_check;" | tr '\n' ' ')
    if [ "$from_db" = "$from_stat" ] && [ "$version" = "20221111 ok " ]; then
        pass "$1: stats/statistics.sqlite3 holds the visits of $key.stat (count|seconds: $from_db)"
    else
        fail "$1: stats/statistics.sqlite3 holds '$from_db' (version, check: $version); $key.stat holds '$from_stat'"
    fi
}
check_database "after closing"

# --- Stopped by SIGTERM, as at a logout or shutdown -------------------------------
# The book reopens at its bookmark (4); two pages on, the reader is asked to
# stop. It must end as if its window were closed: bookmark and reading saved.
e2e_start_reader
reader=$(e2e_wait_window Quillmere 30)
e2e_choose_book "$book" "$reader"
e2e_focus "$reader"
e2e_key Right
e2e_key Right
# Time for the keys to be handled before the signal (slow sanitizer builds).
sleep 1.5
kill -TERM "$E2E_READER"
e2e_wait_reader_exit 30
if [ "$E2E_READER_STATUS" -eq 0 ]; then
    pass "the reader ended with status 0 after SIGTERM"
else
    fail "after SIGTERM the reader ended with status $E2E_READER_STATUS"
fi
[ "$(library_line "$book_name" 2)" = 6 ] ||
    fail "after SIGTERM library.db holds bookmark '$(library_line "$book_name" 2)', expected 6"
# Pages shown in the second run: the bookmarked page, Right, Right.
if [ -f "$journal" ] && [ "$(grep -c "^$key, " "$journal")" -eq 2 ] &&
    tail -n 1 "$journal" | grep -Eq "^$key, $time_text, $time_text, 3\$"; then
    pass "after SIGTERM: bookmark 6 and a second journal line: $(tail -n 1 "$journal")"
else
    fail "after SIGTERM stats/journal.log should end with '$key, <time>, <time>, 3'; it holds: $(cat "$journal" 2>/dev/null)"
fi

check_database "after SIGTERM"

# --- The next day: back to the book, find, the readers' keys, the chapters ----------
# The window starts with no book. Right-click on the page; the last item
# is "Sync...", then (with no book) "Recent books": Up, Up, Right, Return
# opens the book read last at its bookmark (6). B after each step reads the page
# shown back from library.db.
E2E_CLOCK=+1d e2e_start_reader
reader=$(e2e_wait_window Quillmere 30)
e2e_focus "$reader"
page_menu() { timeout 10 xdotool mousemove --window "$reader" 300 200 sleep 0.2 click 3; sleep 0.6; e2e_key "$@"; }
page_menu Up Up Right Return
e2e_focus "$reader"
e2e_key space b
bookmark=$(bookmark_becomes 7)
[ "$bookmark" = 7 ] && pass "Recent books reopened $book_name at page 6 the next day; Space turned to 7" ||
    fail "after Recent books, Space and B, library.db holds bookmark '$bookmark'; expected 7"

# The first page from $1 on (or before it, with $2 = back) holding "lamp".
page_with_lamp()
{
    local page=$1 step=1 pages
    [ "${2:-}" = back ] && step=-1
    pages=$(($(library_line "$book_name" 4 | tr ',' '\n' | wc -l) - 1))
    while [ "$page" -ge 0 ] && [ "$page" -lt "$pages" ]; do
        page_lines "$page" | grep -i lamp >/dev/null && { echo "$page"; return; }
        page=$((page + step))
    done
}
first=$(page_with_lamp 7)
second=$(page_with_lamp $((first + 1)))
# Ctrl+F gives the field the keys in "Text"; Return finds from the page on
# screen, Return again goes on, Shift+Return goes back; Escape gives the
# keys back to the page, where B bookmarks.
e2e_key ctrl+f
e2e_type lamp
e2e_key Return Escape b
found1=$(bookmark_becomes "$first")
e2e_key ctrl+f Return Escape b
found2=$(bookmark_becomes "$second")
e2e_key ctrl+f shift+Return Escape b
found3=$(bookmark_becomes "$first")
[ -n "$first" ] && [ "$found1 $found2 $found3" = "$first $second $first" ] &&
    pass "Ctrl+F \"lamp\": Return found page $first, Return $second, Shift+Return $first again" ||
    fail "finding \"lamp\" from page 7 went to '$found1 $found2 $found3'; expected '$first $second $first'"
e2e_key ctrl+shift+f
findall=$(e2e_wait_window 'Find All' 15)
e2e_close "$findall"
e2e_wait_gone "$findall" 10
e2e_focus "$reader"
e2e_key Prior b
up=$(bookmark_becomes $((first - 1)))
e2e_key Home b
home=$(bookmark_becomes 0)
last_text=$(($(library_line "$book_name" 4 | tr ',' '\n' | wc -l) - 3))
e2e_key End b
end=$(bookmark_becomes "$last_text")
[ "$up $home $end" = "$((first - 1)) 0 $last_text" ] &&
    pass "Page Up, Home and End went to pages $up, $home and $end" ||
    fail "Page Up, Home and End went to '$up $home $end'; expected '$((first - 1)) 0 $last_text'"
# With a book open, "Sync..." and "Find All..." are the last items: five up
# is "Chapters", whose first item is the first chapter found.
chapter=$(library_line "$book_name" 3 | cut -d, -f2)
page_menu Up Up Up Up Up Right Return
e2e_focus "$reader"
e2e_key b
shown=$(bookmark_becomes "$chapter")
[ -n "$chapter" ] && [ "$shown" = "$chapter" ] && pass "the Chapters menu showed the first chapter's page $chapter" ||
    fail "the Chapters menu showed page '$shown'; the first chapter is on page '$chapter'"
# "Sync..." (the last item): a folder that another program keeps in step;
# Return saves, and the reader syncs as it closes.
shared=$E2E_ROOT/home/shared
mkdir -p "$shared"
page_menu Up Return
dialog=$(e2e_wait_window Sync 15)
e2e_focus "$dialog"
e2e_key ctrl+a
e2e_type "file://$shared/"
e2e_key Return
e2e_wait_gone "$dialog" 10
[ -f "$E2E_ROOT/books/sync.ini" ] && grep -q "file://$shared" "$E2E_ROOT/books/sync.ini" &&
    pass "the Sync dialog kept the location in books/sync.ini" ||
    fail "books/sync.ini does not hold the location: $(cat "$E2E_ROOT/books/sync.ini" 2>/dev/null)"
sleep 2
e2e_close "$reader"
e2e_wait_reader_exit 30
[ "$E2E_READER_STATUS" -eq 0 ] || fail "after the next day's reading the reader ended with status $E2E_READER_STATUS"
if command -v sqlite3 >/dev/null; then
    local_visits=$(sqlite3 "$database" "SELECT count(*), coalesce(sum(duration), 0) FROM page_stat_data;")
    shared_visits=$(sqlite3 "$shared/statistics.sqlite3" "SELECT count(*), coalesce(sum(duration), 0) FROM page_stat_data;" 2>&1)
    [ "$shared_visits" = "$local_visits" ] && [ -f "$shared/bookmarks.sync" ] &&
        pass "synced at exit: the shared statistics.sqlite3 holds this computer's visits ($shared_visits), and bookmarks.sync is there" ||
        fail "after the sync at exit the shared folder holds '$shared_visits' visits (here: $local_visits): $(ls "$shared" 2>&1)"
fi
if command -v sqlite3 >/dev/null && command -v faketime >/dev/null && ! e2e_sanitized; then
    days=$(sqlite3 "$database" "SELECT count(DISTINCT start_time / 86400) FROM page_stat_data;")
    [ "$days" = 2 ] && pass "the visit database holds reading on two days" ||
        fail "the visit database holds reading on '$days' days; expected 2"
fi
check_database "after the next day"

# --- Export from the viewer -------------------------------------------------------
# The reader again, without a book: the viewer's "Export" button (bottom
# right) gives the visits as CSV and the notes as Markdown, each through a
# save dialog that takes the path typed.
e2e_start_reader
reader=$(e2e_wait_window Quillmere 30)
viewer=$(e2e_open_viewer "$reader")
e2e_focus "$viewer"
e2e_window_size "$viewer"

# Chooses item $1 (from 1) of the Export menu and saves to $3 in the dialog
# titled $2.
export_from_viewer()
{
    local dialog downs=()
    for ((i = 0; i < $1; i++)); do downs+=(Down); done
    e2e_focus "$viewer"
    e2e_click "$viewer" $((E2E_W - 60)) $((E2E_H - 22))
    sleep 0.5
    e2e_key "${downs[@]}" Return
    dialog=$(e2e_wait_window "$2" 15)
    # The dialog offers a file name: select it, so the path replaces it.
    e2e_focus "$dialog"
    e2e_key ctrl+a
    e2e_enter_path "$dialog" "$3"
}

visits_csv=$E2E_ROOT/home/exported-visits.csv
export_from_viewer 1 'Export Page Visits' "$visits_csv"
iso='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(Z|[+-][0-9]{2}:[0-9]{2})'
if [ ! -f "$visits_csv" ]; then
    fail "the visits were not exported to $visits_csv"
elif [ "$(head -n 1 "$visits_csv")" != "book,page,start,duration_s,total_pages" ] ||
    tail -n +2 "$visits_csv" | grep -Evq "^$key,[0-9]+,$iso,[0-9]+,[0-9]+\$"; then
    fail "the exported visits do not read as expected: $(head -n 5 "$visits_csv")"
else
    from_csv=$(tail -n +2 "$visits_csv" | awk -F, '{ n++; s += $4 } END { printf "%d|%d", n, s }')
    if command -v sqlite3 >/dev/null; then
        from_db=$(sqlite3 "$database" "SELECT count(*), coalesce(sum(duration), 0) FROM page_stat_data;")
    else
        from_db=$from_csv
    fi
    [ "$from_csv" = "$from_db" ] && pass "exported the visits as CSV from the viewer (count|seconds: $from_csv)" ||
        fail "the exported CSV holds $from_csv visits|seconds, the database $from_db"
fi

notes_md=$E2E_ROOT/home/exported-notes.md
export_from_viewer 5 'Export Notes' "$notes_md"
first_quoted=$(printf '%s\n' "$five" | head -n 1)
if [ -f "$notes_md" ] && grep -qx "## $key" "$notes_md" && [ "$(grep -cx '### Page 2' "$notes_md")" -eq 2 ] &&
    grep -qxF "> $first_quoted" "$notes_md" && grep -qxF "$note_text" "$notes_md" &&
    grep -qxF "Dragged over four lines" "$notes_md"; then
    pass "exported the notes as Markdown from the viewer"
else
    fail "the exported notes do not hold the two notes of page 2: $(cat "$notes_md" 2>/dev/null)"
fi
e2e_close "$viewer"
e2e_wait_gone "$viewer" 10
e2e_close "$reader"
e2e_wait_reader_exit 30
[ "$E2E_READER_STATUS" -eq 0 ] || fail "after the export the reader ended with status $E2E_READER_STATUS"

# The reader wrote nothing beside its three folders.
unexpected=$(cd "$E2E_ROOT" && find . -mindepth 1 -maxdepth 1 ! -name bin ! -name books ! -name stats \
    ! -name notes ! -name home ! -name runtime ! -name logs)
[ -z "$unexpected" ] || fail "unexpected files in the layout: $unexpected"

if [ $failures -ne 0 ]; then
    echo "[e2e] $failures check(s) failed" >&2
    exit 1
fi
echo "[e2e] all checks passed"
