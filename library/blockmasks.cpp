#include "library/blockmasks.h"

#include "library/chapterword.h"
#include "library/vectorlanes.h"

#include <cstring>


bool BlockMasks::operator==(const BlockMasks &other) const
{
    return newline == other.newline && nonAscii == other.nonAscii && chapterLike == other.chapterLike
           && continuation == other.continuation && lead2 == other.lead2 && lead3 == other.lead3
           && lead4 == other.lead4 && invalid == other.invalid && limitedLead == other.limitedLead;
}

namespace {

// The UTF-8 classes from where the bytes are at least 0xC0, 0xC2, 0xE0, 0xF0
// and 0xF5.
__attribute__((always_inline)) inline void setUtf8Classes(BlockMasks &masks, quint64 atLeastC0, quint64 atLeastC2,
                                                          quint64 atLeastE0, quint64 atLeastF0, quint64 atLeastF5)
{
    masks.continuation = masks.nonAscii & ~atLeastC0;
    masks.lead2 = atLeastC2 & ~atLeastE0;
    masks.lead3 = atLeastE0 & ~atLeastF0;
    masks.lead4 = atLeastF0 & ~atLeastF5;
    masks.invalid = (atLeastC0 & ~atLeastC2) | atLeastF5;
}

void classifyBytewise(const uchar *block, BlockMasks &masks)
{
    masks = BlockMasks();
    quint64 atLeast[5] = {};
    static const uchar bounds[5] = {0xC0, 0xC2, 0xE0, 0xF0, 0xF5};
    for (int i = 0; i < 64; ++i) {
        const uchar c = block[i];
        const quint64 bit = quint64(1) << i;
        if (c == '\n')
            masks.newline |= bit;
        if ((c | 0x20) == 'c' && (block[i + 6] | 0x20) == 'r')
            masks.chapterLike |= bit;
        if (c >= 0x80) {
            masks.nonAscii |= bit;
            for (int k = 0; k < 5; ++k) {
                if (c >= bounds[k])
                    atLeast[k] |= bit;
            }
            if (c == 0xE0 || c == 0xED || c == 0xEF || c == 0xF0 || c == 0xF4)
                masks.limitedLead |= bit;
        }
    }
    if (masks.nonAscii)
        setUtf8Classes(masks, atLeast[0], atLeast[1], atLeast[2], atLeast[3], atLeast[4]);
}

// The seven bytes at `at` spell the word, whatever stands beside them: the
// chapter rule on those seven alone.
bool spellsChapter(const uchar *at)
{
    return chapterWordAt(at, kChapterWordLength, 0);
}

// The lead bytes whose next bytes are limited: no overlong forms (E0, F0),
// no surrogates (ED), nothing past U+10FFFF (F4), no U+FFFE or U+FFFF and no
// byte order mark after the start (EF).
bool limitedSequencesAllowed(const uchar *data, qint64 size, qint64 base, quint64 leads)
{
    for (; leads; leads &= leads - 1) {
        const qint64 at = base + __builtin_ctzll(leads);
        const uchar next = at + 1 < size ? data[at + 1] : 0;
        const uchar after = at + 2 < size ? data[at + 2] : 0;
        switch (data[at]) {
        case 0xE0:
            if (next < 0xA0)
                return false;
            break;
        case 0xED:
            if (next >= 0xA0)
                return false;
            break;
        case 0xEF:
            if ((next == 0xBF && (after == 0xBE || after == 0xBF)) || (next == 0xBB && after == 0xBF && at > 0))
                return false;
            break;
        case 0xF0:
            if (next < 0x90)
                return false;
            break;
        default: // 0xF4
            if (next >= 0x90)
                return false;
            break;
        }
    }
    return true;
}

// One block gone through, all ASCII or not; false when it is not
// well-formed UTF-8.
template <bool countInstruction, bool ascii>
__attribute__((always_inline)) inline bool takeBlockOf(const uchar *data, qint64 size, qint64 base,
                                                       const BlockMasks &m, BlockTally &tally, BlockRecord *records,
                                                       std::vector<qint64> &words)
{
    if (!ascii) {
        // Each lead byte owes its continuation bytes, and nothing else may be one.
        const quint64 expected = (m.lead2 << 1) | (m.lead3 << 1) | (m.lead3 << 2) | (m.lead4 << 1)
                                 | (m.lead4 << 2) | (m.lead4 << 3) | tally.owedContinuations;
        if (m.invalid || expected != m.continuation
            || (m.limitedLead && !limitedSequencesAllowed(data, size, base, m.limitedLead)))
            return false;
        tally.owedContinuations = (m.lead2 >> 63) | (m.lead3 >> 63) | (m.lead3 >> 62) | (m.lead4 >> 63)
                                  | (m.lead4 >> 62) | (m.lead4 >> 61);
    }

    // A line is cut by readLine(85) when 85 units or more stand before its
    // newline; units are bytes less continuation bytes plus one for each
    // four-byte character (a surrogate pair). Lines ending within a block are
    // shorter than 64 bytes, so only its first newline can end a long one.
    // Selects instead of branches: about half the blocks of a book hold a
    // newline.
    const qint64 extra = tally.extraBytes;
    const auto extraBefore = [&](int bit) {
        if (ascii)
            return extra;
        const quint64 below = bit >= 64 ? ~quint64(0) : (quint64(1) << bit) - 1;
        return extra + countBits<countInstruction>(m.continuation & below)
               - countBits<countInstruction>(m.lead4 & below);
    };
    const quint64 newline = m.newline;
    const bool hasNewline = newline != 0;
    const int first = __builtin_ctzll(newline | (quint64(1) << 63));
    const int afterLast = 64 - __builtin_clzll(newline | 1);
    const qint64 units = base + first - extraBefore(first) - tally.lineStartUnits;
    BlockRecord &record = records[(base >> 6) & (kBlockRecordsKept - 1)];
    record.newline = newline;
    record.nonAscii = m.nonAscii;
    record.newlinesBefore = tally.newlines;
    record.longLineEnds = quint64(hasNewline & (units >= 85)) << first;
    tally.lineStartUnits = hasNewline ? base + afterLast - extraBefore(afterLast) : tally.lineStartUnits;
    tally.newlines += quint32(countBits<countInstruction>(newline));
    if (!ascii)
        tally.extraBytes += countBits<countInstruction>(m.continuation) - countBits<countInstruction>(m.lead4);

    for (quint64 like = m.chapterLike; like; like &= like - 1) {
        const qint64 at = base + __builtin_ctzll(like);
        if (at + 7 <= size && spellsChapter(data + at))
            words.push_back(at);
    }
    return true;
}

template <bool countInstruction>
__attribute__((always_inline)) inline bool takeBlock(const uchar *data, qint64 size, qint64 base,
                                                     const BlockMasks &m, BlockTally &tally, BlockRecord *records,
                                                     std::vector<qint64> &words)
{
    if ((m.nonAscii | tally.owedContinuations) == 0)
        return takeBlockOf<countInstruction, true>(data, size, base, m, tally, records, words);
    return takeBlockOf<countInstruction, false>(data, size, base, m, tally, records, words);
}

// The blocks near the end of the book, copied with zeros after it so that
// the classifier may read on.
template <bool countInstruction>
qint64 runTail(BlockClassifier classify, const uchar *data, qint64 size, qint64 base, qint64 end,
               BlockTally &tally, BlockRecord *records, std::vector<qint64> &words)
{
    BlockMasks masks;
    for (; base < end; base += 64) {
        uchar padded[64 + kBlockMaskOverread] = {};
        std::memcpy(padded, data + base, size_t(std::min<qint64>(size - base, sizeof padded)));
        classify(padded, masks);
        if (!takeBlock<countInstruction>(data, size, base, masks, tally, records, words))
            break;
    }
    return base;
}

// Where blocks may be read whole, with the classifier's bytes past them.
qint64 wholeBlocksEnd(qint64 size, qint64 end)
{
    return std::max<qint64>(0, std::min(end, size - 64 - kBlockMaskOverread + 1));
}

// Goes through whole blocks with `classify`, then through the last ones
// (copied with zeros after the book) the same way. The runners below are
// built for their processors and flattened, so that their classifier and
// this loop are compiled into one function with the processor's
// instructions.
template <bool countInstruction, BlockClassifier classify>
inline qint64 runBlocks(const uchar *data, qint64 size, qint64 base, qint64 end, BlockTally &sharedTally,
                        BlockRecord *records, std::vector<qint64> &words)
{
    // A copy whose address is never taken stays in registers through the loop.
    BlockTally tally = sharedTally;
    BlockMasks masks;
    for (const qint64 whole = wholeBlocksEnd(size, end); base < whole; base += 64) {
        classify(data + base, masks);
        if (!takeBlock<countInstruction>(data, size, base, masks, tally, records, words))
            break;
    }
    sharedTally = tally;
    if (base >= wholeBlocksEnd(size, end))
        base = runTail<countInstruction>(classify, data, size, base, end, sharedTally, records, words);
    return base;
}

qint64 runBytewise(const uchar *data, qint64 size, qint64 base, qint64 end, BlockTally &tally,
                   BlockRecord *records, std::vector<qint64> &words)
{
    return runBlocks<false, classifyBytewise>(data, size, base, end, tally, records, words);
}

// The same with the compiler's vector extensions, 16 bytes at a time.
using Bytes = VectorLanes<uchar>;
using Bytes16 = Bytes::Vector;

// Bit i for lane i of a comparison's lanes (all ones or zero): the low bit
// of each of eight lanes gathered into the top byte of a product.
template <class Flags>
__attribute__((always_inline)) inline quint64 bitsOf(Flags flags)
{
    const Bytes16 low = Bytes::of(flags) & Bytes::splat(1);
    quint64 half[2];
    std::memcpy(half, &low, sizeof half);
    constexpr quint64 gather = 0x0102040810204080ULL;
    return ((half[0] * gather) >> 56) | (((half[1] * gather) >> 56) << 8);
}

__attribute__((always_inline)) inline void classifyVector(const uchar *block, BlockMasks &masks)
{
    masks = BlockMasks();
    Bytes16 v[4];
    for (int k = 0; k < 4; ++k) {
        v[k] = Bytes::load(block + 16 * k);
        const Bytes16 ahead = Bytes::load(block + 16 * k + 6);
        const int shift = 16 * k;
        masks.newline |= bitsOf(v[k] == Bytes::splat('\n')) << shift;
        masks.nonAscii |= bitsOf(v[k] >= Bytes::splat(0x80)) << shift;
        masks.chapterLike |= bitsOf(((v[k] | Bytes::splat(0x20)) == Bytes::splat('c'))
                                    & ((ahead | Bytes::splat(0x20)) == Bytes::splat('r')))
                             << shift;
    }
    if (!masks.nonAscii)
        return;
    quint64 ge[5] = {};
    static const uchar bounds[5] = {0xC0, 0xC2, 0xE0, 0xF0, 0xF5};
    for (int k = 0; k < 4; ++k) {
        for (int b = 0; b < 5; ++b)
            ge[b] |= bitsOf(v[k] >= Bytes::splat(bounds[b])) << (16 * k);
        const Bytes16 x = v[k];
        masks.limitedLead |= bitsOf((x == Bytes::splat(0xE0)) | (x == Bytes::splat(0xED)) | (x == Bytes::splat(0xEF))
                                    | (x == Bytes::splat(0xF0)) | (x == Bytes::splat(0xF4)))
                             << (16 * k);
    }
    setUtf8Classes(masks, ge[0], ge[1], ge[2], ge[3], ge[4]);
}

void classifyVectorCall(const uchar *block, BlockMasks &masks)
{
    classifyVector(block, masks);
}

#ifdef __POPCNT__
constexpr bool kCountInstruction = true;
#else
constexpr bool kCountInstruction = false;
#endif

__attribute__((flatten)) qint64 runVector(const uchar *data, qint64 size, qint64 base, qint64 end,
                                          BlockTally &sharedTally, BlockRecord *records, std::vector<qint64> &words)
{
    return runBlocks<kCountInstruction, classifyVectorCall>(data, size, base, end, sharedTally, records, words);
}

} // namespace

QList<QPair<QString, BlockClassifier>> blockClassifiers()
{
    return {{QStringLiteral("bytewise"), classifyBytewise}, {QStringLiteral("vector"), classifyVectorCall}};
}

QList<QPair<QString, BlockRunner>> blockRunners()
{
    return {{QStringLiteral("bytewise"), runBytewise}, {QStringLiteral("vector"), runVector}};
}

BlockRunner blockRunner()
{
    return runVector;
}
