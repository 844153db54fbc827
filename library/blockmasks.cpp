#include "library/blockmasks.h"

#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && defined(__SSE2__)
#define QUILLMERE_X86_VECTORS 1
#include <immintrin.h>
#endif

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

bool spellsChapter(const uchar *at)
{
    static const char word[] = "chapter";
    for (int k = 0; k < 7; ++k) {
        if ((at[k] | 0x20) != uchar(word[k]))
            return false;
    }
    return true;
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

#ifdef QUILLMERE_X86_VECTORS

quint64 bitsOf(__m128i flags)
{
    return quint64(unsigned(_mm_movemask_epi8(flags)));
}

__m128i atLeast(__m128i v, uchar bound)
{
    const __m128i b = _mm_set1_epi8(char(bound));
    return _mm_cmpeq_epi8(_mm_max_epu8(v, b), v);
}

void classifySse2(const uchar *block, BlockMasks &masks)
{
    masks = BlockMasks();
    const __m128i lower = _mm_set1_epi8(0x20);
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * k));
        const __m128i ahead = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * k + 6));
        const int shift = 16 * k;
        masks.newline |= bitsOf(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))) << shift;
        masks.nonAscii |= bitsOf(v) << shift;
        const __m128i c = _mm_cmpeq_epi8(_mm_or_si128(v, lower), _mm_set1_epi8('c'));
        const __m128i r = _mm_cmpeq_epi8(_mm_or_si128(ahead, lower), _mm_set1_epi8('r'));
        masks.chapterLike |= bitsOf(_mm_and_si128(c, r)) << shift;
    }
    if (!masks.nonAscii)
        return;
    quint64 ge[5] = {};
    static const uchar bounds[5] = {0xC0, 0xC2, 0xE0, 0xF0, 0xF5};
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * k));
        for (int b = 0; b < 5; ++b)
            ge[b] |= bitsOf(atLeast(v, bounds[b])) << (16 * k);
        const __m128i limited = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xE0))), _mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xED)))),
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xEF))),
                                      _mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xF0)))),
                         _mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xF4)))));
        masks.limitedLead |= bitsOf(limited) << (16 * k);
    }
    setUtf8Classes(masks, ge[0], ge[1], ge[2], ge[3], ge[4]);
}

__attribute__((flatten)) qint64 runSse2(const uchar *data, qint64 size, qint64 base, qint64 end,
                                        BlockTally &sharedTally, BlockRecord *records, std::vector<qint64> &words)
{
    return runBlocks<false, classifySse2>(data, size, base, end, sharedTally, records, words);
}

__attribute__((target("avx2"))) quint64 bitsOf256(__m256i flags)
{
    return quint64(unsigned(_mm256_movemask_epi8(flags)));
}

__attribute__((target("avx2"))) quint64 bitsOf256(__m256i low, __m256i high)
{
    return bitsOf256(low) | bitsOf256(high) << 32;
}

__attribute__((target("avx2"))) __m256i atLeast256(__m256i v, uchar bound)
{
    const __m256i b = _mm256_set1_epi8(char(bound));
    return _mm256_cmpeq_epi8(_mm256_max_epu8(v, b), v);
}

__attribute__((target("avx2"))) __m256i anyOf256(__m256i v, uchar a, uchar b, uchar c, uchar d, uchar e)
{
    const auto is = [v](uchar byte) __attribute__((target("avx2"))) {
        return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(char(byte)));
    };
    return _mm256_or_si256(_mm256_or_si256(is(a), is(b)), _mm256_or_si256(_mm256_or_si256(is(c), is(d)), is(e)));
}

