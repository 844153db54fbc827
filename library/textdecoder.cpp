#include "library/textdecoder.h"

#include "library/encodingtable.h"

#include "common/qtcompat.h"

#include <QHash>

#include <array>
#include <cstring>
#include <map>

namespace {
constexpr char16_t kReplacement = 0xFFFD;

// The one place that asks the toolkit to decode: bytes decoded as one
// sequence, alone, with a fresh decoder. The result is empty when the codec
// does not map the bytes whole to at most two UTF-16 units (waits for more
// bytes, reports them invalid or replaces them): the caller then applies the
// reader's own rule for invalid sequences.
//
// Qt 5 decodes through QTextCodec, Qt 6 through QStringDecoder, which knows
// the legacy encodings through ICU (a Qt 6 built without ICU has none of
// them: they are then not offered, see offeredEncodings()). The two give the
// same result for every sequence of every offered encoding; the
// expected-pages test pages a book of all of them under either build.
//
// On top of both, one rule of the reader's own: the Windows code pages and
// TIS-620 leave some bytes of 0x80 to 0x9F undefined (0x81, 0x8D, 0x8F, 0x90
// and 0x9D in Windows-1252; 0x80 in Big5 and windows-949), and the toolkits
// pass such a byte through as the C1 control of the same value. A byte the
// encoding does not map is one U+FFFD, so the reader shows the replacement
// character there, under either toolkit.
class ToolkitCodec
{
public:
    explicit ToolkitCodec(const QByteArray &name)
        : codec(name), definesC1Controls(name.startsWith("ISO-8859-") || name.startsWith("EUC-"))
    {
    }

    bool isValid() const { return codec.isValid(); }

    QString decodeAlone(const char *bytes, int size) const
    {
        bool complete = false;
        const QString text = codec.decodeAlone(bytes, size, &complete);
        if (!complete || text.isEmpty() || text.size() > 2 || text.contains(QChar(kReplacement)))
            return QString();
        if (size == 1 && isUndefinedC1(uchar(bytes[0]), text))
            return QString();
        return text;
    }

private:
    // A byte of 0x80 to 0x9F that came back as the C1 control of its own
    // value: a character only in the encodings built on ISO 2022's layout
    // (ISO-8859, EUC), which define those controls; a byte left undefined in
    // the others.
    bool isUndefinedC1(uchar byte, const QString &text) const
    {
        return !definesC1Controls && byte >= 0x80 && byte <= 0x9F && text.size() == 1 && text.at(0).unicode() == byte;
    }

    qtcompat::NamedCodec codec;
    bool definesC1Controls;
};

// What one sequence decodes to: up to two units; no units when it is
// invalid, and `known` false until it was first decoded.
struct Decoded {
    char16_t units[2] = {0, 0};
    quint8 count = 0;
    bool known = false;
};

Decoded decodedFrom(const QString &text)
{
    Decoded decoded;
    decoded.known = true;
    decoded.count = quint8(text.size());
    for (int i = 0; i < text.size(); ++i)
        decoded.units[i] = text.at(i).unicode();
    return decoded;
}

// Appends to the decoder's output without a reallocation per unit.
class Output
{
public:
    Output(QString &units, UnitEnds &ends, qint64 most)
        : units(units), ends(ends), firstUnit(units.size()), firstEnd(ends.size())
    {
        units.resize(firstUnit + int(most));
        out = units.data() + firstUnit;
        ends.resize(firstEnd + std::size_t(most));
        endOut = ends.data() + firstEnd;
    }
    ~Output()
    {
        units.resize(int(out - units.constData()));
        ends.resize(std::size_t(endOut - ends.data()));
    }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    void add(char16_t unit, qint64 end)
    {
        *out++ = QChar(unit);
        *endOut++ = qint32(end);
    }

