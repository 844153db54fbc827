/*
 * Holds the fixed table of encodings and answers two questions from it: the full list with
 * translated script names, for showing, and the decoding family of a given name. The list is built
 * once, on first use, and then shared; the family lookup reads the raw rows, so it needs no
 * translation and does not depend on the list having been built.
 */
#include "library/encodingtable.h"

#include <QCoreApplication>

namespace {
// Plain pointers to string literals, so the table can exist before any translator is installed.
struct Row {
    const char *name;
    const char *script; // the text to translate, in the context "Quillmere"
    EncodingFamily family;
};

using F = EncodingFamily;
// The row order is the order of the list handed out. QT_TRANSLATE_NOOP only marks a text for the
// translation tools and leaves it as it is; its context must stay the same as in the translate
// call below, or the translation is not found.
const Row kRows[] = {
    {"UTF-8", QT_TRANSLATE_NOOP("Quillmere", "Unicode"), F::Utf8},
    {"UTF-16LE", QT_TRANSLATE_NOOP("Quillmere", "Unicode"), F::Utf16LE},
    {"UTF-16BE", QT_TRANSLATE_NOOP("Quillmere", "Unicode"), F::Utf16BE},
    {"UTF-32LE", QT_TRANSLATE_NOOP("Quillmere", "Unicode"), F::Utf32LE},
    {"UTF-32BE", QT_TRANSLATE_NOOP("Quillmere", "Unicode"), F::Utf32BE},
    {"windows-1252", QT_TRANSLATE_NOOP("Quillmere", "Western"), F::SingleByte},
    {"ISO-8859-1", QT_TRANSLATE_NOOP("Quillmere", "Western"), F::SingleByte},
    {"ISO-8859-15", QT_TRANSLATE_NOOP("Quillmere", "Western"), F::SingleByte},
    {"macintosh", QT_TRANSLATE_NOOP("Quillmere", "Western"), F::SingleByte},
    {"windows-1250", QT_TRANSLATE_NOOP("Quillmere", "Central European"), F::SingleByte},
    {"ISO-8859-2", QT_TRANSLATE_NOOP("Quillmere", "Central European"), F::SingleByte},
    {"windows-1257", QT_TRANSLATE_NOOP("Quillmere", "Baltic"), F::SingleByte},
    {"ISO-8859-13", QT_TRANSLATE_NOOP("Quillmere", "Baltic"), F::SingleByte},
    {"windows-1251", QT_TRANSLATE_NOOP("Quillmere", "Cyrillic"), F::SingleByte},
    {"KOI8-R", QT_TRANSLATE_NOOP("Quillmere", "Cyrillic"), F::SingleByte},
    {"KOI8-U", QT_TRANSLATE_NOOP("Quillmere", "Cyrillic"), F::SingleByte},
    {"ISO-8859-5", QT_TRANSLATE_NOOP("Quillmere", "Cyrillic"), F::SingleByte},
    {"IBM866", QT_TRANSLATE_NOOP("Quillmere", "Cyrillic"), F::SingleByte},
    {"x-mac-cyrillic", QT_TRANSLATE_NOOP("Quillmere", "Cyrillic"), F::SingleByte},
    {"windows-1253", QT_TRANSLATE_NOOP("Quillmere", "Greek"), F::SingleByte},
    {"ISO-8859-7", QT_TRANSLATE_NOOP("Quillmere", "Greek"), F::SingleByte},
    {"windows-1254", QT_TRANSLATE_NOOP("Quillmere", "Turkish"), F::SingleByte},
    {"ISO-8859-9", QT_TRANSLATE_NOOP("Quillmere", "Turkish"), F::SingleByte},
    {"windows-1255", QT_TRANSLATE_NOOP("Quillmere", "Hebrew"), F::SingleByte},
    {"ISO-8859-8", QT_TRANSLATE_NOOP("Quillmere", "Hebrew"), F::SingleByte},
    {"windows-1256", QT_TRANSLATE_NOOP("Quillmere", "Arabic"), F::SingleByte},
    {"ISO-8859-6", QT_TRANSLATE_NOOP("Quillmere", "Arabic"), F::SingleByte},
    {"TIS-620", QT_TRANSLATE_NOOP("Quillmere", "Thai"), F::SingleByte},
    {"windows-1258", QT_TRANSLATE_NOOP("Quillmere", "Vietnamese"), F::SingleByte},
    {"GB18030", QT_TRANSLATE_NOOP("Quillmere", "Chinese, Simplified"), F::Gb18030},
    {"Big5", QT_TRANSLATE_NOOP("Quillmere", "Chinese, Traditional"), F::Big5},
    {"Shift_JIS", QT_TRANSLATE_NOOP("Quillmere", "Japanese"), F::ShiftJis},
    {"EUC-JP", QT_TRANSLATE_NOOP("Quillmere", "Japanese"), F::EucJp},
    {"windows-949", QT_TRANSLATE_NOOP("Quillmere", "Korean"), F::EucKr},
};
} // namespace

const QList<BookEncoding> &knownEncodings()
{
    // Initialised by the first call, once even if threads race for it. The script names keep the
    // language in force at that moment, so a translator has to be installed before then to have an
    // effect.
    static const QList<BookEncoding> all = [] {
        QList<BookEncoding> encodings;
        for (const Row &row : kRows)
            encodings.append({row.name, QCoreApplication::translate("Quillmere", row.script), row.family});
        return encodings;
    }();
    // The reference stays good for later calls, as the list is never rebuilt.
    return all;
}

EncodingFamily encodingFamily(const QByteArray &name)
{
    for (const Row &row : kRows) {
        // The whole name must match, apart from letter case: "koi8-r" gives SingleByte, but "UTF8"
        // without its hyphen matches no row. Aliases are not resolved here.
        if (name.compare(row.name, Qt::CaseInsensitive) == 0)
            return row.family;
    }
    // An unlisted name, or an empty one, is no error; callers have to handle Unknown. The check
    // for paging by single bytes, for one, turns it down like every family other than SingleByte.
    return EncodingFamily::Unknown;
}
