/*
 * Keeps a list of book keys with their chosen encodings, and turns it into lines of text and back.
 * Lookup, change and parsing share one rule for equal keys, so the list built here holds one entry
 * per key. A key is either a location joined with a title or, in older entries, a title alone; the
 * two functions for a book try the full key first and move title entries over to full keys.
 */
#include "library/encodingchoices.h"

#include "library/bookencoding.h"

namespace {
bool isPathKey(const QString &key)
{
    return key.contains(QLatin1Char('/'));
}

// A key with a slash must match exactly, while plain titles ignore letter case: "Emma" equals
// "emma", but "a/Emma" differs from "a/emma".
bool sameKey(const QString &a, const QString &b)
{
    if (isPathKey(a) || isPathKey(b))
        return a == b;
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

QString encodingChoicesFileName()
{
    return QStringLiteral("library.encodings");
}

QList<EncodingChoice> parseEncodingChoices(const QByteArray &text)
{
    QList<EncodingChoice> choices;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const int tab = line.indexOf('\t');
        // Skips lines without a tab (-1) and those with an empty name (0). Only the first tab
        // divides, so a key may hold further tabs.
        if (tab <= 0)
            continue;
        const QByteArray encoding = offeredEncodingName(line.left(tab));
        const QString book = QString::fromUtf8(line.mid(tab + 1));
        // A carriage return inside a line (old Mac line ends) is no key the
        // writer could have written: it would be dropped at the next save.
        if (encoding.isEmpty() || book.isEmpty() || book.contains(QLatin1Char('\r')))
            continue;
        setEncodingChoice(choices, book, encoding);
    }
    return choices;
}

QByteArray formatEncodingChoices(const QList<EncodingChoice> &choices)
{
    QByteArray text;
    for (const EncodingChoice &choice : choices) {
        // A line break inside a key would split its entry in two when read back.
        if (choice.book.contains(QLatin1Char('\n')) || choice.book.contains(QLatin1Char('\r')))
            continue;
        text += choice.encoding + '\t' + choice.book.toUtf8() + '\n';
    }
    return text;
}

QByteArray chosenEncoding(const QList<EncodingChoice> &choices, const QString &key)
{
    for (const EncodingChoice &choice : choices) {
        if (sameKey(choice.book, key))
            return choice.encoding;
    }
    return QByteArray();
}

void setEncodingChoice(QList<EncodingChoice> &choices, const QString &key, const QByteArray &encoding)
{
    for (int i = 0; i < choices.size(); ++i) {
        if (sameKey(choices.at(i).book, key)) {
            if (encoding.isEmpty())
                choices.removeAt(i);
            else
                choices[i].encoding = encoding;
            return;
        }
    }
    if (!encoding.isEmpty())
        choices.append({key, encoding});
}

QByteArray chosenEncodingForBook(const QList<EncodingChoice> &choices, const QString &location,
                                 const QString &title)
{
    // The full key wins; a title that itself holds a slash has no title entry to fall back on.
    const QByteArray chosen = chosenEncoding(choices, location + title);
    return chosen.isEmpty() && !isPathKey(title) ? chosenEncoding(choices, title) : chosen;
}

void setEncodingChoiceForBook(QList<EncodingChoice> &choices, const QString &location, const QString &title,
                              const QByteArray &encoding, const QStringList &sameName)
{
    // Taken as a copy, because the entry is removed below. The older choice covered every book
    // with this title, so the other paths in sameName inherit it unless they have their own.
    const QByteArray older = isPathKey(title) ? QByteArray() : chosenEncoding(choices, title);
    if (!older.isEmpty()) {
        for (const QString &path : sameName) {
            if (path != location + title && chosenEncoding(choices, path).isEmpty())
                setEncodingChoice(choices, path, older);
        }
        setEncodingChoice(choices, title, QByteArray());
    }
    // Must come after the removal above: with an empty location both keys are the same, and the
    // new choice would be erased.
    setEncodingChoice(choices, location + title, encoding);
}
