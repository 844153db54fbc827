#ifndef QUILLMERE_STREAMINDEX_H
#define QUILLMERE_STREAMINDEX_H

#include "library/bookindex.h"

#include "common/qtcompat.h"

#include <QByteArray>

class QFile;
class QTextStream;

// The pages of a book as the toolkit's QTextStream reads them with
// readLine(85) and pos(), as the reader once paged and showed books: the
// pages stored by earlier versions, which the tests, the fuzzers and the
// benchmarks compare the reader's own paging with. The program itself
// never pages this way; this library is linked by them alone.

// Divides the book by reading it exactly as the page display did: 33 reads
// of readLine(85) per page, the stream's position taken after each page.
// The stream must stand at the start of the book; it is left at its end.
// Qt 5's QTextStream::pos() rescans the stream's buffer on every call, which
// makes this quadratic in the size of the book.
BookIndex indexStreamPlainly(QTextStream &stream);

// Indexes the book read by `stream`, a new stream on `file` standing at its
// start, in time linear in its size. The result is the same as
// indexStreamPlainly's; the stream is left at the start of the book.
BookIndex indexBook(QFile &file, QTextStream &stream, const IndexProgress &progress = {});

// The codec a fresh QTextStream would read `bytes` with: a byte order mark
// at the start picks UTF-8, UTF-16 or UTF-32, otherwise `fallback`.
qtcompat::StreamCodec streamCodecFor(const QByteArray &bytes, qtcompat::StreamCodec fallback, bool autoDetect);

// Indexes the whole content of a book file as a QTextStream with `codec`
// would read it with readLine(85) and pos(), in time linear in its size.
// Well-formed UTF-8 is read straight from the bytes; any other codec, or
// bytes that are not well-formed UTF-8, are decoded piece by piece as the
// stream decodes them.
BookIndex indexBookBytes(const QByteArray &bytes, qtcompat::StreamCodec codec, const IndexProgress &progress = {});

// The same with well-formed UTF-8 read unit by unit, never a run of lines
// at a time from the block masks (for tests).
BookIndex indexBookBytesUnitByUnit(const QByteArray &bytes, qtcompat::StreamCodec codec);

// The same through the decoding path only, whatever the codec (for tests).
BookIndex indexBookBytesDecoded(const QByteArray &bytes, qtcompat::StreamCodec codec, const IndexProgress &progress = {});

#endif
