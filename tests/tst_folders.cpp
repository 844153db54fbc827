/*
 * Checks how data folders are found by climbing from a start folder, where a missing one is
 * created, and how the program's own folder is turned into the folder of the installed layout. The
 * search tests build small folder trees on disk, while the last one compares paths as text. A test
 * of findOrCreateDataFolder() must set the start folder first, since the function takes only a
 * name and a number of tries.
 */
#include "common/folders.h"
#include "testsupport.h"

#include <QDir>
#include <QtTest>

class FoldersTest : public QObject
{
    Q_OBJECT
private slots:
    void booksFolderFoundWithinSixTries_data();
    void booksFolderFoundWithinSixTries();
    void searchEndsAtRootWithDoubleSlash();
    void missingDataFolderIsCreatedBesideBooks();
    void missingDataFolderWithoutBooksIsCreatedInStartFolder();
    void installedLayoutFolderOfTheProgram_data();
    void installedLayoutFolderOfTheProgram();
};

void FoldersTest::booksFolderFoundWithinSixTries_data()
{
    QTest::addColumn<int>("levelsAbove");
    QTest::addColumn<bool>("found");
    QTest::newRow("in the start folder") << 0 << true;
    // The start folder is the first try, so six tries cover d8 up to d3, and d3 is five levels
    // above d8.
    QTest::newRow("5 levels above: the 6th try") << 5 << true;
    QTest::newRow("6 levels above: not reached") << 6 << false;
}

void FoldersTest::booksFolderFoundWithinSixTries()
{
    QFETCH(int, levelsAbove);
    QFETCH(bool, found);
    TestLayout layout(QStringList{});
    // start folder = root/d1/d2/.../d8, books in the folder levelsAbove up
    QString start = layout.root();
    // Eight levels leave room to climb six times and still be inside the test's own tree.
    for (int i = 1; i <= 8; ++i)
        start += QStringLiteral("/d%1").arg(i);
    QDir().mkpath(start);
    QDir booksParent(start);
    for (int i = 0; i < levelsAbove; ++i)
        booksParent.cdUp();
    QVERIFY(booksParent.mkdir(QStringLiteral("books")));

    // With books six levels up, in d2, the search gives up after looking in d3. It has then
    // already stepped to d2, so it returns that path without having looked there.
    const FolderSearchResult result = searchFolderUpwards(start, QStringLiteral("books"), kBooksFolderTries);
    QCOMPARE(result.found, found);
    if (found) {
        QCOMPARE(result.path, booksParent.absoluteFilePath(QStringLiteral("books")) + QLatin1Char('/'));
    } else {
        // the folder reached after the sixth step up: 6 levels above the start
        QDir sixthAbove(start);
        for (int i = 0; i < 6; ++i)
            sixthAbove.cdUp();
        QCOMPARE(result.path, sixthAbove.absolutePath() + QLatin1Char('/'));
    }
}

void FoldersTest::searchEndsAtRootWithDoubleSlash()
{
    const FolderSearchResult result =
        searchFolderUpwards(QStringLiteral("/tmp"), QStringLiteral("no-such-folder-quillmere"), kBooksFolderTries);
    // The climb from /tmp reaches the root after one step and cannot go higher, so the remaining
    // tries stay there.
    QVERIFY(!result.found);
    // The root's path is already "/", and the slash added to every result makes it two.
    QCOMPARE(result.path, QStringLiteral("//"));
}

void FoldersTest::missingDataFolderIsCreatedBesideBooks()
{
    TestLayout layout({QStringLiteral("books"), QStringLiteral("app/bin")});
    setSearchStartFolderForTesting(layout.path(QStringLiteral("app/bin")));
    const DataFolder stats = findOrCreateDataFolder(QStringLiteral("stats"), kStatsFolderTries);
    QVERIFY(stats.usable);
    // The search starts in app/bin, but the new folder goes next to books, two levels up.
    QCOMPARE(stats.path, layout.folder(QStringLiteral("stats")));
    QVERIFY(QFileInfo(layout.path(QStringLiteral("stats"))).isDir());
}

void FoldersTest::missingDataFolderWithoutBooksIsCreatedInStartFolder()
{
    TestLayout layout({QStringLiteral("app")});
    setSearchStartFolderForTesting(layout.path(QStringLiteral("app")));
    const DataFolder notes = findOrCreateDataFolder(QStringLiteral("notes"), kNotesFolderTries);
    QVERIFY(notes.usable);
    // With no books folder to go by, the start folder itself gets the new one.
    QCOMPARE(notes.path, layout.folder(QStringLiteral("app/notes")));
}

void FoldersTest::installedLayoutFolderOfTheProgram_data()
{
    QTest::addColumn<QString>("application");
    QTest::addColumn<QString>("layout");
    QTest::newRow("bin") << "/home/r/Quillmere/bin" << "/home/r/Quillmere";
    QTest::newRow("bin, final slash") << "/home/r/Quillmere/bin/" << "/home/r/Quillmere";
    // Three levels are dropped here: MacOS, Contents and the .app folder.
    QTest::newRow("macOS bundle") << "/Users/r/Apps/Quillmere/Quillmere.app/Contents/MacOS"
                                  << "/Users/r/Apps/Quillmere";
    QTest::newRow("another folder") << "/home/r/reader" << "/home/r/reader";
    // Only a folder named exactly "bin" is dropped; a name that merely starts with it stays.
    QTest::newRow("a folder named like bin") << "/home/r/binder" << "/home/r/binder";
}

void FoldersTest::installedLayoutFolderOfTheProgram()
{
    QFETCH(QString, application);
    QFETCH(QString, layout);
    QCOMPARE(installedLayoutFolder(application), layout);
}

// No widgets are used, so a core application without a display is enough.
QTEST_GUILESS_MAIN(FoldersTest)
#include "tst_folders.moc"
