#ifndef QUILLMERE_TESTS_ENCODINGFIXTURES_H
#define QUILLMERE_TESTS_ENCODINGFIXTURES_H

// The books in other encodings than UTF-8 that the tests read: prose of
// each script cut into lines around the 85-unit cut, with chapters, in a
// legacy encoding or in UTF-8 with damage.

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

// A book's text and its bytes, with the byte after each unit's character.
struct Fixture {
    QString text;
    QByteArray bytes;
    std::vector<qint64> byteEnd;

    void add(const QString &units, const QByteArray &encoded)
    {
        text += units;
        bytes += encoded;
        for (int i = 0; i < units.size(); ++i)
            byteEnd.push_back(bytes.size());
    }
};

inline const QString kWestern = QStringLiteral(
    "Un jour, il \u00e9tait \u00e0 Digne; l'\u00e9v\u00eaque dit: \u00ab \u00c7a suffit \u00bb, et il sourit. "
    "Das Gl\u00f6ckchen hat gel\u00e4utet, gewi\u00df. \u00dcber die Br\u00fccke gehen wir fr\u00f6hlich. ");
inline const QString kLatin9 = QStringLiteral(
    "Le c\u0153ur de l'\u0153uvre co\u00fbte 20 \u20ac \u00e0 Paris; les s\u0153urs mangent des \u0153ufs. "
    "\u00c7a co\u00fbte cher, l'\u00e9t\u00e9 dernier d\u00e9j\u00e0. O\u00f9 est l'h\u00f4tel? ");
inline const QString kSimplified = QStringLiteral(
    "\u4ed6\u7ad9\u5728\u5c71\u9876\u4e0a\uff0c\u671b\u7740\u8fdc\u65b9\u7684\u57ce\u5e02\uff0c\u5fc3\u4e2d\u5145"
    "\u6ee1\u4e86\u5e0c\u671b\u3002\u8fd9\u662f\u4e00\u4e2a\u5173\u4e8e\u52c7\u6c14\u548c\u53cb\u8c0a\u7684\u6545"
    "\u4e8b\u3002");
inline const QString kTraditional = QStringLiteral(
    "\u4ed6\u7ad9\u5728\u5c71\u9802\u4e0a\uff0c\u671b\u8457\u9060\u65b9\u7684\u57ce\u5e02\uff0c\u5fc3\u4e2d\u5145"
    "\u6eff\u4e86\u5e0c\u671b\u3002\u9019\u662f\u4e00\u500b\u95dc\u65bc\u52c7\u6c23\u548c\u53cb\u8abc\u7684\u6545"
    "\u4e8b\u3002");
inline const QString kJapanese = QStringLiteral(
    "\u543e\u8f29\u306f\u732b\u3067\u3042\u308b\u3002\u540d\u524d\u306f\u307e\u3060\u7121\u3044\u3002\u3069\u3053"
    "\u3067\u751f\u308c\u305f\u304b\u3068\u3093\u3068\u898b\u5f53\u304c\u3064\u304b\u306c\u3002\u30cb\u30e3\u30fc"
    "\u30cb\u30e3\u30fc\u6ce3\u3044\u3066\u3044\u305f\u4e8b\u3060\u3051\u306f\u8a18\u61b6\u3057\u3066\u3044\u308b"
    "\u3002");
inline const QString kCyrillic = QStringLiteral(
    "\u0412\u0441\u0435 \u0441\u0447\u0430\u0441\u0442\u043b\u0438\u0432\u044b\u0435 \u0441\u0435\u043c\u044c\u0438 "
    "\u043f\u043e\u0445\u043e\u0436\u0438 \u0434\u0440\u0443\u0433 \u043d\u0430 \u0434\u0440\u0443\u0433\u0430, "
    "\u043a\u0430\u0436\u0434\u0430\u044f \u043d\u0435\u0441\u0447\u0430\u0441\u0442\u043b\u0438\u0432\u0430\u044f "
    "\u0441\u0435\u043c\u044c\u044f \u043d\u0435\u0441\u0447\u0430\u0441\u0442\u043b\u0438\u0432\u0430 "
    "\u043f\u043e-\u0441\u0432\u043e\u0435\u043c\u0443. ");

// Lines around the 85-unit cut and far past it, some with CRLF, an empty
// one now and then, and a chapter title every 45 lines.
inline const int kLineLengths[] = {12, 40, 84, 85, 86, 130, 200, 0, 60, 170, 33, 171, 255, 7};

// Damage of UTF-8 and what the rule makes of it: one U+FFFD per byte that
// begins no well-formed character.
struct Damage {
    QByteArray bytes;
    int replacements;
};
inline const Damage kDamage[] = {{"\xFF", 1}, {"\xC3", 1}, {"\xE2\x82", 2}, {"\xED\xA0\x80", 3}, {"\xC0\xAF", 2},
                          {"\xF8\x88\x80\x80\x80", 5}};

// The characters of `sample` over and over, cut into lines; in `encoding`,
// or in UTF-8 with damage every 17 lines when `encoding` is null.
Fixture makeBook(const QString &sample, const char *encoding, int lines = 420);

// One book per encoding the tests page: its name, the encoding detection
// must find, and the sample its text is made of ("UTF-8" for the damaged
// UTF-8 book).
struct EncodingCase {
    const char *name;
    QByteArray encoding;
    QString sample;
};
QList<EncodingCase> encodingCases();

#endif
