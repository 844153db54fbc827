#include "library/bookencoding.h"
#include "library/bookindex.h"
#include "library/bookpages.h"
#include "library/streamindex.h"
#include "library/utf8pages.h"
#include "library/pagegeometry.h"
#include "reader/quillmere.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QtTest>

#include <random>

class BookIndexTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void pagesAndChapters_data();
    void pagesAndChapters();
    void trickyFilesMatchTheStream_data();
    void trickyFilesMatchTheStream();
    void randomFilesMatchTheStream();
    void malformedTextMatchesTheStream_data();
    void malformedTextMatchesTheStream();
    void randomMalformedTextMatchesTheStream();
    void largeBooksMatchUnitByUnit();
    void otherLocaleCodecsMatchTheStream_data();
    void otherLocaleCodecsMatchTheStream();
    void unopenedFileGivesEmptyIndex();
    void progressGrowsToTheEnd();
    void realBooksMatchTheStream();
    void ownReadingKeepsTheStreamPositionsOfUnicodeBooks();
    void bookWhoseStreamNeverReportsItsEnd_data();
    void bookWhoseStreamNeverReportsItsEnd();
};

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");

struct Indexes {
    BookIndex plain;
    BookIndex fast;
    BookIndex decoded;
    BookIndex unitByUnit;
};

// The plain reading is quadratic: only small files go through it.
Indexes indexesOf(const TestLayout &layout, const QByteArray &content, bool withPlain = true)
{
    const QString path = layout.writeFile(QStringLiteral("book.txt"), content);
    Indexes result;
    if (withPlain) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QTextStream stream(&file);
        result.plain = indexStreamPlainly(stream);
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QTextStream stream(&file);
    result.fast = indexBook(file, stream);
    const qtcompat::StreamCodec codec = streamCodecFor(content, qtcompat::defaultStreamCodec(), true);
    result.decoded = indexBookBytesDecoded(content, codec);
    result.unitByUnit = indexBookBytesUnitByUnit(content, codec);
    return result;
}

QString describe(const BookIndex &index)
{
    QStringList pages, chapters;
    for (int offset : index.pageOffsets)
        pages << QString::number(offset);
    for (int page : index.chapterPages)
        chapters << QString::number(page);
    return QStringLiteral("pages [%1] chapters [%2]").arg(pages.join(','), chapters.join(','));
}

bool sameIndex(const BookIndex &a, const BookIndex &b)
{
    return a.pageOffsets == b.pageOffsets && a.chapterPages == b.chapterPages;
}

#define COMPARE_INDEX(actual, expected) QCOMPARE(describe(actual), describe(expected))

QByteArray repeatLines(const QByteArray &line, int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += line;
    return text;
}

// A book whose page p (of `pages`) is 33 short lines, with `words` put on the
// given lines: {page, line within the page, text of the line}.
struct MarkedLine {
    int page;
    int line;
    QByteArray text;
};

QByteArray bookWithMarks(int pages, const QList<MarkedLine> &marks)
{
    QByteArray text;
    for (int page = 0; page < pages; ++page) {
        for (int line = 0; line < kLinesPerPage; ++line) {
            QByteArray content = "a plain line of the book";
            for (const MarkedLine &mark : marks) {
                if (mark.page == page && mark.line == line)
                    content = mark.text;
            }
            text += content + '\n';
        }
    }
    return text;
}

int offsetAfterLines(const QByteArray &text, int lines)
{
    int at = 0;
    for (int i = 0; i < lines; ++i)
        at = text.indexOf('\n', at) + 1;
    return at;
}

// Random line contents around the 85-unit cut, with the characters and line
// ends that the stream treats specially.
QString randomLine(std::mt19937 &rng)
{
    std::uniform_int_distribution<int> percent(0, 99);
    const int kind = percent(rng);
    int length;
    if (kind < 10)
        length = 0;
    else if (kind < 45)
        length = std::uniform_int_distribution<int>(82, 88)(rng);
    else if (kind < 55)
        length = std::uniform_int_distribution<int>(168, 172)(rng);
    else if (kind < 60)
        length = std::uniform_int_distribution<int>(86, 300)(rng);
    else
        length = std::uniform_int_distribution<int>(1, 84)(rng);

    static const QString words[] = {QStringLiteral("Chapter"), QStringLiteral("CHAPTER"), QStringLiteral("chapter"),
                                    QStringLiteral("Chapter:"), QStringLiteral("chapters"), QStringLiteral("ChApTeR")};
    QString line;
    while (line.size() < length) {
        const int pick = percent(rng);
        if (pick < 55)
            line += QChar('a' + std::uniform_int_distribution<int>(0, 25)(rng));
        else if (pick < 70)
            line += QLatin1Char(' ');
        else if (pick < 75)
            line += QChar(0x00E9);                       // 2 bytes in UTF-8
        else if (pick < 80)
            line += QChar(0x20AC);                       // 3 bytes
        else if (pick < 85)
            line += QString::fromUcs4(U"\U0001F600", 1); // 4 bytes, a surrogate pair
        else if (pick < 87)
            line += QLatin1Char('\r');
        else if (pick < 88)
            line += QLatin1Char('\t');
        else if (pick < 89)
            line += QChar(0);
        else if (pick < 95)
            line += QLatin1Char(' ') + words[percent(rng) % 6] + QLatin1Char(' ');
        else
            line += words[percent(rng) % 6];
    }
    return line;
}