    // ASCII bytes from `from` on, up to `limit` or the first byte that is
    // not ASCII; returns where they stop.
    qint64 addAscii(const uchar *bytes, qint64 from, qint64 limit)
    {
        qint64 i = from;
        for (; i + 8 <= limit; i += 8) {
            quint64 word;
            std::memcpy(&word, bytes + i, 8);
            if (word & 0x8080808080808080ULL)
                break;
            for (int k = 0; k < 8; ++k) {
                out[k] = QChar(bytes[i + k]);
                endOut[k] = qint32(i + k + 1);
            }
            out += 8;
            endOut += 8;
        }
        while (i < limit && bytes[i] < 0x80) {
            *out++ = QChar(bytes[i]);
            *endOut++ = qint32(++i);
        }
        return i;
    }

    void addCodePoint(char32_t codePoint, qint64 end)
    {
        if (codePoint >= 0x10000) {
            add(char16_t(0xD800 + ((codePoint - 0x10000) >> 10)), end);
            add(char16_t(0xDC00 + ((codePoint - 0x10000) & 0x3FF)), end);
        } else {
            add(char16_t(codePoint), end);
        }
    }

private:
    QString &units;
    UnitEnds &ends;
    int firstUnit;
    std::size_t firstEnd;
    QChar *out;
    qint32 *endOut;
};

// How many sequences of three and four bytes a decoder keeps.
constexpr int kMostLongerKept = 1 << 16;

// At most two units come from each byte.
constexpr qint64 kMostUnitsPerByte = 2;

const uchar *bytesOf(const char *data)
{
    return reinterpret_cast<const uchar *>(data);
}

class SingleByteDecoder : public TextDecoder
{
public:
    SingleByteDecoder(const QByteArray &name, const ToolkitCodec &codec) : TextDecoder(name)
    {
        for (int byte = 0; byte < 256; ++byte) {
            const char c = char(byte);
            const QString text = codec.decodeAlone(&c, 1);
            table[std::size_t(byte)] = text.size() == 1 ? text.at(0).unicode() : kReplacement;
        }
    }

    int byteOrderMarkLength(const char *, qint64) const override { return 0; }

    qint64 decode(const char *data, qint64 from, qint64 limit, bool, QString &units,
                  UnitEnds &ends) const override
    {
        const uchar *bytes = bytesOf(data);
        Output out(units, ends, limit - from);
        for (qint64 i = from; i < limit; ++i)
            out.add(table[bytes[i]], i + 1);
        return limit;
    }

private:
    std::array<char16_t, 256> table;
};

class Utf8Decoder : public TextDecoder
{
public:
    Utf8Decoder() : TextDecoder("UTF-8") {}

    int byteOrderMarkLength(const char *data, qint64 size) const override
    {
        return size >= 3 && QByteArray::fromRawData(data, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    }

    qint64 decode(const char *data, qint64 from, qint64 limit, bool atEnd, QString &units,
                  UnitEnds &ends) const override
    {
        const uchar *bytes = bytesOf(data);
        Output out(units, ends, (limit - from) * kMostUnitsPerByte);
        qint64 i = from;
        while (i < limit) {
            i = out.addAscii(bytes, i, limit);
            if (i >= limit)
                break;
            const uchar lead = bytes[i];
            if (!atEnd && limit - i < kLongestSequence)
                break;
            const int length = utf8SequenceLength(bytes + i, limit - i);
            if (length <= 0) {
                out.add(kReplacement, i + 1);
                ++i;
                continue;
            }
            char32_t codePoint = lead & (0xFF >> (length + 1));
            for (int k = 1; k < length; ++k)
                codePoint = (codePoint << 6) | (bytes[i + k] & 0x3F);
            i += length;
            out.addCodePoint(codePoint, i);
        }
        return i;
    }
};

// UTF-16 and UTF-32: pieces of `Width` bytes in either byte order. In UTF-16
// a high surrogate followed by a low one is a pair, whose halves are pieces
// of their own (a page may end between them); any other surrogate, and in
// UTF-32 a value past U+10FFFF, is invalid. Bytes short of a piece at the end
// of the file are one invalid piece.
template <int Width>
class WideDecoder : public TextDecoder
{
    static_assert(Width == 2 || Width == 4, "UTF-16 or UTF-32");

public:
    WideDecoder(const QByteArray &name, bool bigEndian) : TextDecoder(name), bigEndian(bigEndian) {}

    int byteOrderMarkLength(const char *data, qint64 size) const override
    {
        return size >= Width && pieceAt(bytesOf(data)) == 0xFEFF ? Width : 0;
    }

