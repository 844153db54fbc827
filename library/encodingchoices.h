#ifndef QUILLMERE_ENCODINGCHOICES_H
#define QUILLMERE_ENCODINGCHOICES_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The encodings the reader chose for books, kept in "library.encodings"
// beside "library.db" (UTF-8), one line per book whose encoding was chosen
// by hand: the encoding's name, a tab, the book's key. A book without a line
// is read in the encoding detected when it opens.
//
// The key is the book's stored path, its folder and file name as the
// library keeps them, so that two books of the same name in two folders
// keep choices of their own. Lines written before hold the file name alone
// (no "/"): such a line holds for every book of that name (letter case
// ignored) that has no line under its path.
struct EncodingChoice {
    QString book; // the book's path, or its file name alone in an older line
    QByteArray encoding;
};

QString encodingChoicesFileName();

// Lines that are not a name, a tab and a key, and names of encodings the
// reader does not offer, are left out; a later line for a key replaces an
// earlier one.
QList<EncodingChoice> parseEncodingChoices(const QByteArray &text);

// Keys holding a line break cannot be kept and are left out.
QByteArray formatEncodingChoices(const QList<EncodingChoice> &choices);

// The encoding kept under `key`, or empty. Paths are compared exactly, file
// names alone ignoring letter case.
QByteArray chosenEncoding(const QList<EncodingChoice> &choices, const QString &key);

// Sets the choice under `key`; an empty encoding removes it.
void setEncodingChoice(QList<EncodingChoice> &choices, const QString &key, const QByteArray &encoding);

// The encoding chosen for the book file `location` + `title`: the one kept
// under its path, else one kept under its file name alone; empty for none.
QByteArray chosenEncodingForBook(const QList<EncodingChoice> &choices, const QString &location,
                                 const QString &title);

// Sets the choice for the book file `location` + `title` under its path (an
// empty encoding removes it). An older line under its file name alone is
// replaced by lines under the paths of the other books of that name,
// `sameName`, that have none, so that they keep the choice it gave them.
void setEncodingChoiceForBook(QList<EncodingChoice> &choices, const QString &location, const QString &title,
                              const QByteArray &encoding, const QStringList &sameName);

#endif