QByteArray randomBook(std::mt19937 &rng)
{
    std::uniform_int_distribution<int> percent(0, 99);
    const int lines = percent(rng) < 80 ? std::uniform_int_distribution<int>(0, 400)(rng)
                                        : std::uniform_int_distribution<int>(400, 1500)(rng);
    const int endStyle = percent(rng);
    QString text;
    for (int i = 0; i < lines; ++i) {
        text += randomLine(rng);
        const int end = endStyle < 30 ? 0 : endStyle < 50 ? 30 : percent(rng);
        if (end < 40)
            text += QLatin1Char('\n');
        else if (end < 75)
            text += QStringLiteral("\r\n");
        else if (end < 88)
            text += QLatin1Char('\r');
        else if (end < 95)
            text += QStringLiteral("\r\r\n");
        // else: no line end, the next line runs on
    }
    if (percent(rng) < 30 && !text.isEmpty())
        text.chop(1);

    const int encoding = percent(rng);
    QByteArray bytes;
    if (encoding < 8) {
        const bool little = percent(rng) < 50;
        const QByteArray bom = little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        bytes = bom + encodedAs(text, little ? "UTF-16LE" : "UTF-16BE");
        if (percent(rng) < 30)
            bytes.chop(1); // an odd byte at the end
    } else {
        bytes = text.toUtf8();
        if (encoding < 25)
            bytes.prepend(kUtf8Bom);
        if (encoding >= 90 && !bytes.isEmpty()) {
            // Bytes that are not UTF-8, anywhere.
            const int bad = std::uniform_int_distribution<int>(1, 6)(rng);
            for (int i = 0; i < bad; ++i) {
                const int at = std::uniform_int_distribution<int>(0, bytes.size() - 1)(rng);
                bytes[at] = char(std::uniform_int_distribution<int>(0x80, 0xFF)(rng));
            }
        }
    }
    return bytes;
}

// Prose as most books are: words of ASCII or accented letters on lines of
// under 85 units, now and then a paragraph on one long line, a chapter title.
QString proseLine(std::mt19937 &rng, bool accented)
{
    std::uniform_int_distribution<int> percent(0, 99);
    const int kind = percent(rng);
    if (kind < 5)
        return QString();
    if (kind < 8)
        return (percent(rng) < 50 ? QStringLiteral("CHAPTER ") : QStringLiteral("Chapter ")) + QString::number(kind);
    const int length = kind < 16 ? std::uniform_int_distribution<int>(85, 1500)(rng)
                                 : std::uniform_int_distribution<int>(20, 84)(rng);
    QString line;
    while (line.size() < length) {
        for (int i = std::uniform_int_distribution<int>(1, 9)(rng); i > 0; --i) {
            const int pick = percent(rng);
            if (accented && pick < 20)
                line += QChar(0x00E9);
            else if (accented && pick < 23)
                line += QChar(0x20AC);
            else if (accented && pick < 24)
                line += QString::fromUcs4(U"\U0001F600", 1);
            else
                line += QChar('a' + pick % 26);
        }
        if (std::uniform_int_distribution<int>(0, 999)(rng) < 3)
            line += QStringLiteral(" chapter");
        line += QLatin1Char(' ');
    }
    // The word right before the line end, or no space there.
    if (percent(rng) < 15)
        line += QStringLiteral("chapter");
    else if (percent(rng) < 50)
        line.chop(1);
    return line;
}

QByteArray largeBook(std::mt19937 &rng, int style)
{
    std::uniform_int_distribution<int> percent(0, 99);
    const int lines = std::uniform_int_distribution<int>(300, 5000)(rng);
    QString text;
    for (int i = 0; i < lines; ++i) {
        if (style == 0) {
            text += randomLine(rng);
            const int end = percent(rng);
            text += end < 50 ? QStringLiteral("\n") : end < 80 ? QStringLiteral("\r\n") : end < 90 ? QStringLiteral("\r") : QString();
        } else {
            text += proseLine(rng, style == 2);
            text += style == 3 ? QStringLiteral("\r\n") : QStringLiteral("\n");
        }
    }
    QByteArray bytes = text.toUtf8();
    if (percent(rng) < 20)
        bytes.prepend(kUtf8Bom);
    return bytes;
}