    qint64 decode(const char *data, qint64 from, qint64 limit, bool atEnd, QString &units,
                  UnitEnds &ends) const override
    {
        const uchar *bytes = bytesOf(data);
        Output out(units, ends, limit - from);
        qint64 i = from;
        while (i < limit) {
            // A UTF-16 pair and a UTF-32 piece both take four bytes.
            if (limit - i < kLongestSequence && !atEnd)
                break;
            if (limit - i < Width) {
                out.add(kReplacement, limit);
                i = limit;
                break;
            }
            const char32_t piece = pieceAt(bytes + i);
            if (Width == 2 && piece >= 0xD800 && piece <= 0xDBFF && limit - i >= 2 * Width) {
                const char32_t low = pieceAt(bytes + i + Width);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    out.add(char16_t(piece), i + Width);
                    out.add(char16_t(low), i + 2 * Width);
                    i += 2 * Width;
                    continue;
                }
            }
            i += Width;
            if (piece > 0x10FFFF || (piece >= 0xD800 && piece <= 0xDFFF))
                out.add(kReplacement, i);
            else
                out.addCodePoint(piece, i);
        }
        return i;
    }

private:
    char32_t pieceAt(const uchar *p) const
    {
        char32_t value = 0;
        for (int k = 0; k < Width; ++k)
            value = (value << 8) | p[bigEndian ? k : Width - 1 - k];
        return value;
    }

    bool bigEndian;
};

bool within(uchar c, uchar low, uchar high)
{
    return c >= low && c <= high;
}

// The length of the sequence at `p` by the encoding's byte rules; 1 for a
// byte that begins no sequence of more bytes. `available` is at least 4
// unless the file ends sooner.
int multiByteLength(EncodingFamily family, const uchar *p, qint64 available)
{
    const uchar lead = p[0];
    if (lead < 0x80 || available < 2)
        return 1;
    const uchar second = p[1];
    switch (family) {
    case EncodingFamily::ShiftJis:
        return (within(lead, 0x81, 0x9F) || within(lead, 0xE0, 0xFC))
                       && (within(second, 0x40, 0x7E) || within(second, 0x80, 0xFC))
                   ? 2
                   : 1;
    case EncodingFamily::EucJp:
        if (lead == 0x8E)
            return within(second, 0xA1, 0xDF) ? 2 : 1;
        if (lead == 0x8F)
            return available >= 3 && within(second, 0xA1, 0xFE) && within(p[2], 0xA1, 0xFE) ? 3 : 1;
        return within(lead, 0xA1, 0xFE) && within(second, 0xA1, 0xFE) ? 2 : 1;
    case EncodingFamily::Gb18030:
        if (!within(lead, 0x81, 0xFE))
            return 1;
        if (within(second, 0x40, 0x7E) || within(second, 0x80, 0xFE))
            return 2;
        return within(second, 0x30, 0x39) && available >= 4 && within(p[2], 0x81, 0xFE) && within(p[3], 0x30, 0x39)
                   ? 4
                   : 1;
    case EncodingFamily::Big5:
        return within(lead, 0x81, 0xFE) && (within(second, 0x40, 0x7E) || within(second, 0xA1, 0xFE)) ? 2 : 1;
    case EncodingFamily::EucKr:
        return within(lead, 0x81, 0xFE)
                       && (within(second, 0x41, 0x5A) || within(second, 0x61, 0x7A) || within(second, 0x81, 0xFE))
                   ? 2
                   : 1;
    default:
        return 1;
    }
}

// Encodings of one- and multi-byte sequences through the toolkit's codec.
// What each sequence decodes to is asked once and kept: a book of a few
// thousand different characters costs a few thousand calls to the codec.
class MultiByteDecoder : public TextDecoder
{
public:
    MultiByteDecoder(const QByteArray &name, EncodingFamily family, ToolkitCodec codec)
        : TextDecoder(name), family(family), codec(std::move(codec))
    {
        for (int byte = 0; byte < 256; ++byte) {
            const char c = char(byte);
            single[std::size_t(byte)] = decodedFrom(this->codec.decodeAlone(&c, 1));
        }
    }

