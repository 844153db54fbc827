#include "library/streampieces.h"

#include "library/pagegeometry.h"
#include "library/streammirror.h"

#include <QString>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>
#include <new>

// Built with Qt 5 only: Qt 6's decoders give the same units whether the
// bytes come in pieces or one by one, and have no state to copy.

using namespace streammirror;

namespace {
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
} // namespace

std::optional<BookIndex> indexByReplayingPieces(const QByteArray &bytes, qtcompat::StreamCodec codec,
                                                const IndexProgress &progress)
{
    // Qt 5's decoders cut malformed text differently in pieces and byte by
    // byte: the stream's own pieces are replayed.
    if (!hasCopyableState(codec, bytes))
        return std::nullopt;
    DecodingStream stream(bytes, codec);
    return indexStream(stream, bytes.size(), progress);
}
