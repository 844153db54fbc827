/*
 * Writes a note as a text entry and reads such entries back. The markers notesEntriesOf() searches
 * for repeat the literal text notesEntry() writes, so a change to one needs the same change in the
 * other.
 */
#include "stats/notesformat.h"

#include <QRegularExpression>

#include <algorithm>

namespace {
const QString &rule()
{
    static const QString hyphens(27, QLatin1Char('-'));
    return hyphens;
}
} // namespace

QString notesEntry(const QString &titleKey, int page, const std::vector<QString> &highlight, const QString &note)
{
    QString entry = titleKey + QStringLiteral(", page ") + QString::number(page) + QStringLiteral(": \n");
    entry += QStringLiteral("Quote:\n'");
    for (const QString &line : highlight)
        entry += line;
    entry += QStringLiteral("'\n");
    entry += QStringLiteral("Note: ") + note + QLatin1Char('\n');
    entry += rule() + QStringLiteral("\n\n");
    return entry;
}

std::vector<NoteEntry> notesEntriesOf(const QString &notesText)
{
    // The greedy ".*" lets a key hold ", page " itself: "A, page 2, page 7: " gives page 7.
    static const QRegularExpression header(QStringLiteral("^.*, page (-?\\d+): $"));
    const QString ruleLine = QLatin1Char('\n') + rule() + QLatin1Char('\n');
    const QString quoteStart = QStringLiteral("\nQuote:\n'");
    const QString quoteEnd = QStringLiteral("'\nNote: ");
    std::vector<NoteEntry> entries;
    int from = 0;
    while (from < notesText.size()) {
        const int ruleAt = notesText.indexOf(ruleLine, from);
        if (ruleAt < 0)
            break;
        QString entry = notesText.mid(from, ruleAt - from);
        from = ruleAt + ruleLine.size();
        // The rule line takes one line feed, so an entry's closing empty line is left at the front
        // of the next.
        while (entry.startsWith(QLatin1Char('\n')))
            entry.remove(0, 1);
        const int quoteAt = entry.indexOf(quoteStart);
        const int noteAt = entry.lastIndexOf(quoteEnd);
        // The markers may share one quotation mark, hence the - 1. The quote's length is then -1
        // and raised to 0 below, since mid() reads a negative length as "to the end".
        if (quoteAt < 0 || noteAt < quoteAt + quoteStart.size() - 1)
            continue;
        const QRegularExpressionMatch match = header.match(entry.left(quoteAt));
        if (!match.hasMatch())
            continue;
        NoteEntry note;
        note.page = match.captured(1).toInt();
        const int quoteBegins = quoteAt + quoteStart.size();
        note.quote = entry.mid(quoteBegins, std::max(0, noteAt - quoteBegins));
        while (note.quote.endsWith(QLatin1Char('\n')))
            note.quote.chop(1);
        note.note = entry.mid(noteAt + quoteEnd.size());
        entries.push_back(note);
    }
    return entries;
}