// Text full of what decodes differently in pieces and byte by byte: bytes
// that are not UTF-8, cut sequences, surrogates, overlong forms, byte order
// marks, NULs and lone CRs, past one piece of the stream now and then.
QByteArray malformedBook(std::mt19937 &rng)
{
    static const char *const sequences[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xEF\xBB\xBF",
                                            "\xED\xA0\x80", "\xC0\x80", "\xF4\x90\x80\x80", "\xE2\x82",
                                            "\xF0\x9F", "\x82\xA0", "\xFF\xFE"};
    std::uniform_int_distribution<int> percent(0, 99);
    const int size = std::uniform_int_distribution<int>(500, 24000)(rng);
    const int stray = percent(rng) % 4 * 5; // how often a byte of 0x80 and above stands alone
    QByteArray text;
    while (text.size() < size) {
        const int pick = percent(rng);
        if (pick < 60)
            text += char('a' + percent(rng) % 26);
        else if (pick < 70)
            text += ' ';
        else if (pick < 75)
            text += '\n';
        else if (pick < 77)
            text += '\r';
        else if (pick < 78)
            text += '\0';
        else if (pick < 78 + stray)
            text += char(0x80 + percent(rng));
        else if (pick < 96)
            text += sequences[percent(rng) % 11];
        else
            text += "chapter ";
    }
    return text;
}

QString booksFolder()
{
    const QByteArray fromEnvironment = qgetenv("QUILLMERE_SAMPLE_BOOKS");
    if (!fromEnvironment.isEmpty())
        return QString::fromLocal8Bit(fromEnvironment);
    // The project's checkout sits beside the shared folder of sample books.
    return QFileInfo(QStringLiteral(__FILE__)).absoluteDir().filePath(QStringLiteral("../../shared/books"));
}

} // namespace

void BookIndexTest::cleanup()
{
    setLocaleCodec(QByteArray());
}

void BookIndexTest::pagesAndChapters_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<int>>("pageOffsets");
    QTest::addColumn<QList<int>>("chapterPages");

    QTest::newRow("empty file") << QByteArray() << QList<int>{0} << QList<int>{0};

    const QByteArray thirtyThree = repeatLines("short line\n", 33);
    QTest::newRow("33 lines: one page") << thirtyThree << QList<int>{0, int(thirtyThree.size())} << QList<int>{0};
    const QByteArray twelve = repeatLines("short line\n", 12);
    QTest::newRow("12 lines: one page") << twelve << QList<int>{0, int(twelve.size())} << QList<int>{0};

    const QByteArray sixtySix = repeatLines("short line\n", 66);
    QTest::newRow("66 lines: two pages") << sixtySix << QList<int>{0, int(sixtySix.size() / 2), int(sixtySix.size())}
                                         << QList<int>{0};

    // 200 characters are three lines of the page: the page ends 2 file lines early.
    const QByteArray longLine = QByteArray(200, 'x') + '\n';
    const QByteArray withLong = longLine + repeatLines("short line\n", 40);
    QTest::newRow("200-character line counts three")
        << withLong << QList<int>{0, offsetAfterLines(withLong, 31), int(withLong.size())} << QList<int>{0};

    const QByteArray chapters37 = bookWithMarks(9, {{3, 4, "Chapter 3"}, {7, 10, "CHAPTER SEVEN"}});
    QTest::newRow("chapters on pages 3 and 7: only 7")
        << chapters37 << QList<int>() << QList<int>{0, 7};
    const QByteArray twiceOn6 = bookWithMarks(8, {{6, 1, "chapter one"}, {6, 20, "Chapter two"}});
    QTest::newRow("twice on page 6: once") << twiceOn6 << QList<int>() << QList<int>{0, 6};
    const QByteArray on4 = bookWithMarks(8, {{4, 10, "Chapter four"}});
    QTest::newRow("page 4 is not searched") << on4 << QList<int>() << QList<int>{0};
    const QByteArray on5and6 = bookWithMarks(8, {{5, 32, "the last line: chapter"}, {6, 0, "chapter first"}});
    QTest::newRow("pages 5 and 6: both") << on5and6 << QList<int>() << QList<int>{0, 5, 6};
    const QByteArray colon = bookWithMarks(10, {{8, 3, "Chapter:"}, {9, 3, "Chapter."}, {9, 4, "x\tChapter"}});
    QTest::newRow("Chapter: is not a chapter") << colon << QList<int>() << QList<int>{0};
}

