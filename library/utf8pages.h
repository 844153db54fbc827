#ifndef QUILLMERE_UTF8PAGES_H
#define QUILLMERE_UTF8PAGES_H

#include "library/bookindex.h"

#include <QByteArray>

#include <optional>

// The index of a book that is well-formed UTF-8 (after a byte order mark
// perhaps), read from the block masks (utf8blocks.h) a run of lines at a
// time; empty for any other bytes.
std::optional<BookIndex> indexWellFormedUtf8(const QByteArray &bytes, const IndexProgress &progress = {});

#endif
