// Pages every book the tests read, in each of their encodings, and the
// shared real books where they are present, as the reader pages and shows
// them, and compares with the table checked in with the tests
// (data/expected-pages.tsv). The reader decodes books itself, so the table
// holds for either Qt version: a book paged or shown differently by a build
// fails. Beside the tests' books, a book per legacy encoding the reader
// offers holds every sequence of that encoding, each alone, so that a codec
// that maps one sequence otherwise under another Qt fails too.
//
// QUILLMERE_WRITE_EXPECTED_PAGES=<file> writes the table of this build to
// <file> instead of comparing.

#include "library/bookencoding.h"
#include "library/bookindex.h"
#include "library/bookpages.h"
#include "encodingfixtures.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    QByteArray encoding; // as the reader detects it, or as chosen
    int pages = 0;
    QByteArray hash;     // of the page positions, the chapter pages and the text of every page
};

// The book as the reader opens it: the encoding detected (unless one is
// chosen), the pages made, then each page read from the file where its
// position says.
Paged pageAsTheReader(const QString &path, const QByteArray &chosen)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    Paged paged;
    paged.encoding = chosen.isEmpty() ? detectFileEncoding(file) : chosen;
    const BookIndex index = pageBook(file, paged.encoding);
    paged.pages = index.pageOffsets.size() - 1;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (int offset : index.pageOffsets)
        hash.addData(QByteArray::number(offset) + ',');
    hash.addData("|");
    for (int page : index.chapterPages)
        hash.addData(QByteArray::number(page) + ',');
    for (int page = 0; page < paged.pages; ++page) {
        hash.addData("|");
        hash.addData(readBookPageInFile(file, paged.encoding, index.pageOffsets, page).lines.join(QLatin1Char('\n')).toUtf8());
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

bool within(int c, int low, int high)
{
    return c >= low && c <= high;
}

// Every byte, then every sequence of more bytes that the encoding's byte
// rules make (all of them for two and three bytes; those of five lead bytes
// for GB18030's four), each followed by a space so that it is decoded alone,
// forty to a line.
QByteArray everySequence(EncodingFamily family)
{
    QByteArray bytes;
    for (int byte = 0; byte < 256; ++byte)
        bytes += char(byte);
    bytes += '\n';
    int onLine = 0;
    auto add = [&](std::initializer_list<int> sequence) {
        for (int byte : sequence)
            bytes += char(byte);
        bytes += ++onLine % 40 == 0 ? '\n' : ' ';
    };
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x30; trail <= 0xFE; ++trail) {
            switch (family) {
            case EncodingFamily::ShiftJis:
                if ((within(lead, 0x81, 0x9F) || within(lead, 0xE0, 0xFC))
                    && (within(trail, 0x40, 0x7E) || within(trail, 0x80, 0xFC)))
                    add({lead, trail});
                break;
            case EncodingFamily::EucJp:
                if ((lead == 0x8E && within(trail, 0xA1, 0xDF)) || (within(lead, 0xA1, 0xFE) && within(trail, 0xA1, 0xFE)))
                    add({lead, trail});
                if (lead == 0x8F && within(trail, 0xA1, 0xFE)) {
                    for (int third = 0xA1; third <= 0xFE; ++third)
                        add({lead, trail, third});
                }
                break;
            case EncodingFamily::Gb18030:
                if (within(trail, 0x40, 0x7E) || within(trail, 0x80, 0xFE))
                    add({lead, trail});
                if (within(trail, 0x30, 0x39) && (lead == 0x81 || lead == 0x84 || lead == 0x90 || lead == 0xE3 || lead == 0xFE)) {
                    for (int third = 0x81; third <= 0xFE; ++third) {
                        for (int fourth = 0x30; fourth <= 0x39; ++fourth)
                            add({lead, trail, third, fourth});
                    }
                }
                break;
            case EncodingFamily::Big5:
                if (within(trail, 0x40, 0x7E) || within(trail, 0xA1, 0xFE))
                    add({lead, trail});
                break;
            case EncodingFamily::EucKr:
                if (within(trail, 0x41, 0x5A) || within(trail, 0x61, 0x7A) || within(trail, 0x81, 0xFE))
                    add({lead, trail});
                break;
            default:
                break;
            }
        }
    }
    return bytes;
}

bool isUnicode(EncodingFamily family)
{
    return family == EncodingFamily::Utf8 || family == EncodingFamily::Utf16LE || family == EncodingFamily::Utf16BE
           || family == EncodingFamily::Utf32LE || family == EncodingFamily::Utf32BE;
}

