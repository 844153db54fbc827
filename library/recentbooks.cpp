/*
 * Keeps a short newest-first list of book paths in an INI file. Remembering a book reads the
 * stored list, moves the path to the front and writes the whole list back, so duplicates and extra
 * entries in the file disappear at the next write.
 */
#include "library/recentbooks.h"

#include "common/qtcompat.h"

#include <QCoreApplication>
#include <QSettings>

namespace {
const char *const kGroup = "recent";
const char *const kPaths = "books";
} // namespace

QString recentBooksFileName()
{
    return QStringLiteral("recent.ini");
}

QStringList readRecentBooks(const QString &booksFolder)
{
    // The names are simply joined, so `booksFolder` must end in a separator.
    QSettings settings(booksFolder + recentBooksFileName(), QSettings::IniFormat);
    qtcompat::useUtf8(settings);
    settings.beginGroup(QLatin1String(kGroup));
    QStringList recent;
    for (const QString &path : settings.value(QLatin1String(kPaths)).toStringList()) {
        // The first of several equal paths is kept, which is the newest.
        if (!path.isEmpty() && !recent.contains(path) && recent.size() < kRecentBooksKept)
            recent.append(path);
    }
    return recent;
}

QStringList withRecentBook(QStringList recent, const QString &path)
{
    if (path.isEmpty())
        return recent;
    // Removing before prepending moves a known path instead of repeating it: B added to A, B, C
    // gives B, A, C.
    recent.removeAll(path);
    recent.prepend(path);
    while (recent.size() > kRecentBooksKept)
        recent.removeLast();
    return recent;
}

Result<> rememberRecentBook(const QString &booksFolder, const QString &path)
{
    const QString file = booksFolder + recentBooksFileName();
    QSettings settings(file, QSettings::IniFormat);
    qtcompat::useUtf8(settings);
    settings.beginGroup(QLatin1String(kGroup));
    settings.setValue(QLatin1String(kPaths), withRecentBook(readRecentBooks(booksFolder), path));
    settings.endGroup();
    // QSettings writes through a temporary file renamed over the old one.
    settings.sync();
    // The status is read after the sync because setValue alone does not report whether the file
    // could be written.
    if (settings.status() != QSettings::NoError)
        return Failure::during(QCoreApplication::translate("Quillmere", "Keeping the recent books"), file,
                               QCoreApplication::translate("Quillmere", "the file could not be written"),
                               Failure::Cause::Other);
    return Done{};
}
