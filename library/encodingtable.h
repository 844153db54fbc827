#ifndef QUILLMERE_ENCODINGTABLE_H
#define QUILLMERE_ENCODINGTABLE_H

#include <QByteArray>
#include <QList>
#include <QString>

// The encodings the reader knows, with how their bytes are cut into
// sequences: the table the decoding (textdecoder.h) and the detection and
// choice of a book's encoding (bookencoding.h) share.

// How the bytes of an encoding are cut into sequences (textdecoder.h).
enum class EncodingFamily {
    Unknown,
    SingleByte,
    Utf8,
    Utf16LE,
    Utf16BE,
    Utf32LE,
    Utf32BE,
    ShiftJis,
    EucJp,
    Gb18030,
    Big5,
    EucKr,
};

// An encoding the reader offers, under the script it is for ("Western",
// "Cyrillic", "Japanese"...). `name` is the toolkit's name of its codec.
struct BookEncoding {
    QByteArray name;
    QString script;
    EncodingFamily family;
};

// Every encoding of the table, whether the toolkit can read it or not,
// grouped by script, Unicode first.
const QList<BookEncoding> &knownEncodings();

// The family of the encoding of that name (letter case ignored), Unknown
// for a name outside the table.
EncodingFamily encodingFamily(const QByteArray &name);

#endif
