/*
 * Finds a data folder by walking up from a start folder, and creates it when the walk fails.
 * findOrCreateDataFolder() searches for the folder itself first; only on a miss does
 * defaultDataFolderParent() search again, for "books", and fall back to a place worked out from
 * the path alone.
 */
#include "common/folders.h"

#include <QCoreApplication>
#include <QDir>

namespace {
QString &startFolderOverride()
{
    static QString folder;
    return folder;
}
} // namespace

QString searchStartFolder()
{
    // Setting an empty folder brings back the application's own.
    if (!startFolderOverride().isEmpty())
        return startFolderOverride();
    return QCoreApplication::applicationDirPath();
}

void setSearchStartFolderForTesting(const QString &folder)
{
    startFolderOverride() = folder;
}

FolderSearchResult searchFolderUpwards(const QString &start, const QString &name, int tries)
{
    QDir dir(start);
    FolderSearchResult result;
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (dir.cd(name)) {
            result.found = true;
            break;
        }
        // A failed cd() leaves `dir` where it was. From /a/b/c with 2 tries, /a/b/c and /a/b are
        // searched, and a miss ends in /a.
        dir.cdUp();
    }
    result.path = dir.absolutePath() + QLatin1Char('/');
    return result;
}

QString installedLayoutFolder(const QString &applicationFolder)
{
    // By name only: the folders need not exist yet.
    QString path = QDir::cleanPath(QDir(applicationFolder).absolutePath());
    auto parentOf = [](const QString &folder) {
        const int cut = folder.lastIndexOf(QLatin1Char('/'));
        // For "/bin" the cut is 0, and left(0) would be empty instead of the root.
        return cut > 0 ? folder.left(cut) : QStringLiteral("/");
    };
    // Three steps up: "/Apps/X.app/Contents/MacOS" gives "/Apps".
    if (path.endsWith(QLatin1String(".app/Contents/MacOS")))
        path = parentOf(parentOf(parentOf(path)));
    else if (path.section(QLatin1Char('/'), -1) == QLatin1String("bin"))
        path = parentOf(path);
    return path;
}

QString defaultDataFolderParent(const QString &start)
{
    const FolderSearchResult books = searchFolderUpwards(start, QStringLiteral("books"), kBooksFolderTries);
    if (!books.found)
        return installedLayoutFolder(start);
    // The path found is "books" itself, so its parent is one step up.
    QDir parent(books.path);
    parent.cdUp();
    return parent.absolutePath();
}

DataFolder findOrCreateDataFolder(const QString &name, int tries)
{
    const QString start = searchStartFolder();
    const FolderSearchResult search = searchFolderUpwards(start, name, tries);
    if (search.found)
        return {search.path, true};
    QDir parent(defaultDataFolderParent(start));
    // mkpath() also makes missing parents, and succeeds if the folder already exists.
    const bool made = parent.mkpath(name);
    return {parent.absoluteFilePath(name) + QLatin1Char('/'), made};
}
