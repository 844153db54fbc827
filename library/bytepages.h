#ifndef QUILLMERE_BYTEPAGES_H
#define QUILLMERE_BYTEPAGES_H

#include "library/bookindex.h"

#include <QByteArray>

class TextDecoder;

// Paging straight from a book's bytes, for the encodings whose units the
// bytes tell without decoding them: the same pages and chapters as the
// paging through the decoding (bookpages.h), found in one pass.

// Whether every byte decodes to one unit, ASCII to itself and every other
// byte to a character outside ASCII, as in the single-byte encodings the
// reader offers: then unit i is byte i, and line ends and the chapter word
// are found in the bytes themselves.
bool readsBytesAsUnits(const TextDecoder &decoder);

// The pages of a book in such an encoding.
BookIndex pageSingleByteBytes(const QByteArray &bytes, const IndexProgress &progress = {});

// The pages of a book read as UTF-8, well-formed or not: an ASCII byte is a
// unit, a well-formed sequence of two or three bytes one, of four bytes two
// (the halves of a surrogate pair, both complete at its end), and every byte
// that begins no well-formed character one U+FFFD.
BookIndex pageUtf8Bytes(const QByteArray &bytes, const IndexProgress &progress = {});

#endif
