#include "library/blockmasks.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && defined(__SSE2__)
#define QUILLMERE_X86_VECTORS 1
#include <immintrin.h>
#endif

bool BlockMasks::operator==(const BlockMasks &other) const
{
    return newline == other.newline && nonAscii == other.nonAscii && chapterLike == other.chapterLike
           && continuation == other.continuation && lead2 == other.lead2 && lead3 == other.lead3
           && lead4 == other.lead4 && invalid == other.invalid;
}

namespace {

// The UTF-8 classes from where the bytes are at least 0xC0, 0xC2, 0xE0, 0xF0
// and 0xF5.
void setUtf8Classes(BlockMasks &masks, quint64 atLeastC0, quint64 atLeastC2, quint64 atLeastE0,
                    quint64 atLeastF0, quint64 atLeastF5)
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
        }
    }
    if (masks.nonAscii)
        setUtf8Classes(masks, atLeast[0], atLeast[1], atLeast[2], atLeast[3], atLeast[4]);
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
    }
    setUtf8Classes(masks, ge[0], ge[1], ge[2], ge[3], ge[4]);
}

__attribute__((target("avx2"))) quint64 bitsOf256(__m256i flags)
{
    return quint64(unsigned(_mm256_movemask_epi8(flags)));
}

__attribute__((target("avx2"))) quint64 atLeast256(__m256i v0, __m256i v1, uchar bound)
{
    const __m256i b = _mm256_set1_epi8(char(bound));
    return bitsOf256(_mm256_cmpeq_epi8(_mm256_max_epu8(v0, b), v0))
           | bitsOf256(_mm256_cmpeq_epi8(_mm256_max_epu8(v1, b), v1)) << 32;
}

__attribute__((target("avx2"))) void classifyAvx2(const uchar *block, BlockMasks &masks)
{
    masks = BlockMasks();
    const __m256i lower = _mm256_set1_epi8(0x20);
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(block));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(block + 32));
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(block + 6));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(block + 38));
    const __m256i newline = _mm256_set1_epi8('\n');
    masks.newline = bitsOf256(_mm256_cmpeq_epi8(v0, newline)) | bitsOf256(_mm256_cmpeq_epi8(v1, newline)) << 32;
    masks.nonAscii = bitsOf256(v0) | bitsOf256(v1) << 32;
    const __m256i c = _mm256_set1_epi8('c');
    const __m256i r = _mm256_set1_epi8('r');
    const __m256i like0 = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(v0, lower), c),
                                           _mm256_cmpeq_epi8(_mm256_or_si256(a0, lower), r));
    const __m256i like1 = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(v1, lower), c),
                                           _mm256_cmpeq_epi8(_mm256_or_si256(a1, lower), r));
    masks.chapterLike = bitsOf256(like0) | bitsOf256(like1) << 32;
    if (!masks.nonAscii)
        return;
    setUtf8Classes(masks, atLeast256(v0, v1, 0xC0), atLeast256(v0, v1, 0xC2), atLeast256(v0, v1, 0xE0),
                   atLeast256(v0, v1, 0xF0), atLeast256(v0, v1, 0xF5));
}

__attribute__((target("avx512bw"))) void classifyAvx512(const uchar *block, BlockMasks &masks)
{
    masks = BlockMasks();
    const __m512i v = _mm512_loadu_si512(block);
    const __m512i ahead = _mm512_loadu_si512(block + 6);
    const __m512i lower = _mm512_set1_epi8(0x20);
    masks.newline = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n'));
    masks.nonAscii = _mm512_movepi8_mask(v);
    masks.chapterLike = _mm512_mask_cmpeq_epi8_mask(
        _mm512_cmpeq_epi8_mask(_mm512_or_si512(v, lower), _mm512_set1_epi8('c')),
        _mm512_or_si512(ahead, lower), _mm512_set1_epi8('r'));
    if (!masks.nonAscii)
        return;
    setUtf8Classes(masks, _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(char(0xC0))),
                   _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(char(0xC2))),
                   _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(char(0xE0))),
                   _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(char(0xF0))),
                   _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(char(0xF5))));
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

BlockClassifier blockClassifier()
{
    static const BlockClassifier fastest = blockClassifiers().constLast().second;
    return fastest;
}
