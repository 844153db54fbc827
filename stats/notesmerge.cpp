/*
 * Merges two notes texts by cutting them into entries and joining the distinct ones.
 */
#include "stats/notesmerge.h"

#include <QSet>

QStringList notesEntryTexts(const QString &notesText)
{
    // The writer ends an entry with "\n", the rule, "\n" and an empty line.
    const QString rule = QLatin1Char('\n') + QString(27, QLatin1Char('-')) + QLatin1Char('\n');
    QStringList entries;
    int from = 0;
    while (from < notesText.size()) {
        const int ruleAt = int(notesText.indexOf(rule, from));
        // Without a further rule the rest is the last entry. No text is dropped, so joining the
        // pieces gives the input back.
        int end = ruleAt < 0 ? int(notesText.size()) : ruleAt + int(rule.size());
        if (end < notesText.size() && notesText.at(end) == QLatin1Char('\n'))
            ++end;
        entries.append(notesText.mid(from, end - from));
        from = end;
    }
    return entries;
}

QString notesTextOf(const QStringList &entryTexts)
{
    return entryTexts.join(QString());
}

QString mergeNotes(const QString &local, const QString &server)
{
    QStringList merged;
    QSet<QString> seen;
    // The server's entries come first, then the local ones it lacks. Only entries equal in their
    // whole text count as the same, and repeats within one text go too.
    for (const QString &text : {server, local}) {
        for (const QString &entry : notesEntryTexts(text)) {
            if (!seen.contains(entry)) {
                seen.insert(entry);
                merged.append(entry);
            }
        }
    }
    return notesTextOf(merged);
}