// `text` after a byte order mark in UTF-16 (`width` 2) or UTF-32 (4).
QByteArray unicodeBytes(const QString &text, int width, bool bigEndian)
{
    QByteArray bytes;
    auto add = [&](uint value) {
        for (int k = 0; k < width; ++k) {
            const int shift = 8 * (bigEndian ? width - 1 - k : k);
            bytes += char((value >> shift) & 0xFF);
        }
    };
    add(0xFEFF);
    if (width == 2) {
        for (const QChar unit : text)
            add(unit.unicode());
    } else {
        for (const uint codePoint : text.toUcs4())
            add(codePoint);
    }
    return bytes;
}

struct Book {
    QByteArray bytes;
    QByteArray chosen; // the encoding chosen by hand, or empty for detection
};

// The books of the tests: name and bytes.
std::map<QString, Book> fixtures()
{
    const QString text = fixtureText();
    std::map<QString, Book> books;
    books["fixture-utf8.txt"] = {text.toUtf8(), {}};
    books["fixture-utf8-bom.txt"] = {QByteArray("\xEF\xBB\xBF") + text.toUtf8(), {}};
    // UTF-16 and UTF-32 written here, byte order mark first: the toolkits'
    // encoders may add a mark of their own.
    books["fixture-utf16le-bom.txt"] = {unicodeBytes(text, 2, false), {}};
    books["fixture-utf16be-bom.txt"] = {unicodeBytes(text, 2, true), {}};
    books["fixture-utf32le-bom.txt"] = {unicodeBytes(text, 4, false), {}};
    books["fixture-utf32be-bom.txt"] = {unicodeBytes(text, 4, true), {}};
    // The books of the encodings test, one per encoding it detects.
    for (const EncodingCase &one : encodingCases()) {
        const char *legacy = one.encoding == "UTF-8" ? nullptr : one.encoding.constData();
        books["encoding-" + QString::fromLatin1(one.name).replace(QLatin1Char(' '), QLatin1Char('-')) + ".txt"] = {
            makeBook(one.sample, legacy).bytes, {}};
    }
    for (const BookEncoding &encoding : offeredEncodings()) {
        if (!isUnicode(encoding.family))
            books["sequences-" + QString::fromLatin1(encoding.name) + ".txt"] = {everySequence(encoding.family), encoding.name};
    }
    const QDir data(QFileInfo(QStringLiteral(__FILE__)).absoluteDir().filePath(QStringLiteral("data")));
    for (const QString &name : data.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name)) {
        QFile file(data.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            books["data/" + name] = {file.readAll(), {}};
    }
    return books;
}

// Shared books converted to legacy encodings, as iconv would (each converts
// exactly: every character has its bytes there).
const struct {
    const char *book;
    const char *encoding;
} kConverted[] = {
    {"die-verwandlung-de.txt", "windows-1252"},
    {"die-verwandlung-de.txt", "ISO-8859-15"},
    {"les-miserables-tome-1-fr.txt", "GB18030"},
};

} // namespace

void ExpectedPagesTest::booksPageAsTheTableSays()
{
    TestLayout layout;
    struct Source {
        QString path;
        QByteArray chosen;
    };
    std::map<QString, Source> sources; // table name -> file
    for (const auto &[name, book] : fixtures())
        sources[name] = {layout.writeFile(QString(name).replace(QLatin1Char('/'), QLatin1Char('-')), book.bytes), book.chosen};
    const QDir shared(sharedBooksFolder());
    for (const QString &name : shared.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
        sources["shared/" + name] = {shared.filePath(name), {}};
    for (const auto &converted : kConverted) {
        QFile file(shared.filePath(QString::fromLatin1(converted.book)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = encodedExactly(QString::fromUtf8(file.readAll()), converted.encoding);
        QVERIFY2(!bytes.isEmpty(), converted.book);
        const QString name = QStringLiteral("shared/%1 in %2").arg(QLatin1String(converted.book), QLatin1String(converted.encoding));
        sources[name] = {layout.writeFile(QStringLiteral("%1-%2").arg(QLatin1String(converted.encoding), QLatin1String(converted.book)), bytes), {}};
    }

    std::map<QString, Paged> seen;
    for (const auto &[name, source] : sources)
        seen[name] = pageAsTheReader(source.path, source.chosen);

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
        QCOMPARE(actual, row->second.join(QLatin1Char('\t')));
        sharedCompared += name.startsWith(QLatin1String("shared/"));
    }
    // Every book of the tests is in the table and was compared; the shared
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