void BookIndexTest::pagesAndChapters()
{
    QFETCH(QByteArray, content);
    QFETCH(QList<int>, pageOffsets);
    QFETCH(QList<int>, chapterPages);
    TestLayout layout;
    const Indexes indexes = indexesOf(layout, content);
    if (!pageOffsets.isEmpty())
        QCOMPARE(indexes.fast.pageOffsets, pageOffsets);
    QCOMPARE(indexes.fast.chapterPages, chapterPages);
    COMPARE_INDEX(indexes.fast, indexes.plain);
    COMPARE_INDEX(indexes.decoded, indexes.plain);
}

void BookIndexTest::trickyFilesMatchTheStream_data()
{
    QTest::addColumn<QByteArray>("content");
    const QByteArray x84(84, 'x');
    const QByteArray x85(85, 'x');
    const QByteArray euro = QString(QChar(0x20AC)).toUtf8();
    const QByteArray smile = QString::fromUcs4(U"\U0001F600", 1).toUtf8();

    QTest::newRow("85 units then LF: an empty line follows") << repeatLines(x85 + '\n', 70);
    QTest::newRow("85 units then CRLF") << repeatLines(x85 + "\r\n", 70);
    QTest::newRow("84 units then CRLF: the CR is cut") << repeatLines(x84 + "\r\n", 70);
    QTest::newRow("84 units, CRLF, chapter at the end")
        << repeatLines(QByteArray(77, 'x') + "chapter\r\n", 300);
    QTest::newRow("CR alone inside lines") << repeatLines("one\rtwo\r\rthree\n", 80);
    QTest::newRow("CR CR LF") << repeatLines("a line of text\r\r\n", 120);
    QTest::newRow("only CRs") << repeatLines("a line chapter\r", 400);
    QTest::newRow("final CR") << repeatLines("line\n", 40) + "last\r";
    QTest::newRow("no final line end") << repeatLines("line\n", 65) + "last";
    QTest::newRow("only a BOM") << kUtf8Bom;
    QTest::newRow("BOM and lines") << kUtf8Bom + repeatLines("line\n", 100);
    QTest::newRow("surrogate pair at unit 85") << repeatLines(x84 + smile + "tail\n", 80);
    QTest::newRow("surrogate pair at unit 84") << repeatLines(QByteArray(83, 'x') + smile + "tail\n", 80);
    QTest::newRow("3-byte characters across 85") << repeatLines(QByteArray(80, 'y') + euro.repeated(10) + '\n', 90);
    QTest::newRow("NUL bytes") << repeatLines(QByteArray("nul\0inside\n", 11), 90);
    QTest::newRow("BOM in the middle") << repeatLines("line\n", 40) + kUtf8Bom + repeatLines("more\n", 40);
    QTest::newRow("invalid UTF-8") << repeatLines("bad \xC3\x28 and \xE2\x82 and \xFF\xFE end\n", 90);
    QTest::newRow("truncated character at the end") << repeatLines("line\n", 40) + "\xE2\x82";
    QTest::newRow("UTF-16LE with BOM")
        << QByteArray("\xFF\xFE") + encodedAs(QStringLiteral("line\r\n").repeated(100), "UTF-16LE");
    QTest::newRow("UTF-16BE with BOM, odd end")
        << QByteArray("\xFE\xFF") + encodedAs(QStringLiteral("l\n").repeated(100), "UTF-16BE") + 'x';
    QTest::newRow("UTF-32LE with BOM")
        << QByteArray("\xFF\xFE\0\0", 4) + encodedAs(QStringLiteral("line\n").repeated(100), "UTF-32LE");
    // Lines that end exactly where the stream's pieces of 16384 bytes end.
    QByteArray pieces;
    while (pieces.size() < 70000)
        pieces += QByteArray(63, 'p') + '\n';
    QTest::newRow("lines ending at piece ends") << pieces;
    QByteArray split;
    while (split.size() < 70000)
        split += QByteArray(60, 's') + euro + '\n';
    QTest::newRow("characters split at piece ends") << split;
}

void BookIndexTest::trickyFilesMatchTheStream()
{
    QFETCH(QByteArray, content);
    TestLayout layout;
    const Indexes indexes = indexesOf(layout, content);
    // Qt 6's stream reads malformed UTF-8 otherwise than the index, which
    // replays Qt 5's: the comparison runs where the two streams agree.
    if (streamsOfBothQtAgreeOn(content)) {
        COMPARE_INDEX(indexes.fast, indexes.plain);
        COMPARE_INDEX(indexes.decoded, indexes.plain);
        COMPARE_INDEX(indexes.unitByUnit, indexes.plain);
    }
}

