#ifndef QUILLMERE_PAGEGEOMETRY_H
#define QUILLMERE_PAGEGEOMETRY_H

// A page is 33 lines; a line is at most 85 characters. A longer line of the
// file is read in pieces of 85, each piece counting as one line. Indexing, the
// page display, highlights and the recorder all use these.
constexpr int kLinesPerPage = 33;
constexpr int kMaxLineLength = 85;

// The line ends, for the paging and the page display alike, in every
// encoding: "\r\n", "\n", or a "\r" alone. A read takes up to 85 units of
// text and the line end that follows within them; a line of 85 units or
// more is read in pieces of 85, and the read after its last piece takes its
// line end (an empty read when the pieces took all of its text).
// How many units from `unit` on are a line end: 0 when `unit` ends no line.
// `next` is the unit after it, -1 when the book ends there.
constexpr int lineEndLength(char16_t unit, int next)
{
    return unit == u'\n' ? 1 : unit == u'\r' ? (next == '\n' ? 2 : 1) : 0;
}

constexpr bool isLineEndStart(char16_t unit)
{
    return unit == u'\n' || unit == u'\r';
}

#endif
