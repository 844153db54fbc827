#include "library/streampieces.h"

// Qt 6's decoders give the same units whether the bytes come in pieces or
// one by one: nothing to replay.
std::optional<BookIndex> indexByReplayingPieces(const QByteArray &, qtcompat::StreamCodec, const IndexProgress &)
{
    return std::nullopt;
}