    int byteOrderMarkLength(const char *, qint64) const override { return 0; }

    qint64 decode(const char *data, qint64 from, qint64 limit, bool atEnd, QString &units,
                  UnitEnds &ends) const override
    {
        const uchar *bytes = bytesOf(data);
        Output out(units, ends, (limit - from) * kMostUnitsPerByte);
        qint64 i = from;
        while (i < limit) {
            const uchar lead = bytes[i];
            if (lead < 0x80) {
                const Decoded &ascii = single[lead];
                if (ascii.count == 1) {
                    out.add(ascii.units[0], i + 1);
                    ++i;
                    continue;
                }
            }
            if (!atEnd && limit - i < kLongestSequence)
                break;
            const int length = multiByteLength(family, bytes + i, limit - i);
            const Decoded &decoded = length == 1 ? single[lead] : sequence(bytes + i, length);
            if (decoded.count == 0) {
                out.add(kReplacement, i + 1);
                ++i;
                continue;
            }
            i += length;
            for (int k = 0; k < decoded.count; ++k)
                out.add(decoded.units[k], i);
        }
        return i;
    }

private:
    const Decoded &sequence(const uchar *p, int length) const
    {
        if (length == 2) {
            if (pairs.empty())
                pairs.resize(65536);
            Decoded &pair = pairs[std::size_t((p[0] << 8) | p[1])];
            if (!pair.known)
                pair = decodedFrom(codec.decodeAlone(reinterpret_cast<const char *>(p), 2));
            return pair;
        }
        quint32 key = 0;
        for (int k = 0; k < length; ++k)
            key = (key << 8) | p[k];
        auto found = longer.find(key);
        // Kept for the sequences a book uses; bytes made up to be many
        // different ones would make it grow without end.
        if (found == longer.end() && longer.size() >= kMostLongerKept) {
            longer.clear();
            found = longer.end();
        }
        if (found == longer.end())
            found = longer.insert(key, decodedFrom(codec.decodeAlone(reinterpret_cast<const char *>(p), length)));
        return *found;
    }

    EncodingFamily family;
    ToolkitCodec codec;
    std::array<Decoded, 256> single;
    mutable std::vector<Decoded> pairs;
    mutable QHash<quint32, Decoded> longer;
};

std::unique_ptr<TextDecoder> makeDecoder(const QByteArray &name)
{
    const EncodingFamily family = encodingFamily(name);
    switch (family) {
    case EncodingFamily::Unknown:
        return nullptr;
    case EncodingFamily::Utf8:
        return std::make_unique<Utf8Decoder>();
    case EncodingFamily::Utf16LE:
    case EncodingFamily::Utf16BE:
        return std::make_unique<WideDecoder<2>>(name, family == EncodingFamily::Utf16BE);
    case EncodingFamily::Utf32LE:
    case EncodingFamily::Utf32BE:
        return std::make_unique<WideDecoder<4>>(name, family == EncodingFamily::Utf32BE);
    default:
        break;
    }
    ToolkitCodec codec(name);
    if (!codec.isValid())
        return nullptr;
    if (family == EncodingFamily::SingleByte)
        return std::make_unique<SingleByteDecoder>(name, codec);
    return std::make_unique<MultiByteDecoder>(name, family, std::move(codec));
}
} // namespace

int utf8SequenceLength(const uchar *p, qint64 available)
{
    const uchar lead = p[0];
    if (lead < 0x80)
        return 1;
    int length;
    uchar low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    for (int k = 1; k < length; ++k) {
        if (k >= available)
            return -1;
        const uchar c = p[k];
        if (k == 1 ? (c < low || c > high) : (c & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

const TextDecoder *TextDecoder::forEncoding(const QByteArray &name)
{
    // Made on first use and kept for the program's life, on the one thread
    // that reads books.
    static std::map<QByteArray, std::unique_ptr<TextDecoder>> decoders;
    const QByteArray key = name.toLower();
    auto found = decoders.find(key);
    if (found == decoders.end())
        found = decoders.emplace(key, makeDecoder(name)).first;
    return found->second.get();
}
