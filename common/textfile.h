#ifndef QUILLMERE_TEXTFILE_H
#define QUILLMERE_TEXTFILE_H

#include "common/failure.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The program's own files are UTF-8 whatever the locale, so titles and
// folders with accents survive a change of locale.
//
// A failure names the file and gives the system's reason; the caller adds
// the operation it was part of (withOperation).

// Replaces the whole file, or leaves it as it was: the text goes to a
// temporary file that is renamed over the old one only once all of it has
// been written.
Result<> replaceTextFile(const QString &path, const QString &text);
Result<> replaceFile(const QString &path, const QByteArray &bytes);

// Appends to the file, creating it when missing.
// When the write fails the file is cut back to what it held before.
Result<> appendTextFile(const QString &path, const QString &text);

// Replaces the whole file with `bytes` only while it still holds `expected`
// (nothing: the file does not exist), in one step as far as this program's
// appends go: appendTextFile waits meanwhile, so an entry appended while a
// merge was made is never replaced away. False, and nothing written, when
// the file holds something else.
Result<bool> replaceFileIfUnchanged(const QString &path, const std::optional<QByteArray> &expected,
                                    const QByteArray &bytes);

// Reads the whole file as UTF-8; a failure when it cannot be opened or read
// to its end. A missing file is a failure with the cause NotFound.
Result<QString> readTextFile(const QString &path);
Result<QByteArray> readWholeFile(const QString &path);

#endif
