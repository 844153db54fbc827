#ifndef QUILLMERE_TWOSIDES_H
#define QUILLMERE_TWOSIDES_H

#include <QString>

#include <cstddef>
#include <cstdint>

// One input of a merge target: the whole text, this computer's copy before
// its first NUL byte, the server's after it.
struct TwoSides {
    QString text;
    QString local;
    QString server;
};

inline TwoSides twoSidesOf(const uint8_t *data, size_t size)
{
    TwoSides sides;
    sides.text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const int cut = int(sides.text.indexOf(QChar(0)));
    sides.local = cut < 0 ? sides.text : sides.text.left(cut);
    sides.server = cut < 0 ? QString() : sides.text.mid(cut + 1);
    return sides;
}

#endif
