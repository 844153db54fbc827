#ifndef QUILLMERE_PAGEGEOMETRY_H
#define QUILLMERE_PAGEGEOMETRY_H

// A page is 33 lines; a line is at most 85 characters. A longer line of the
// file is read in pieces of 85, each piece counting as one line. Indexing, the
// page display, highlights and the recorder all use these.
constexpr int kLinesPerPage = 33;
constexpr int kMaxLineLength = 85;

#endif
