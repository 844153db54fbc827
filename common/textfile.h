#ifndef QUILLMERE_TEXTFILE_H
#define QUILLMERE_TEXTFILE_H

#include <QByteArray>
#include <QString>

// The program's own files are UTF-8 whatever the locale, so titles and
// folders with accents survive a change of locale.

// Replaces the whole file, or leaves it as it was: the text goes to a
// temporary file that is renamed over the old one only once all of it has
// been written. On failure `error` gets the reason.
bool replaceTextFile(const QString &path, const QString &text, QString *error);
bool replaceFile(const QString &path, const QByteArray &bytes, QString *error);

// Appends to the file, creating it when missing.
// When the write fails the file is cut back to what it held before.
bool appendTextFile(const QString &path, const QString &text, QString *error);

// Reads the whole file; false when it cannot be opened.
bool readTextFile(const QString &path, QString *text, QString *error);

#endif
