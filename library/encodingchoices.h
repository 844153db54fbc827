#ifndef QUILLMERE_ENCODINGCHOICES_H
#define QUILLMERE_ENCODINGCHOICES_H

#include <QByteArray>
#include <QList>
#include <QString>

// The encodings the reader chose for books, kept in "library.encodings"
// beside "library.db" (UTF-8), one line per book whose encoding was chosen
// by hand: the encoding's name, a tab, the book's title. A book without a
// line is read in the encoding detected when it opens.
struct EncodingChoice {
    QString title;
    QByteArray encoding;
};

QString encodingChoicesFileName();

// Lines that are not a name, a tab and a title, and names of encodings the
// reader does not offer, are left out; a later line for a title (letter case
// ignored) replaces an earlier one.
QList<EncodingChoice> parseEncodingChoices(const QByteArray &text);

// Titles holding a line break cannot be kept and are left out.
QByteArray formatEncodingChoices(const QList<EncodingChoice> &choices);

// The encoding chosen for `title` (letter case ignored), or empty.
QByteArray chosenEncoding(const QList<EncodingChoice> &choices, const QString &title);

// Sets the choice for `title`; an empty encoding removes it.
void setEncodingChoice(QList<EncodingChoice> &choices, const QString &title, const QByteArray &encoding);

#endif
