#!/usr/bin/env bash
# Lays the reader out as an installed copy, in a folder apart from the build
# tree: <home>/bin/quillmere beside <home>/books (with the sample books),
# <home>/stats and <home>/notes, as `cmake --install` makes them. The build
# tree is no place for them: its "stats" is CMake's build folder of stats/,
# and a clean build would delete the reading history. Sourced, not run.

# quillmere_lay_out <build folder> <home> [<folder that held the old layout>]
# Installs the program built in <build folder> into <home>, keeping every
# file already in its "books", "stats" and "notes". Reading kept in the
# layout of earlier versions, inside the build folder, comes along once:
# the books and library.db, the journal and the statistics files, the notes.
quillmere_lay_out()
{
    local build=$1 home=$2 old=${3:-$1}
    cmake --install "$build" --prefix "$home" >/dev/null
    if [ ! -e "$home/books/library.db" ] && [ -f "$old/books/library.db" ]; then
        echo "Carrying the reading kept in $old over to $home"
        local file
        for file in "$old"/books/* "$old"/stats/journal.log "$old"/stats/*.stat "$old"/stats/*.interest \
            "$old"/stats/*.rating "$old"/notes/*.notes; do
            [ -f "$file" ] || continue
            local into=$home/$(basename "$(dirname "$file")")
            [ -e "$into/$(basename "$file")" ] || cp -p "$file" "$into/"
        done
    fi
}

# The program inside a layout made by quillmere_lay_out.
quillmere_program_in()
{
    if [ -d "$1/Quillmere.app" ]; then
        echo "$1/Quillmere.app/Contents/MacOS/Quillmere"
    else
        echo "$1/bin/quillmere"
    fi
}