__attribute__((target("avx2"))) void classifyAvx2(const uchar *block, BlockMasks &masks)
{
    const __m256i lower = _mm256_set1_epi8(0x20);
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(block));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(block + 32));
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(block + 6));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(block + 38));
    const __m256i newline = _mm256_set1_epi8('\n');
    masks.newline = bitsOf256(_mm256_cmpeq_epi8(v0, newline), _mm256_cmpeq_epi8(v1, newline));
    masks.nonAscii = bitsOf256(v0, v1);
    const __m256i c = _mm256_set1_epi8('c');
    const __m256i r = _mm256_set1_epi8('r');
    masks.chapterLike = bitsOf256(_mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(v0, lower), c),
                                                   _mm256_cmpeq_epi8(_mm256_or_si256(a0, lower), r)),
                                  _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(v1, lower), c),
                                                   _mm256_cmpeq_epi8(_mm256_or_si256(a1, lower), r)));
    if (!masks.nonAscii) {
        masks.continuation = masks.lead2 = masks.lead3 = masks.lead4 = masks.invalid = masks.limitedLead = 0;
        return;
    }
    const auto atLeastBoth = [&](uchar bound) __attribute__((target("avx2"))) {
        return bitsOf256(atLeast256(v0, bound), atLeast256(v1, bound));
    };
    setUtf8Classes(masks, atLeastBoth(0xC0), atLeastBoth(0xC2), atLeastBoth(0xE0), atLeastBoth(0xF0),
                   atLeastBoth(0xF5));
    masks.limitedLead = bitsOf256(anyOf256(v0, 0xE0, 0xED, 0xEF, 0xF0, 0xF4), anyOf256(v1, 0xE0, 0xED, 0xEF, 0xF0, 0xF4));
}

__attribute__((target("avx2,popcnt"), flatten)) qint64 runAvx2(const uchar *data, qint64 size, qint64 base, qint64 end,
                                                                BlockTally &sharedTally, BlockRecord *records,
                                                                std::vector<qint64> &words)
{
    return runBlocks<true, classifyAvx2>(data, size, base, end, sharedTally, records, words);
}

__attribute__((target("avx512bw"))) void classifyAvx512(const uchar *block, BlockMasks &masks)
{
    const __m512i v = _mm512_loadu_si512(block);
    const __m512i ahead = _mm512_loadu_si512(block + 6);
    const __m512i lower = _mm512_set1_epi8(0x20);
    masks.newline = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n'));
    masks.nonAscii = _mm512_movepi8_mask(v);
    masks.chapterLike = _mm512_mask_cmpeq_epi8_mask(
        _mm512_cmpeq_epi8_mask(_mm512_or_si512(v, lower), _mm512_set1_epi8('c')),
        _mm512_or_si512(ahead, lower), _mm512_set1_epi8('r'));
    if (!masks.nonAscii) {
        masks.continuation = masks.lead2 = masks.lead3 = masks.lead4 = masks.invalid = masks.limitedLead = 0;
        return;
    }
    const auto atLeast = [v](uchar bound) __attribute__((target("avx512bw"))) {
        return quint64(_mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(char(bound))));
    };
    const auto is = [v](uchar byte) __attribute__((target("avx512bw"))) {
        return quint64(_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(char(byte))));
    };
    setUtf8Classes(masks, atLeast(0xC0), atLeast(0xC2), atLeast(0xE0), atLeast(0xF0), atLeast(0xF5));
    masks.limitedLead = is(0xE0) | is(0xED) | is(0xEF) | is(0xF0) | is(0xF4);
}

__attribute__((target("avx512bw,popcnt"), flatten)) qint64 runAvx512(const uchar *data, qint64 size, qint64 base,
                                                                      qint64 end, BlockTally &sharedTally,
                                                                      BlockRecord *records,
                                                                      std::vector<qint64> &words)
{
    return runBlocks<true, classifyAvx512>(data, size, base, end, sharedTally, records, words);
}

#endif

} // namespace

QList<QPair<QString, BlockClassifier>> blockClassifiers()
{
    QList<QPair<QString, BlockClassifier>> all;
    all.append({QStringLiteral("bytewise"), classifyBytewise});
#ifdef QUILLMERE_X86_VECTORS
    all.append({QStringLiteral("sse2"), classifySse2});
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        all.append({QStringLiteral("avx2"), classifyAvx2});
    if (__builtin_cpu_supports("avx512bw"))
        all.append({QStringLiteral("avx512bw"), classifyAvx512});
#endif
    return all;
}

QList<QPair<QString, BlockRunner>> blockRunners()
{
    QList<QPair<QString, BlockRunner>> all;
    all.append({QStringLiteral("bytewise"), runBytewise});
#ifdef QUILLMERE_X86_VECTORS
    all.append({QStringLiteral("sse2"), runSse2});
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"))
        all.append({QStringLiteral("avx2"), runAvx2});
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("popcnt"))
        all.append({QStringLiteral("avx512bw"), runAvx512});
#endif
    return all;
}

BlockRunner blockRunner()
{
    static const BlockRunner fastest = blockRunners().constLast().second;
    return fastest;
}
