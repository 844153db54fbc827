#ifndef QUILLMERE_FASTINDEX_H
#define QUILLMERE_FASTINDEX_H

#include "library/bookindex.h"

#include "common/qtcompat.h"

#include <QByteArray>

#include <optional>

// The codec a fresh QTextStream would read `bytes` with: a byte order mark
// at the start picks UTF-8, UTF-16 or UTF-32, otherwise `fallback`.
qtcompat::StreamCodec streamCodecFor(const QByteArray &bytes, qtcompat::StreamCodec fallback, bool autoDetect);

// Indexes the whole content of a book file as a QTextStream with `codec`
// would read it with readLine(85) and pos(), in time linear in its size.
// Well-formed UTF-8 is read straight from the bytes; any other codec, or
// bytes that are not well-formed UTF-8, are decoded piece by piece as the
// stream decodes them.
BookIndex indexBookBytes(const QByteArray &bytes, qtcompat::StreamCodec codec, const IndexProgress &progress = {});

// The index of a book that is well-formed UTF-8 (after a byte order mark
// perhaps), read from the block masks; empty for any other bytes.
std::optional<BookIndex> indexWellFormedUtf8(const QByteArray &bytes, const IndexProgress &progress = {});

// The same with well-formed UTF-8 read unit by unit, never a run of lines
// at a time from the block masks (for tests).
BookIndex indexBookBytesUnitByUnit(const QByteArray &bytes, qtcompat::StreamCodec codec);

// The same through the decoding path only, whatever the codec (for tests).
BookIndex indexBookBytesDecoded(const QByteArray &bytes, qtcompat::StreamCodec codec, const IndexProgress &progress = {});

#endif