void BookIndexTest::randomFilesMatchTheStream()
{
    std::mt19937 rng(20240607);
    TestLayout layout;
    int pagesSeen = 0, chaptersSeen = 0;
    for (int round = 0; round < 300; ++round) {
        const QByteArray content = randomBook(rng);
        const Indexes indexes = indexesOf(layout, content);
        const bool replayed = streamsOfBothQtAgreeOn(content);
        if (replayed && (!sameIndex(indexes.fast, indexes.plain) || !sameIndex(indexes.decoded, indexes.plain)
                         || !sameIndex(indexes.unitByUnit, indexes.plain))) {
            layout.writeFile(QStringLiteral("failing.txt"), content);
            qWarning("round %d: %d bytes differ", round, int(content.size()));
        }
        if (replayed) {
            COMPARE_INDEX(indexes.fast, indexes.plain);
            COMPARE_INDEX(indexes.decoded, indexes.plain);
            COMPARE_INDEX(indexes.unitByUnit, indexes.plain);
        }
        pagesSeen += indexes.plain.pageOffsets.size() - 1;
        chaptersSeen += indexes.plain.chapterPages.size() - 1;
    }
    // The cases must reach past the fifth page and find chapters.
    QVERIFY(pagesSeen > 1000);
    QVERIFY(chaptersSeen > 100);
}

void BookIndexTest::largeBooksMatchUnitByUnit()
{
    // Books of many pieces, read mostly from the block masks, against the
    // reading unit by unit; a byte that is not UTF-8 near the end must send
    // the whole book to the decoding path.
    std::mt19937 rng(31337);
    const qtcompat::StreamCodec utf8 = qtcompat::utf8Codec();
    qint64 bytesSeen = 0;
    for (int round = 0; round < 80; ++round) {
        QByteArray content = largeBook(rng, round % 4);
        if (round % 10 == 9)
            content[content.size() - 1 - int(rng() % 100)] = char(0xFF);
        const BookIndex fast = indexBookBytes(content, utf8);
        const BookIndex byUnits = indexBookBytesUnitByUnit(content, utf8);
        if (!sameIndex(fast, byUnits))
            qWarning("round %d (style %d): %d bytes differ", round, round % 4, int(content.size()));
        COMPARE_INDEX(fast, byUnits);
        QCOMPARE(fast.positionLost, byUnits.positionLost);
        bytesSeen += content.size();
    }
    QVERIFY(bytesSeen > 80 * 100 * 1024);
}

void BookIndexTest::malformedTextMatchesTheStream_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("localeCodec");
    // Found comparing with the stream on random text.
    QTest::newRow("pos() fails on the first page") << "data/position-lost.txt" << QByteArray("UTF-8");
    QTest::newRow("last bytes read again") << "data/stream-never-ends.txt" << QByteArray("UTF-8");
    QTest::newRow("buffer emptied after pos()") << "data/position-lost-later.txt" << QByteArray("UTF-8");
    QTest::newRow("decoder restored with bytes waiting")
        << "data/decoder-restored-with-waiting-bytes.txt" << QByteArray("UTF-8");
    QTest::newRow("buffer emptied, decoder not copyable")
        << "data/emptied-buffer-uncopyable-decoder.txt" << QByteArray("Shift_JIS");
}

void BookIndexTest::malformedTextMatchesTheStream()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, localeCodec);
    if (!setLocaleCodec(localeCodec))
        QSKIP("Qt 6 streams read UTF-8 whatever the locale");
    QFile in(QFINDTESTDATA(file));
    QVERIFY(in.open(QIODevice::ReadOnly));
    TestLayout layout;
    const QByteArray content = in.readAll();
    const Indexes indexes = indexesOf(layout, content);
    if (!streamsOfBothQtAgreeOn(content))
        QSKIP("this Qt's stream reads the malformed text otherwise than Qt 5's, which the index replays");
    COMPARE_INDEX(indexes.fast, indexes.plain);
    COMPARE_INDEX(indexes.decoded, indexes.plain);
    QCOMPARE(indexes.fast.positionLost, indexes.plain.positionLost);
}

