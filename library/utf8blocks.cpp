#include "library/utf8blocks.h"

#include "library/pagegeometry.h"

#include <algorithm>
#include <cstring>

namespace {

quint64 bitsBelow(int bit)
{
    return bit >= 64 ? ~quint64(0) : (quint64(1) << bit) - 1;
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

} // namespace

Utf8Blocks::Utf8Blocks(const uchar *data, qint64 size, qint64 firstByte, BlockClassifier classify)
    : data(data), size(size), firstByte(firstByte), classify(classify), lineStart(firstByte),
      // A byte order mark is one lead byte and two continuation bytes.
      extraAtLineStart(firstByte > 0 ? 2 : 0)
{
}

bool Utf8Blocks::goThrough(qint64 end)
{
    end = std::min(end, size);
    BlockMasks masks;
    while (wellFormed && done < end) {
        if (done + 64 + kBlockMaskOverread <= size) {
            classify(data + done, masks);
        } else {
            uchar padded[64 + kBlockMaskOverread] = {};
            std::memcpy(padded, data + done, size_t(std::min<qint64>(size - done, sizeof padded)));
            classify(padded, masks);
        }
        take(done, masks);
        done += 64;
    }
    if (done >= size && expectedCarry != 0)
        wellFormed = false;
    return wellFormed;
}

void Utf8Blocks::take(qint64 base, const BlockMasks &m)
{
    Kept &k = kept[slot(base >> 6)];
    if ((m.nonAscii | expectedCarry) == 0) {
        // ASCII, the most common block: bytes are units. Selects instead of
        // branches, as about half the blocks of a book hold a newline.
        const quint64 newline = m.newline;
        const bool hasNewline = newline != 0;
        const int first = __builtin_ctzll(newline | (quint64(1) << 63));
        const qint64 units = base + first - lineStart - (extraBytes - extraAtLineStart);
        k.newline = newline;
        k.nonAscii = 0;
        k.longLineEnds = quint64(hasNewline & (units >= kMaxLineLength)) << first;
        const qint64 afterLast = base + 64 - __builtin_clzll(newline | 1);
        lineStart = hasNewline ? afterLast : lineStart;
        extraAtLineStart = hasNewline ? extraBytes : extraAtLineStart;
        if (m.chapterLike)
            keepChapterWords(base, m.chapterLike);
        return;
    }

    // Each lead byte owes its continuation bytes, and nothing else may be one.
    const quint64 expected = (m.lead2 << 1) | (m.lead3 << 1) | (m.lead3 << 2) | (m.lead4 << 1) | (m.lead4 << 2)
                             | (m.lead4 << 3) | expectedCarry;
    if (m.invalid || expected != m.continuation || !specialSequencesAllowed(base, m.lead3 | m.lead4)) {
        wellFormed = false;
        return;
    }
    expectedCarry = (m.lead2 >> 63) | (m.lead3 >> 63) | (m.lead3 >> 62) | (m.lead4 >> 63) | (m.lead4 >> 62)
                    | (m.lead4 >> 61);

    // A line is longer than one read when more than 84 units stand before its
    // newline; units are bytes less continuation bytes plus one for each
    // four-byte character (a surrogate pair). Lines ending within a block are
    // shorter than 64 bytes, so only the block's first newline can end a long one.
    const auto extraBefore = [&](int bit) {
        return extraBytes + bitCount(m.continuation & bitsBelow(bit)) - bitCount(m.lead4 & bitsBelow(bit));
    };
    k.newline = m.newline;
    k.nonAscii = m.nonAscii;
    k.longLineEnds = 0;
    if (m.newline) {
        const int first = __builtin_ctzll(m.newline);
        const qint64 bytes = base + first - lineStart;
        if (bytes >= kMaxLineLength && bytes - (extraBefore(first) - extraAtLineStart) >= kMaxLineLength)
            k.longLineEnds = quint64(1) << first;
        const int last = 63 - __builtin_clzll(m.newline);
        lineStart = base + last + 1;
        extraAtLineStart = extraBefore(last + 1);
    }
    extraBytes += bitCount(m.continuation) - bitCount(m.lead4);

    keepChapterWords(base, m.chapterLike);
}

void Utf8Blocks::keepChapterWords(qint64 base, quint64 chapterLike)
{
    for (; chapterLike; chapterLike &= chapterLike - 1) {
        const qint64 at = base + __builtin_ctzll(chapterLike);
        if (at + 7 <= size && spellsChapter(data + at))
            words.push_back(at);
    }
}

// The lead bytes whose next bytes are limited: no overlong forms (E0, F0),
// no surrogates (ED), nothing past U+10FFFF (F4), no U+FFFE or U+FFFF and no
// byte order mark after the start (EF).
bool Utf8Blocks::specialSequencesAllowed(qint64 base, quint64 leads) const
{
    for (; leads; leads &= leads - 1) {
        const qint64 at = base + __builtin_ctzll(leads);
        const uchar lead = data[at];
        const uchar next = at + 1 < size ? data[at + 1] : 0;
        const uchar after = at + 2 < size ? data[at + 2] : 0;
        switch (lead) {
        case 0xE0:
            if (next < 0xA0)
                return false;
            break;
        case 0xED:
            if (next >= 0xA0)
                return false;
            break;
        case 0xEF:
            if (next == 0xBF && (after == 0xBE || after == 0xBF))
                return false;
            if (next == 0xBB && after == 0xBF && at > 0)
                return false;
            break;
        case 0xF0:
            if (next < 0x90)
                return false;
            break;
        case 0xF4:
            if (next >= 0x90)
                return false;
            break;
        default:
            break;
        }
    }
    return true;
}

void Utf8Blocks::dropChapterWordsBefore(qint64 position)
{
    while (wordsFrom < words.size() && words[wordsFrom] < position)
        ++wordsFrom;
    if (wordsFrom > 4096 && wordsFrom * 2 > words.size()) {
        words.erase(words.begin(), words.begin() + std::ptrdiff_t(wordsFrom));
        wordsFrom = 0;
    }
}
