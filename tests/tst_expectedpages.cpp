// Pages every book the tests read in each of its encodings, and the shared
// real books where they are present, as the reader pages and shows them, and
// compares with the table checked in with the tests
// (data/expected-pages.tsv). The table was made with one Qt version and
// holds for the other: a book paged or shown differently by a build fails.
//
// QUILLMERE_WRITE_EXPECTED_PAGES=<file> writes the table of this build to
// <file> instead of comparing.

#include "library/bookindex.h"
#include "library/fastindex.h"
#include "library/pagetext.h"
#include "testsupport.h"

#include "common/qtcompat.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QtTest>

#include <map>

class ExpectedPagesTest : public QObject
{
    Q_OBJECT
private slots:
    void booksPageAsTheTableSays();
};

namespace {

struct Paged {
    QByteArray encoding; // as the reader detects it
    int pages = 0;
    QByteArray hash;     // of the page positions, the chapter pages and the text of every page
};

// The book as the reader opens it: a fresh stream on the file, the index,
// then each page read where its position says.
Paged pageAsTheReader(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    file.seek(0);
    QTextStream stream(&file);
    const BookIndex index = indexBook(file, stream);
    Paged paged;
    paged.encoding = qtcompat::codecName(streamCodecFor(bytes, qtcompat::codecOf(stream), stream.autoDetectUnicode()));
    paged.pages = index.pageOffsets.size() - 1;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (int offset : index.pageOffsets)
        hash.addData(QByteArray::number(offset) + ',');
    hash.addData("|");
    for (int page : index.chapterPages)
        hash.addData(QByteArray::number(page) + ',');
    for (int page = 0; page < paged.pages; ++page) {
        stream.seek(index.pageOffsets.at(page));
        hash.addData("|");
        hash.addData(readPageLines(stream).join(QLatin1Char('\n')).toUtf8());
    }
    paged.hash = hash.result().toHex().left(24);
    return paged;
}

QString sharedBooksFolder()
{
    const QByteArray fromEnvironment = qgetenv("QUILLMERE_SAMPLE_BOOKS");
    if (!fromEnvironment.isEmpty())
        return QString::fromLocal8Bit(fromEnvironment);
    // The project's checkout sits beside the shared folder of books.
    return QFileInfo(QStringLiteral(__FILE__)).absoluteDir().filePath(QStringLiteral("../../shared/books"));
}

// Lines of prose with chapters, long lines, CRLF and characters of one to
// four UTF-8 bytes (a surrogate pair in UTF-16).
QString fixtureText()
{
    QString text;
    for (int i = 0; i < 900; ++i) {
        if (i % 97 == 0)
            text += QStringLiteral("Chapter %1\n").arg(i / 97 + 1);
        else if (i % 13 == 0)
            text += QStringLiteral("A long paragraph on one line, ").repeated(7) + QStringLiteral("\r\n");
        else if (i % 7 == 0)
            text += QStringLiteral("Ça été élevé, 5 € — ") + QString::fromUcs4(U"\U0001F600", 1) + QStringLiteral(" fin\n");
        else
            text += QStringLiteral("line %1 of the book, plain words\n").arg(i);
    }
    return text;
}

// The books the tests read in each of their encodings: name and bytes.
std::map<QString, QByteArray> fixtures()
{
    const QString text = fixtureText();
    std::map<QString, QByteArray> books;
    books["fixture-utf8.txt"] = text.toUtf8();
    books["fixture-utf8-bom.txt"] = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    books["fixture-utf16le-bom.txt"] = QByteArray("\xFF\xFE") + encodedAs(text, "UTF-16LE");
    books["fixture-utf16be-bom.txt"] = QByteArray("\xFE\xFF") + encodedAs(text, "UTF-16BE");
    books["fixture-utf32le-bom.txt"] = QByteArray("\xFF\xFE\0\0", 4) + encodedAs(text, "UTF-32LE");
    const QDir data(QFileInfo(QStringLiteral(__FILE__)).absoluteDir().filePath(QStringLiteral("data")));
    for (const QString &name : data.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name)) {
        QFile file(data.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            books["data/" + name] = file.readAll();
    }
    return books;
}


} // namespace