void BookIndexTest::randomMalformedTextMatchesTheStream()
{
    std::mt19937 rng(424242);
    TestLayout layout;
    int lost = 0, compared = 0;
    for (int round = 0; round < 400; ++round) {
        // A decoder QTextStream can copy, and one it cannot.
        const QByteArray content = malformedBook(rng);
        if (!setLocaleCodec(round % 4 == 3 ? "Shift_JIS" : "UTF-8"))
            continue; // Qt 6 streams read UTF-8 whatever the locale
        const Indexes indexes = indexesOf(layout, content);
        // Qt 6's stream reads malformed UTF-8 otherwise than the decoding
        // that replays Qt 5's: there the index is the stream's plain reading.
        const bool replayed = streamsOfBothQtAgreeOn(content);
        if (!replayed)
            continue;
        ++compared;
        if (!sameIndex(indexes.fast, indexes.plain) || !sameIndex(indexes.decoded, indexes.plain)) {
            layout.writeFile(QStringLiteral("failing.txt"), content);
            qWarning("round %d: %d bytes differ", round, int(content.size()));
        }
        COMPARE_INDEX(indexes.fast, indexes.plain);
        COMPARE_INDEX(indexes.decoded, indexes.plain);
        QCOMPARE(indexes.fast.positionLost, indexes.plain.positionLost);
        lost += indexes.plain.positionLost;
    }
    // The texts this Qt's stream reads otherwise than Qt 5's (Qt 6) were
    // left out above, and with them those on which the stream loses its
    // position.
    if (compared < 400)
        QSKIP("this Qt's stream reads some malformed texts otherwise than Qt 5's, which the index replays");
    // Some of them must make the stream lose its position.
    QVERIFY(lost > 5);
}

void BookIndexTest::otherLocaleCodecsMatchTheStream_data()
{
    QTest::addColumn<QByteArray>("codecName");
    QTest::newRow("ISO-8859-1") << QByteArray("ISO-8859-1");
    QTest::newRow("ISO-8859-15") << QByteArray("ISO-8859-15");
    QTest::newRow("Shift_JIS") << QByteArray("Shift_JIS");
}

void BookIndexTest::otherLocaleCodecsMatchTheStream()
{
    QFETCH(QByteArray, codecName);
    if (!setLocaleCodec(codecName))
        QSKIP("Qt 6 streams read UTF-8 whatever the locale");
    std::mt19937 rng(7);
    TestLayout layout;
    for (int round = 0; round < 30; ++round) {
        const QByteArray content = randomBook(rng);
        const Indexes indexes = indexesOf(layout, content);
        COMPARE_INDEX(indexes.fast, indexes.plain);
        COMPARE_INDEX(indexes.decoded, indexes.plain);
    }
}

void BookIndexTest::unopenedFileGivesEmptyIndex()
{
    TestLayout layout;
    QFile file(layout.path(QStringLiteral("missing.txt")));
    QVERIFY(!file.open(QIODevice::ReadOnly));
    QTextStream stream(&file);
    const BookIndex index = indexBook(file, stream);
    QCOMPARE(index.pageOffsets, QList<int>{0});
    QCOMPARE(index.chapterPages, QList<int>{0});
}

void BookIndexTest::progressGrowsToTheEnd()
{
    TestLayout layout;
    const QByteArray content = repeatLines("a line of a long book, long enough to report progress\n", 60000);
    const QString path = layout.writeFile(QStringLiteral("long.txt"), content);
    for (bool decoded : {false, true}) {
        QList<qint64> seen;
        const IndexProgress progress = [&](qint64 done, qint64 total) {
            QCOMPARE(total, qint64(content.size()));
            seen.append(done);
        };
        if (decoded) {
            indexBookBytesDecoded(content, qtcompat::utf8Codec(), progress);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QTextStream stream(&file);
            indexBook(file, stream, progress);
            QCOMPARE(stream.pos(), qint64(0));
        }
        QVERIFY(seen.size() >= 2);
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        QVERIFY(seen.last() <= content.size());
        // Reports come a megabyte apart: the last one is near the end.
        QVERIFY2(seen.last() >= content.size() / 10 * 9, qPrintable(QString::number(seen.last())));
    }
}

