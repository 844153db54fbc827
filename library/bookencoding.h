#ifndef QUILLMERE_BOOKENCODING_H
#define QUILLMERE_BOOKENCODING_H

#include "library/encodingtable.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QFile;

// Every encoding the reader can read a book in, grouped by script, Unicode
// first; only those whose codec the toolkit has.
const QList<BookEncoding> &offeredEncodings();

// The offered encoding of that name or alias, letter case ignored, in the
// spelling of offeredEncodings(); empty when it is not offered.
QByteArray offeredEncodingName(const QByteArray &nameOrAlias);

// How much of a book detection looks at.
constexpr int kDetectionSampleBytes = 64 * 1024;

// The encoding of a book whose first bytes are `sample` (`wholeFile` when
// they are the whole book), in this order: a byte order mark (UTF-8, UTF-16,
// UTF-32); valid UTF-8, or UTF-8 with a few damaged bytes; otherwise what the
// charset detector finds, Western text taken as Windows-1252 unless its
// letters are those of ISO-8859-15, and Windows-1252 when the detector finds
// nothing the reader offers.
QByteArray detectEncoding(const QByteArray &sample, bool wholeFile);

// The encoding of a sample that is neither marked nor UTF-8 when its bytes
// alone tell it plainly, without the charset detector: Western European text
// (Windows-1252 or ISO-8859-15), Cyrillic in Windows-1251, KOI8-R,
// ISO-8859-5 or IBM866, Shift_JIS, Big5 and GB18030. Empty when the bytes
// leave a doubt; detectEncoding then asks the charset detector.
QByteArray plainEncoding(const QByteArray &sample, bool wholeFile);

// detectEncoding on the first bytes of an open file; the file's position is
// left where it was. "UTF-8" for a file that cannot be read.
QByteArray detectFileEncoding(QFile &file);

#endif
