#ifndef QUILLMERE_NOTESMERGE_H
#define QUILLMERE_NOTESMERGE_H

// A book's ".notes" file kept in step with its copy on a server. The file
// only grows, and its entries carry no time: the merge keeps every entry of
// either copy once, the server's in their order, then this computer's new
// ones in theirs. Two computers that sync in turn converge: each new entry
// reaches the server once, at the end, and every later merge keeps that
// order. An entry removed from one copy by hand comes back from the other.

#include <QString>
#include <QStringList>

// The entries of a ".notes" file's text as written: each runs to its rule
// of 27 hyphens and the empty line after it; text after the last rule (an
// entry cut short) is one more. Joined with notesTextOf they give the text
// back, byte for byte.
QStringList notesEntryTexts(const QString &notesText);
QString notesTextOf(const QStringList &entryTexts);

// Entries are the same when their texts are.
QString mergeNotes(const QString &local, const QString &server);

#endif