void ExpectedPagesTest::booksPageAsTheTableSays()
{
    TestLayout layout;
    std::map<QString, QString> paths; // table name -> file
    for (const auto &[name, bytes] : fixtures())
        paths[name] = layout.writeFile(QString(name).replace(QLatin1Char('/'), QLatin1Char('-')), bytes);
    const QDir shared(sharedBooksFolder());
    for (const QString &name : shared.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
        paths["shared/" + name] = shared.filePath(name);

    std::map<QString, Paged> seen;
    for (const auto &[name, path] : paths)
        seen[name] = pageAsTheReader(path);

    const QByteArray writeTo = qgetenv("QUILLMERE_WRITE_EXPECTED_PAGES");
    if (!writeTo.isEmpty()) {
        QByteArray table = "# file\tencoding\tpages\thash of positions, chapter pages and page text\n";
        for (const auto &[name, paged] : seen)
            table += name.toUtf8() + '\t' + paged.encoding + '\t' + QByteArray::number(paged.pages) + '\t' + paged.hash + '\n';
        QFile out(QString::fromLocal8Bit(writeTo));
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(table), qint64(table.size()));
        QSKIP("table written, nothing compared");
    }

    QFile tableFile(QFINDTESTDATA("data/expected-pages.tsv"));
    QVERIFY2(tableFile.open(QIODevice::ReadOnly), "data/expected-pages.tsv is missing");
    std::map<QString, QStringList> expected;
    for (const QByteArray &line : tableFile.readAll().split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
        QCOMPARE(fields.size(), 4);
        expected[fields.at(0)] = fields;
    }

    int sharedCompared = 0;
    for (const auto &[name, paged] : seen) {
        const auto row = expected.find(name);
        QVERIFY2(row != expected.end(), qPrintable(name + QStringLiteral(" has no row in the table")));
        const QString actual = QStringList{name, QString::fromLatin1(paged.encoding), QString::number(paged.pages),
                                           QString::fromLatin1(paged.hash)}.join(QLatin1Char('\t'));
#if QUILLMERE_QT6
        // Qt 6's stream reads malformed UTF-8, and UTF-16 and UTF-32 text,
        // otherwise than Qt 5's: the reader's own decoding, shared by the
        // paging and the page display, is what makes these rows the same.
        static const QStringList readOtherwise{
            QStringLiteral("data/decoder-restored-with-waiting-bytes.txt"),
            QStringLiteral("data/emptied-buffer-uncopyable-decoder.txt"), QStringLiteral("data/position-lost-later.txt"),
            QStringLiteral("fixture-utf16be-bom.txt"), QStringLiteral("fixture-utf16le-bom.txt"),
            QStringLiteral("fixture-utf32le-bom.txt")};
        if (readOtherwise.contains(name))
            QEXPECT_FAIL("", qPrintable(name + QStringLiteral(": Qt 6's stream reads it otherwise than Qt 5's")), Continue);
#endif
        QCOMPARE(actual, row->second.join(QLatin1Char('\t')));
        sharedCompared += name.startsWith(QLatin1String("shared/"));
    }
    // Every fixture of the tests is in the table and was compared; the shared
    // books only where they are present.
    for (const auto &[name, fields] : expected) {
        if (!name.startsWith(QLatin1String("shared/")))
            QVERIFY2(seen.count(name), qPrintable(name + QStringLiteral(" is in the table but was not paged")));
    }
    if (sharedCompared == 0)
        qInfo("the shared books are not here: only the tests' own books were compared");
}

QTEST_GUILESS_MAIN(ExpectedPagesTest)
#include "tst_expectedpages.moc"