void BookIndexTest::realBooksMatchTheStream()
{
    const QDir folder(booksFolder());
    const QStringList books = folder.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    if (books.isEmpty()) {
        const QString where = QDir::cleanPath(folder.absolutePath());
        // CI has the books and asks for them: there a missing folder is a failure.
        if (!qEnvironmentVariableIsEmpty("QUILLMERE_REQUIRE_SAMPLE_BOOKS"))
            QFAIL(qPrintable(QStringLiteral("no sample books in %1").arg(where)));
        QSKIP(qPrintable(QStringLiteral("no sample books in %1: this comparison runs in CI, where they lie in "
                                        "../shared/books beside the checkout; set QUILLMERE_SAMPLE_BOOKS to a "
                                        "folder of .txt books to run it here").arg(where)));
    }
    // The plain reading takes about 12 s per MB and grows with the square of
    // the size: larger books are compared on their first 200 KB, and whole
    // through the decoding path.
    constexpr int kPlainLimit = 200 * 1024;
    TestLayout layout;
    for (const QString &name : books) {
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QByteArray head = content;
        if (head.size() > kPlainLimit)
            head.truncate(head.lastIndexOf('\n', kPlainLimit) + 1);
        const Indexes headIndexes = indexesOf(layout, head);
        COMPARE_INDEX(headIndexes.fast, headIndexes.plain);
        COMPARE_INDEX(headIndexes.decoded, headIndexes.plain);
        if (head.size() < content.size()) {
            const Indexes whole = indexesOf(layout, content, false);
            COMPARE_INDEX(whole.fast, whole.decoded);
            QVERIFY(whole.fast.pageOffsets.size() > headIndexes.fast.pageOffsets.size());
        }
    }
}

namespace {
// The reads of `text` from its start, `count` of them: up to 85 units of
// text and the line end ("\r\n", "\n" or "\r") that comes within them.
QStringList readsOf(const QString &text, int count)
{
    QStringList reads;
    qsizetype at = 0;
    while (reads.size() < count) {
        const qsizetype first = at;
        while (at - first < kMaxLineLength && at < text.size() && text.at(at) != QLatin1Char('\n')
               && text.at(at) != QLatin1Char('\r'))
            ++at;
        reads.append(text.mid(first, at - first));
        if (at - first < kMaxLineLength && at < text.size())
            at += text.mid(at, 2) == QLatin1String("\r\n") ? 2 : 1;
    }
    return reads;
}
} // namespace

namespace {
// Whether page `page` read from the book's open file, which reads only the
// bytes of the page and of those before it, is `shown`.
bool shownAlikeFromFile(QFile &file, const QByteArray &encoding, const QList<int> &pageOffsets, int page,
                        const PageText &shown)
{
    const PageText fromFile = readBookPageInFile(file, encoding, pageOffsets, page);
    return fromFile.lines == shown.lines && fromFile.end == shown.end;
}
} // namespace

