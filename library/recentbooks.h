#ifndef QUILLMERE_RECENTBOOKS_H
#define QUILLMERE_RECENTBOOKS_H

#include "common/failure.h"

#include <QString>
#include <QStringList>

// The books opened last, newest first, kept in "recent.ini" in the books
// folder (the toolkit's INI format: the paths in order), for the "Recent
// books" menu and the folder the file dialog opens in.

constexpr int kRecentBooksKept = 10;

QString recentBooksFileName();

// The paths of the books opened last, newest first (none when the file is
// missing or unreadable).
QStringList readRecentBooks(const QString &booksFolder);

// `recent` with `path` first, each path once, at most kRecentBooksKept.
QStringList withRecentBook(QStringList recent, const QString &path);

// Puts `path` first in the file.
Result<> rememberRecentBook(const QString &booksFolder, const QString &path);

#endif
