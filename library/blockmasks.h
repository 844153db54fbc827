#ifndef QUILLMERE_BLOCKMASKS_H
#define QUILLMERE_BLOCKMASKS_H

#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

#include <vector>

// What the bytes of one 64-byte block of a book are, bit i for byte i.
struct BlockMasks {
    quint64 newline = 0;      // "\n"
    quint64 nonAscii = 0;     // 0x80 and above
    quint64 chapterLike = 0;  // "c" or "C" here and "r" or "R" six bytes on
    // Filled only when nonAscii is not 0 (else 0):
    quint64 continuation = 0; // 0x80..0xBF
    quint64 lead2 = 0;        // 0xC2..0xDF, first of two bytes
    quint64 lead3 = 0;        // 0xE0..0xEF, first of three
    quint64 lead4 = 0;        // 0xF0..0xF4, first of four
    quint64 invalid = 0;      // 0xC0, 0xC1, 0xF5..0xFF: never in UTF-8
    quint64 limitedLead = 0;  // 0xE0, 0xED, 0xEF, 0xF0, 0xF4: the next bytes are limited

    bool operator==(const BlockMasks &other) const;
};

// Set bits: with the processor's instruction where the caller is built for
// it (a build without it would call a library function for each count), else
// by arithmetic.
template <bool withInstruction>
__attribute__((always_inline)) inline int countBits(quint64 bits)
{
    if (withInstruction)
        return __builtin_popcountll(bits);
    bits -= (bits >> 1) & 0x5555555555555555ULL;
    bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return int((bits * 0x0101010101010101ULL) >> 56);
}

inline int bitCount(quint64 bits)
{
#ifdef __POPCNT__
    return countBits<true>(bits);
#else
    return countBits<false>(bits);
#endif
}

// Bytes a classifier may read past the 64 of its block.
constexpr int kBlockMaskOverread = 6;

// Fills `masks` for the 64 bytes at `block`; 64 + kBlockMaskOverread bytes
// must be readable there.
using BlockClassifier = void (*)(const uchar *block, BlockMasks &masks);

// The classifiers, by name: the byte-by-byte one first, then the one written
// with the compiler's vector extensions, which every processor runs.
QList<QPair<QString, BlockClassifier>> blockClassifiers();

// What is kept of a block once gone through: its newlines and bytes of 0x80
// and above, the newlines that end a line readLine(85) cuts (more than 84
// UTF-16 units since the newline before), and how many newlines came before
// it (counted from the start, modulo 2^32).
struct BlockRecord {
    quint64 newline = 0;
    quint64 nonAscii = 0;
    quint64 longLineEnds = 0;
    quint32 newlinesBefore = 0;
};

// Blocks kept by those who go through a book, by block number modulo this.
constexpr qint64 kBlockRecordsKept = 1024;

// Where the going through a book stands after a block.
struct BlockTally {
    qint64 extraBytes = 0;     // bytes less UTF-16 units so far
    qint64 lineStartUnits = 0; // UTF-16 units before the byte after the last newline
    quint32 newlines = 0;
    quint64 owedContinuations = 0; // continuation bytes owed to the next block
};

// Goes through the blocks of a book of `size` bytes from `base` (a multiple
// of 64) up to `end`, checking that they are UTF-8 as the fast index needs
// it (well-formed, no surrogates, no U+FFFE or U+FFFF, no byte order mark
// after the start): records each in `records` at its number modulo
// kBlockRecordsKept, tallies its lines and appends where the seven bytes
// spell "chapter" in any letter case. Returns `end`, or the first block that
// is not such UTF-8.
using BlockRunner = qint64 (*)(const uchar *data, qint64 size, qint64 base, qint64 end, BlockTally &tally,
                               BlockRecord *records, std::vector<qint64> &chapterWords);

// The runner the indexer uses: the vector one.
BlockRunner blockRunner();

// The runners, by name, the byte-by-byte one first, then the vector one.
QList<QPair<QString, BlockRunner>> blockRunners();

#endif
