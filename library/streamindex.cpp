#include "library/streamindex.h"

#include "library/pagegeometry.h"
#include "library/pagingsteps.h"

#include "library/streammirror.h"
#include "library/streampieces.h"
#include "library/utf8pages.h"
#include "library/utf8blocks.h"

#include "common/qtcompat.h"

#include <QFile>
#include <QString>
#include <QTextStream>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

// The index of text in any codec as the toolkit's stream reads it: the
// units decoded once, or the stream itself replayed without starting over.

using namespace streammirror;

namespace {
// Code units decoded once, byte by byte as pos() decodes them, each with the
// device position at which it became complete. A position is a unit index.
class DecodedText
{
public:
    DecodedText(const QByteArray &bytes, qtcompat::StreamCodec codec, const IndexProgress &progress)
    {
        const qint64 size = bytes.size();
        units.reserve(int(size));
        completeAt.reserve(size_t(size));
        qtcompat::StreamDecoder decoder(codec);
        for (qint64 i = 0; i < size; ++i) {
            const QString piece = decoder.decode(bytes.constData() + i, 1);
            units += piece;
            completeAt.insert(completeAt.end(), size_t(piece.size()), i + 1);
            if (progress && (i + 1) % kProgressStepBytes == 0)
                progress(i + 1, size);
        }
        // A codec whose state QTextStream cannot copy keeps decoding from the
        // start of the file at every pos().
        copyable = decoder.copyable();
    }

    bool copyable = true;

    qint64 first() const { return 0; }

    qint64 unitsUpTo(qint64 devicePos) const
    {
        return std::upper_bound(completeAt.begin(), completeAt.end(), devicePos) - completeAt.begin();
    }

    qint64 completedAt(qint64 unit) const { return completeAt[size_t(unit - 1)]; }

    qint64 backAscii(qint64 unit, int count) const { return unit - count; }

    void scan(qint64 &unit, qint64 end, int &total, ushort &last, bool &found) const
    {
        const QChar *text = units.constData();
        while (total < kMaxLineLength && unit < end) {
            const ushort c = text[unit].unicode();
            ++total;
            ++unit;
            if (c == '\n') {
                found = true;
                break;
            }
            last = c;
        }
    }

    bool hasChapter(qint64 from, qint64 to) const
    {
        return hasChapterWord(QString::fromRawData(units.constData() + from, int(to - from)));
    }

    qint64 byteOf(qint64 unit) const { return unit == 0 ? 0 : completedAt(unit); }

private:
    QString units;
    std::vector<qint64> completeAt;
};

} // namespace

qtcompat::StreamCodec streamCodecFor(const QByteArray &bytes, qtcompat::StreamCodec fallback, bool autoDetect)
{
    if (!autoDetect)
        return fallback;
    // QTextStream looks at its first piece only.
    const QByteArray firstPiece = QByteArray::fromRawData(bytes.constData(),
                                                          int(std::min<qint64>(bytes.size(), kStreamPieceBytes)));
    return qtcompat::codecForUtfText(firstPiece, fallback);
}

BookIndex indexBookBytesDecoded(const QByteArray &bytes, qtcompat::StreamCodec codec, const IndexProgress &progress)
{
    // Decoding takes most of the time: three quarters of the progress.
    IndexProgress decoding, paging;
    if (progress) {
        decoding = [&progress](qint64 done, qint64 total) { progress(done / 4 * 3, total); };
        paging = [&progress](qint64 done, qint64 total) { progress(total / 4 * 3 + done / 4, total); };
    }
    if (std::optional<BookIndex> replayed = indexByReplayingPieces(bytes, codec, progress))
        return *replayed;
    const DecodedText text(bytes, codec, decoding);
    return indexText(text, bytes.size(), text.copyable, paging);
}

BookIndex indexBookBytes(const QByteArray &bytes, qtcompat::StreamCodec codec, const IndexProgress &progress)
{
    if (qtcompat::isUtf8(codec)) {
        if (std::optional<BookIndex> index = indexWellFormedUtf8(bytes, progress))
            return *index;
    }
    return indexBookBytesDecoded(bytes, qtcompat::orStreamDefault(codec), progress);
}

BookIndex indexBookBytesUnitByUnit(const QByteArray &bytes, qtcompat::StreamCodec codec)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    if (qtcompat::isUtf8(codec)) {
        const Utf8Text text(data, bytes.size());
        if (Utf8Blocks(data, bytes.size(), text.first() >> 1).goThrough(bytes.size()))
            return indexText(text, bytes.size(), Utf8Text::stateIsCopyable, {});
    }
    return indexBookBytesDecoded(bytes, qtcompat::orStreamDefault(codec));
}

BookIndex indexStreamPlainly(QTextStream &stream)
{
    Paging paging;
    if (stream.atEnd())
        return paging.index;
    do {
        const bool search = paging.searchesNextPage();
        bool found = false;
        for (int line = 0; line < kLinesPerPage; ++line) {
            const QString text = stream.readLine(kMaxLineLength);
            if (search && !found && hasChapterWord(text))
                found = true;
        }
        if (found)
            paging.chapterFound();
        if (!paging.pageEndsAt(stream.pos(), stream.device() ? stream.device()->size() : 0))
            break;
    } while (!stream.atEnd());
    return paging.index;
}

BookIndex indexBook(QFile &file, QTextStream &stream, const IndexProgress &progress)
{
    // Nothing to read from, or positions past 32 bits: what the stream does
    // there is cheap or out of reach anyway.
    if (!file.isOpen() || !file.isReadable() || file.isSequential() || file.pos() != 0
        || file.size() >= std::numeric_limits<int>::max())
        return indexStreamPlainly(stream);

    const QByteArray bytes = file.readAll();
    if (bytes.size() != file.size()) {
        stream.seek(0);
        return indexStreamPlainly(stream);
    }
    const qtcompat::StreamCodec codec = streamCodecFor(bytes, qtcompat::codecOf(stream), stream.autoDetectUnicode());
    const BookIndex index = indexBookBytes(bytes, codec, progress);
    stream.seek(0);
    return index;
}
