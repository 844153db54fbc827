/*
 * Builds the test books unit by unit, so that the text, its bytes and the byte offset after each
 * unit grow in step. Characters are encoded one at a time, since only then is the end of each
 * known. With a null encoding the text is UTF-8 with damaged bytes strewn in.
 */
#include "encodingfixtures.h"

#include "testsupport.h"

Fixture makeBook(const QString &sample, const char *encoding, int lines)
{
    Fixture book;
    int at = 0;
    auto addCharacters = [&](int count) {
        for (int i = 0; i < count; ++i) {
            QString character = sample.at(at % sample.size());
            // A surrogate pair is encoded whole, and both its units get the same end offset.
            if (character.at(0).isHighSurrogate())
                character += sample.at(++at % sample.size());
            ++at;
            book.add(character, encoding ? encodedAs(character, encoding) : character.toUtf8());
        }
    };
    for (int line = 0; line < lines; ++line) {
        if (line % 45 == 44) {
            const QString title = QStringLiteral("Chapter %1").arg(line / 45 + 1);
            book.add(title, title.toLatin1());
        } else {
            addCharacters(kLineLengths[line % std::size(kLineLengths)]);
        }
        if (!encoding && line % 17 == 16) {
            const Damage &damage = kDamage[(line / 17) % std::size(kDamage)];
            book.text += QString(damage.replacements, QChar(0xFFFD));
            // Spreads the damaged bytes over their replacements, before they are appended: at
            // offset 100, two bytes with two replacements end at 101 and 102.
            for (int i = 0; i < damage.replacements; ++i)
                book.byteEnd.push_back(book.bytes.size() + (i + 1) * damage.bytes.size() / damage.replacements);
            book.bytes += damage.bytes;
            // Sound characters follow the damage, so the line end does not touch it.
            addCharacters(3);
        }
        const QString end = line % 3 == 2 ? QStringLiteral("\r\n") : QStringLiteral("\n");
        book.add(end, end.toLatin1());
    }
    return book;
}


QList<EncodingCase> encodingCases()
{
    return {
        {"Windows-1252", "windows-1252", kWestern},
        {"ISO-8859-15", "ISO-8859-15", kLatin9},
        // With a character of four bytes, outside the Basic Multilingual Plane.
        {"GB18030", "GB18030", kSimplified + QString::fromUcs4(U"\U00020000", 1)},
        {"Big5", "Big5", kTraditional},
        {"Shift_JIS", "Shift_JIS", kJapanese},
        {"Windows-1251", "windows-1251", kCyrillic},
        {"malformed UTF-8", "UTF-8", kWestern + kCyrillic},
    };
}