void BookIndexTest::ownReadingKeepsTheStreamPositionsOfUnicodeBooks()
{
    // Well-formed UTF-8, and UTF-16 or UTF-32 after a byte order mark: the
    // reader's own decoding pages them as the stream did, and each page
    // shows the lines the stream reads there, up to where the next begins.
    // The stream reads a "\r" as text but before a "\n", and a line of 84
    // units and "\r\n" as 85 units and an empty line; the reader ends a
    // line at every line end. So books with carriage returns are paged as
    // the decoding pages them, and their pages show the reads of their text.
    std::mt19937 rng(5150);
    TestLayout layout;
    int books = 0, pages = 0;
    for (int round = 0; round < 100; ++round) {
        const QByteArray content = randomBook(rng);
        const QByteArray encoding = detectEncoding(content, true);
        const bool unicode = encoding.startsWith("UTF-16") || encoding.startsWith("UTF-32")
                                 ? (content.size() % (encoding.startsWith("UTF-16") ? 2 : 4)) == 0
                                 : indexWellFormedUtf8(content).has_value();
        if (!unicode)
            continue;
        const BookIndex own = pageBookBytes(content, encoding);
        // The toolkit's decoding drops the byte order mark, as the reader's does.
        const QString text = qtcompat::decodedWith(content, encoding.constData());
        if (text.contains(QLatin1Char('\r'))) {
            COMPARE_INDEX(pageBookBytesByDecoding(content, encoding), own);
            const QStringList reads = readsOf(text, kLinesPerPage * (int(own.pageOffsets.size()) - 1));
            QFile shownFile(layout.writeFile(QStringLiteral("book.txt"), content));
            QVERIFY(shownFile.open(QIODevice::ReadOnly));
            for (int page = 0; page + 1 < own.pageOffsets.size(); ++page) {
                const PageText shown = readBookPage(content, encoding, own.pageOffsets, page);
                QCOMPARE(shown.end, qint64(own.pageOffsets.at(page + 1)));
                QVERIFY(shownAlikeFromFile(shownFile, encoding, own.pageOffsets, page, shown));
                QCOMPARE(shown.lines, reads.mid(page * kLinesPerPage, kLinesPerPage));
                ++pages;
            }
            ++books;
            continue;
        }
        const Indexes indexes = indexesOf(layout, content);
        if (!sameIndex(own, indexes.plain) || !sameIndex(pageBookBytesByDecoding(content, encoding), indexes.plain))
            qWarning("round %d: %s, %d bytes", round, encoding.constData(), int(content.size()));
        COMPARE_INDEX(own, indexes.plain);
        COMPARE_INDEX(pageBookBytesByDecoding(content, encoding), indexes.plain);

        // The lines of each page as the stream read them while paging.
        QFile file(layout.path(QStringLiteral("book.txt")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QTextStream stream(&file);
        QFile shownFile(file.fileName());
        QVERIFY(shownFile.open(QIODevice::ReadOnly));
        for (int page = 0; page + 1 < own.pageOffsets.size(); ++page) {
            const PageText shown = readBookPage(content, encoding, own.pageOffsets, page);
            QCOMPARE(shown.end, qint64(own.pageOffsets.at(page + 1)));
            QVERIFY(shownAlikeFromFile(shownFile, encoding, own.pageOffsets, page, shown));
            // The stream drops a carriage return that ends a cut line when
            // it has read the file to its end, whatever line that is; the
            // reader only on the book's last read.
            QStringList read, shownLines = shown.lines;
            for (int line = 0; line < kLinesPerPage; ++line) {
                read << stream.readLine(kMaxLineLength);
                if (shownLines[line].size() == kMaxLineLength && read.last().size() == kMaxLineLength - 1
                    && shownLines[line].endsWith(QLatin1Char('\r')))
                    shownLines[line].chop(1);
            }
            QCOMPARE(stream.pos(), qint64(own.pageOffsets.at(page + 1)));
            QCOMPARE(shownLines, read);
            ++pages;
        }
        ++books;
    }
    QVERIFY(books > 70);
    QVERIFY(pages > 500);
}

// Found by fuzzing: on these texts QTextStream never reports its end once
// pos() has been asked, so reading "until the end" looped forever and filled
// the memory with pages. On one it re-reads its last bytes; on the other
// pos() fails (-1) on the first page.
void BookIndexTest::bookWhoseStreamNeverReportsItsEnd_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QList<int>>("pageOffsets");
    QTest::newRow("last bytes read again") << "data/stream-never-ends.txt" << QList<int>{0, 1381};
    QTest::newRow("position lost") << "data/position-lost.txt" << QList<int>{0, 1479};
    // Here pos() leaves the buffer with one unit, a newline: the next line
    // empties it, and the stream decodes again from there.
    QTest::newRow("buffer emptied after pos()") << "data/position-lost-later.txt"
                                                    << QList<int>{0, 1641, 3276, 4907, 6247, 7462};
}

void BookIndexTest::bookWhoseStreamNeverReportsItsEnd()
{
    QFETCH(QString, file);
    QFETCH(QList<int>, pageOffsets);
    const QString source = QFINDTESTDATA(file);
    QVERIFY(!source.isEmpty());
    QFile in(source);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray text = in.readAll();
    ReaderFixture fixture;
    fixture.routineBoxes = QStringList{kIndexingBox, kNewStatsBox};
    const QString path = fixture.layout.writeFile("books/never-ends.txt", text);

    QFile plainFile(path);
    QVERIFY(plainFile.open(QIODevice::ReadOnly));
    QTextStream plainStream(&plainFile);
    const BookIndex plain = indexStreamPlainly(plainStream);
    // Positions of Qt 5's stream; Qt 6's reads these bytes in its own way,
    // and only the rest holds there.
    if (streamsOfBothQtAgreeOn(text))
        QCOMPARE(plain.pageOffsets, pageOffsets);
    QCOMPARE(plain.pageOffsets.last(), int(text.size()));

    // These bytes hold NULs: the window refuses them as no text...
    fixture.window->openChosenPath(path);
    QCOMPARE(fixture.boxes.messageTexts(), QStringList{"Error|Not a text file: " + path});
    QVERIFY(!book->stream);
    fixture.boxes.clear();
    // ...and the library pages them through its own decoding, not the
    // stream: the pages reach the end of the file and each shows up to where
    // the next begins.
    QString folder = fixture.layout.folder("books");
    QString name = QStringLiteral("never-ends.txt");
    _current_book record;
    record.location = &folder;
    record.title = &name;
    lib->init_book(&record);
    const BookIndex own = pageBookBytes(text, detectEncoding(text, true));
    QCOMPARE(record.page_offsets, own.pageOffsets);
    QCOMPARE(record.chapter_pages, own.chapterPages);
    QCOMPARE(record.page_offsets.last(), int(text.size()));
    for (int page = 0; page + 1 < record.page_offsets.size(); ++page)
        QCOMPARE(readBookPage(text, record.encoding, record.page_offsets, page).end,
                 qint64(record.page_offsets.at(page + 1)));
    lib->closeBook(&record);
    fixture.finish();
}

QTEST_MAIN(BookIndexTest)
#include "tst_bookindex.moc"
