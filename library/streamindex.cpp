#include "library/streamindex.h"

#include "library/pagegeometry.h"
#include "library/pagingsteps.h"

#include "library/streammirror.h"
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

#if !QUILLMERE_QT6
// QTextStream saves and restores its decoder field by field, leaving out the
// count of bytes that wait for the rest of their character: a restored
// decoder keeps its own count.
void copyStateAsTheStreamDoes(QTextCodec::ConverterState &to, const QTextCodec::ConverterState &from)
{
    to.flags = from.flags;
    to.invalidChars = from.invalidChars;
    std::copy(std::begin(from.state_data), std::end(from.state_data), std::begin(to.state_data));
}

void copyState(QTextCodec::ConverterState &to, const QTextCodec::ConverterState &from)
{
    copyStateAsTheStreamDoes(to, from);
    to.remainingChars = from.remainingChars;
}

void resetState(QTextCodec::ConverterState &state)
{
    state.~ConverterState();
    new (&state) QTextCodec::ConverterState;
}

// The stream itself, for a codec whose state can be copied and whose output
// may depend on how the bytes are cut (bytes that are not well-formed UTF-8
// become one replacement per byte in a piece, one per sequence byte by byte).
// Lines come from the pieces as the stream decodes them. pos() decodes byte
// by byte from where the stream's buffer was last emptied (the start of the
// file at first), with the decoder saved there, until the units read are
// out. The stream starts over at each call; here a replay goes on from where
// its last call stopped. Once the buffer has been emptied, the restored
// decoder keeps the live one's count of waiting bytes, so there is a replay
// for each count met (a handful at most): all stay linear.
class DecodingStream
{
public:
    DecodingStream(const QByteArray &bytes, QTextCodec *codec)
        : data(bytes.constData()), size(bytes.size()), codec(codec)
    {
    }

    bool atEnd() const { return bufferSize() == 0 && devicePos >= size; }

    qint64 pos()
    {
        if (bufferSize() == 0)
            return devicePos;
        const qint64 target = offset;
        if (target == 0) {
            devicePos = startPos;
            tail.clear();
            base = 0;
            restoreSaved(live);
            return devicePos;
        }
        Replay &replay = replayFrom(saved ? live.remainingChars : 0);
        while (replay.units < target) {
            // Byte by byte the bytes gave fewer units than in pieces: the
            // stream's pos() fails at the end of the device.
            if (replay.pos >= size)
                return -1;
            replay.before = replay.units;
            replay.piece = codec->toUnicode(data + replay.pos, 1, &replay.state);
            ++replay.pos;
            replay.units += replay.piece.size();
        }
        devicePos = replay.pos;
        copyState(live, replay.state);
        base = target;
        tail = replay.piece.mid(int(target - replay.before));
        return devicePos;
    }

    bool readLine(bool search)
    {
        int total = 0;
        ushort last = 0;
        bool found = false;
        const qint64 lineStart = offset;
        for (;;) {
            while (total < kMaxLineLength && offset < bufferSize()) {
                const ushort c = tail.at(int(offset - base)).unicode();
                ++total;
                ++offset;
                if (c == '\n') {
                    found = true;
                    break;
                }
                last = c;
            }
            if (found || total >= kMaxLineLength || !fill())
                break;
        }
        if (total == 0)
            return false;
        const int delimiter = lineEndLength(found, last, devicePos >= size);
        const bool chapter = search && hasChapterWord(QString::fromRawData(tail.constData() + (lineStart - base),
                                                                            total - delimiter));
        if (offset >= bufferSize()) {
            // The stream empties its buffer and saves its decoder there.
            tail.clear();
            base = 0;
            offset = 0;
            startPos = devicePos;
            if (!saved)
                saved.reset(new QTextCodec::ConverterState);
            copyStateAsTheStreamDoes(*saved, live);
            replays.clear();
        } else if (offset - base > kStreamPieceBytes) {
            tail.remove(0, int(offset - base));
            base = offset;
        }
        return chapter;
    }

    qint64 bytesRead() const { return devicePos; }

private:
    struct Replay {
        int waitingAtStart = 0;
        QTextCodec::ConverterState state;
        qint64 pos = 0;
        qint64 units = 0;
        qint64 before = 0;
        QString piece;
    };

    qint64 bufferSize() const { return base + tail.size(); }

    // The decoder as the stream restores it: fresh until the buffer was first
    // emptied, then the saved one with the restored decoder's own count of
    // waiting bytes.
    void restoreSaved(QTextCodec::ConverterState &state) const
    {
        if (saved)
            copyStateAsTheStreamDoes(state, *saved);
        else
            resetState(state);
    }

    Replay &replayFrom(int waiting)
    {
        for (const std::unique_ptr<Replay> &replay : replays) {
            if (replay->waitingAtStart == waiting)
                return *replay;
        }
        replays.emplace_back(new Replay);
        Replay &replay = *replays.back();
        replay.waitingAtStart = waiting;
        restoreSaved(replay.state);
        replay.state.remainingChars = waiting;
        replay.pos = startPos;
        return replay;
    }

    bool fill()
    {
        if (devicePos >= size)
            return false;
        const qint64 count = std::min(size - devicePos, kStreamPieceBytes);
        tail += codec->toUnicode(data + devicePos, int(count), &live);
        devicePos += count;
        return true;
    }

    const char *data;
    const qint64 size;
    QTextCodec *codec;
    QTextCodec::ConverterState live;
    qint64 devicePos = 0;
    QString tail;        // the unread end of the stream's buffer
    qint64 base = 0;     // units of the buffer before `tail`
    qint64 offset = 0;   // units read since the buffer was last emptied
    qint64 startPos = 0; // where the buffer was last emptied
    std::unique_ptr<QTextCodec::ConverterState> saved; // the decoder saved there, once it was
    std::vector<std::unique_ptr<Replay>> replays;
};

bool hasCopyableState(QTextCodec *codec, const QByteArray &bytes)
{
    QTextCodec::ConverterState probe;
    codec->toUnicode(bytes.constData(), std::min(bytes.size(), 64), &probe);
    return probe.d == nullptr;
}
#endif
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
#if !QUILLMERE_QT6
    // Qt 5's decoders cut malformed text differently in pieces and byte by
    // byte: the stream's own pieces are replayed. (Qt 6's decoders give the
    // same units either way.)
    if (hasCopyableState(codec, bytes)) {
        DecodingStream stream(bytes, codec);
        return indexStream(stream, bytes.size(), progress);
    }
#endif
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
