#ifndef QUILLMERE_BLOCKMASKS_H
#define QUILLMERE_BLOCKMASKS_H

#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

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

    bool operator==(const BlockMasks &other) const;
};

// Set bits in `bits`. Without the processor's own instruction enabled at
// build time the compiler would call a library function for each count.
inline int bitCount(quint64 bits)
{
#ifdef __POPCNT__
    return __builtin_popcountll(bits);
#else
    bits -= (bits >> 1) & 0x5555555555555555ULL;
    bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return int((bits * 0x0101010101010101ULL) >> 56);
#endif
}

// Bytes a classifier may read past the 64 of its block.
constexpr int kBlockMaskOverread = 6;

// Fills `masks` for the 64 bytes at `block`; 64 + kBlockMaskOverread bytes
// must be readable there.
using BlockClassifier = void (*)(const uchar *block, BlockMasks &masks);

// The fastest classifier this processor runs (vector instructions when it
// has them, else byte by byte).
BlockClassifier blockClassifier();

// Every classifier this processor runs, by name, the byte-by-byte one first.
QList<QPair<QString, BlockClassifier>> blockClassifiers();

#endif
