#ifndef QUILLMERE_STREAMPIECES_H
#define QUILLMERE_STREAMPIECES_H

#include "library/bookindex.h"

#include "common/qtcompat.h"

#include <QByteArray>

#include <optional>

// The pages of `bytes` as a QTextStream with `codec` reads them, found by
// replaying the stream's own pieces, where the toolkit's decoders cut text
// differently in pieces and byte by byte (Qt 5's, on malformed text, for a
// codec whose state the stream copies); nothing where the units decoded
// once tell the same. The build takes the file of its Qt version.
std::optional<BookIndex> indexByReplayingPieces(const QByteArray &bytes, qtcompat::StreamCodec codec,
                                                const IndexProgress &progress);

#endif
