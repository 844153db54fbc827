#ifndef QUILLMERE_FOLDERS_H
#define QUILLMERE_FOLDERS_H

#include <QString>

// The "books", "stats" and "notes" folders are found by walking up from the
// folder that holds the executable, so the program runs from wherever it was
// unpacked, without configuration.

// The folder the searches start from: the application's folder, unless a test
// has set another one.
QString searchStartFolder();
void setSearchStartFolderForTesting(const QString &folder);

// Tries to enter `name` in the start folder and in each folder above it, at
// most `tries` times, nearest first. `found` tells whether it was entered.
// When it was not, the result is the folder reached after the last step up.
// The result is an absolute path followed by "/".
struct FolderSearchResult {
    QString path;
    bool found = false;
};
FolderSearchResult searchFolderUpwards(const QString &start, const QString &name, int tries);

// Bounds of the four searches.
constexpr int kBooksFolderTries = 6;
constexpr int kStatsFolderTries = 6;
constexpr int kNotesFolderTries = 8;
constexpr int kViewerStatsFolderTries = 6;

// The folder that holds "books", "stats" and "notes" in the installed layout
// of a program started from `applicationFolder`: the folder above "bin"
// (~/Quillmere for ~/Quillmere/bin/quillmere), the folder that holds the
// bundle on macOS (X.app/Contents/MacOS), else the application's folder.
QString installedLayoutFolder(const QString &applicationFolder);

// Where a missing "stats" or "notes" folder is created: beside the "books"
// folder when one can be found, else where the installed layout puts them.
QString defaultDataFolderParent(const QString &start);

// Finds `name` with the given bound; when it is missing, creates it beside the
// books folder. `usable` is false only when that failed too; the path is
// then the folder that could not be made.
struct DataFolder {
    QString path;
    bool usable = false;
};
DataFolder findOrCreateDataFolder(const QString &name, int tries);

#endif
