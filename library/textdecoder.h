#ifndef QUILLMERE_TEXTDECODER_H
#define QUILLMERE_TEXTDECODER_H

#include <QByteArray>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

// Grows a vector without setting its new elements: the decoders size their
// output for the most it can take, then write what they decode.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <typename U>
    UnsetAllocator(const UnsetAllocator<U> &) noexcept
    {
    }
    template <typename U>
    void construct(U *place) noexcept
    {
        ::new (static_cast<void *>(place)) U;
    }
    template <typename U, typename... Args>
    void construct(U *place, Args &&...args)
    {
        ::new (static_cast<void *>(place)) U(std::forward<Args>(args)...);
    }
};

// For each unit decoded, the byte position right after its sequence.
using UnitEnds = std::vector<qint32, UnsetAllocator<qint32>>;

// The reader's own decoding of a book's bytes, shared by the paging and the
// page display, so that both turn the same bytes into the same text whatever
// the toolkit's version.
//
// The bytes are cut into sequences from left to right by the encoding's own
// byte rules (one byte in single-byte encodings; a lead byte and its trail
// bytes in UTF-8, Shift_JIS, EUC-JP, GB18030, Big5 and EUC-KR; two bytes, or
// four for a surrogate pair, in UTF-16; four bytes in UTF-32). Each sequence
// is decoded on its own, by the reader itself for the Unicode encodings and
// through the toolkit's codec for the others, so decoding may start afresh at
// any sequence boundary, and a page that starts in the middle of a long line
// reads exactly as it did when the book was paged.
//
// Invalid sequences, one rule for every encoding: a piece of the encoding
// (one byte; two bytes in UTF-16, four in UTF-32) that does not begin a
// well-formed character that the encoding maps becomes one U+FFFD, and
// decoding goes on right after that piece. A piece cut short by the end of
// the file becomes one U+FFFD as well.
class TextDecoder
{
public:
    virtual ~TextDecoder() = default;

    // The decoder of an encoding offered by the reader (see bookencoding.h),
    // made once and kept; null for an encoding it cannot read this way.
    static const TextDecoder *forEncoding(const QByteArray &name);

    QByteArray name() const { return encodingName; }

    // The bytes at the very start of the file that only mark the encoding (a
    // byte order mark of this encoding): they are not text.
    virtual int byteOrderMarkLength(const char *data, qint64 size) const = 0;

    // The longest sequence: decode() never needs more bytes than this
    // beyond the sequence it stands at.
    static constexpr int kLongestSequence = 4;

    // Decodes sequences from `from` on. It stops before `limit`, and before a
    // sequence that might reach past `limit` unless `limit` is the end of the
    // file (`atEnd`). Appends the UTF-16 units to `units` and, for each unit,
    // the byte position right after its sequence to `ends` (books are below
    // 2 GiB). Returns where it
    // stopped: the start of the first sequence not decoded.
    virtual qint64 decode(const char *data, qint64 from, qint64 limit, bool atEnd, QString &units,
                          UnitEnds &ends) const = 0;

protected:
    explicit TextDecoder(QByteArray name) : encodingName(std::move(name)) {}

private:
    QByteArray encodingName;
};

// The length of the well-formed UTF-8 character at `p`, of which `available`
// bytes can be looked at: 0 when no well-formed character starts there, -1
// when the bytes run out before that can be told.
int utf8SequenceLength(const uchar *p, qint64 available);

#endif
