#include "library/bookencoding.h"
#include "library/bookindex.h"
#include "library/streamindex.h"
#include "library/bookpages.h"
#include "library/encodingchoices.h"
#include "library/librarydb.h"
#include "library/pagegeometry.h"
#include "library/pagetext.h"
#include "library/searchabletext.h"
#include "reader/quillmere.h"

#include "common/qtcompat.h"
#include "encodingfixtures.h"
#include "testsupport.h"

#include <QFile>
#include <QMenu>
#include <QTextStream>
#include <QtTest>

#include <vector>

// Books in other encodings than UTF-8: detection, the pages made and shown
// through the reader's own decoding, the choice of an encoding and the
// replacement of pages stored under another reading.
class EncodingsTest : public ReaderTestBase
{
    Q_OBJECT
public:
    // Most tests need no window; the others make theirs after writing what
    // it should find. Every new book shows the routine boxes; a test counts
    // them where they matter.
    EncodingsTest() : ReaderTestBase(ReaderFixture::NoWindow, {kIndexingBox, kNewStatsBox}) {}

private slots:
    void booksShowTheirOriginalText_data();
    void booksShowTheirOriginalText();
    void lineEndsReadAlike_data();
    void lineEndsReadAlike();
    void undefinedBytesAreReplaced_data();
    void undefinedBytesAreReplaced();
    void detectionLooksAtASample();
    void pagingFromTheBytesMatchesTheDecoding_data();
    void pagingFromTheBytesMatchesTheDecoding();
    void plainTextIsToldWithoutTheDetector_data();
    void plainTextIsToldWithoutTheDetector();
    void choicesFileKeepsOnlyWhatItCanRead();
    void pagesStoredUnderTheStreamAreReplaced();
    void choosingAnEncodingRepagesAtTheSameByte();
    void choicesBelongToTheBookFile();
    void choicesFileThatCannotBeReadIsKept();
    void pageMenuOffersTheEncodings();
};

namespace {
// What the pages of the text are, read from the text itself: where each
// begins in the bytes, their lines, the chapters.
struct ExpectedPages {
    QList<int> offsets{0};
    QList<int> chapters{0};
    QList<QStringList> lines;
};

ExpectedPages expectedPages(const Fixture &book)
{
    ExpectedPages expected;
    const QString &text = book.text;
    const int n = text.size();
    int unit = 0, countdown = 6, page = 0;
    do {
        --countdown;
        bool chapter = false;
        QStringList lines;
        for (int read = 0; read < kLinesPerPage; ++read) {
            // Up to 85 units of text, and the line end ("\r\n", "\n" or
            // "\r") that comes within them.
            const int first = unit;
            while (unit - first < kMaxLineLength && unit < n && text.at(unit) != QLatin1Char('\n')
                   && text.at(unit) != QLatin1Char('\r'))
                ++unit;
            lines.append(text.mid(first, unit - first));
            if (unit - first < kMaxLineLength && unit < n)
                unit += text.mid(unit, 2) == QLatin1String("\r\n") ? 2 : 1;
            chapter = chapter || (countdown <= 0 && hasChapterWord(lines.last()));
        }
        if (chapter) {
            expected.chapters.append(page);
            countdown = 1;
        }
        expected.offsets.append(int(book.byteEnd[std::size_t(unit - 1)]));
        expected.lines.append(lines);
        ++page;
    } while (unit < n);
    return expected;
}

// The page as the browser gives its text back: no-break spaces become
// spaces, a carriage return left in a line breaks it.
QString asShown(QString page)
{
    return page.replace(QChar(0x00A0), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

int indexingBoxes(const DialogAnswerer &boxes)
{
    return int(boxes.messageTexts().count(kIndexingBox));
}
} // namespace

void EncodingsTest::booksShowTheirOriginalText_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QString>("sample");
    for (const EncodingCase &one : encodingCases())
        QTest::newRow(one.name) << one.encoding << one.sample;
}

void EncodingsTest::booksShowTheirOriginalText()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QString, sample);
    const char *legacy = encoding == "UTF-8" ? nullptr : encoding.constData();
    const Fixture book = makeBook(sample, legacy);
    if (legacy)
        QCOMPARE(qtcompat::decodedWith(book.bytes, legacy), book.text); // every character has its bytes

    QCOMPARE(detectEncoding(book.bytes, true), encoding);
    QCOMPARE(detectEncoding(book.bytes.left(kDetectionSampleBytes), false), encoding);

    const ExpectedPages expected = expectedPages(book);
    QVERIFY(expected.offsets.size() > 12);
    QVERIFY(expected.chapters.size() > 3);
    const BookIndex index = pageBookBytes(book.bytes, encoding);
    QCOMPARE(index.pageOffsets, expected.offsets);
    QCOMPARE(index.chapterPages, expected.chapters);
    for (int page = 0; page + 1 < index.pageOffsets.size(); ++page) {
        const PageText shown = readBookPage(book.bytes, encoding, index.pageOffsets, page);
        QCOMPARE(shown.lines, expected.lines.at(page));
        QCOMPARE(shown.end, qint64(index.pageOffsets.at(page + 1)));
    }

    // From the file, only the page's bytes are read.
    const QString path = layout->writeFile(QStringLiteral("book.txt"), book.bytes);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const PageText third = readBookPageInFile(file, encoding, index.pageOffsets, 3);
    QCOMPARE(third.lines, expected.lines.at(3));
    QCOMPARE(third.end, qint64(index.pageOffsets.at(4)));
    QCOMPARE(pageBook(file, encoding).pageOffsets, index.pageOffsets);
}

void EncodingsTest::lineEndsReadAlike_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines"); // the first lines shown, the others empty
    const QString line84 = QStringLiteral("\u00e9t\u00e9 ").repeated(21);
    const QString line85 = line84 + QLatin1Char('x');
    const struct {
        const char *name;
        QString text;
        QStringList lines;
    } cases[] = {
        {"LF", QStringLiteral("ab\ncd\n\nef"), {"ab", "cd", "", "ef"}},
        {"CRLF", QStringLiteral("ab\r\ncd\r\n\r\nef\r\n"), {"ab", "cd", "", "ef"}},
        {"lone CR", QStringLiteral("ab\rcd\r\ref\r"), {"ab", "cd", "", "ef"}},
        {"CR CR LF", QStringLiteral("ab\r\r\ncd"), {"ab", "", "cd"}},
        {"CRLF line of 84", line84 + QStringLiteral("\r\ncd\r\n"), {line84, "cd"}},
        {"CRLF line of 85", line85 + QStringLiteral("\r\ncd\r\n"), {line85, "", "cd"}},
        {"CR line of 84", line84 + QStringLiteral("\rcd"), {line84, "cd"}},
        {"CRLF line of 86", line85 + QStringLiteral("y\r\ncd"), {line85, "y", "cd"}},
    };
    for (const char *encoding : {"UTF-8", "windows-1252", "UTF-16LE"}) {
        for (const auto &c : cases)
            QTest::addRow("%s, %s", c.name, encoding) << QByteArray(encoding) << c.text << c.lines;
    }
}

// The paging and the page display read line ends alike in every encoding:
// "\r\n", "\n" or a "\r" alone, never shown, the 85 units of a line its
// text alone.
void EncodingsTest::lineEndsReadAlike()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    const QByteArray bytes = encodedAs(text, encoding.constData());
    const BookIndex index = pageBookBytes(bytes, encoding);
    QCOMPARE(index.pageOffsets, (QList<int>{0, int(bytes.size())}));
    QCOMPARE(pageBookBytesByDecoding(bytes, encoding).pageOffsets, index.pageOffsets);
    while (lines.size() < kLinesPerPage)
        lines.append(QString());
    const PageText shown = readBookPage(bytes, encoding, index.pageOffsets, 0);
    QCOMPARE(shown.lines, lines);
    QCOMPARE(shown.end, qint64(bytes.size()));
    // Search results are placed on the lines as shown.
    const Result<SearchableText> searchable = SearchableText::fromBytes(bytes, encoding, index.pageOffsets);
    QVERIFY(searchable);
    QStringList spanned;
    for (const LineSpan &span : searchable->lineSpans(0))
        spanned.append(searchable->text().mid(span.start, span.length).toString());
    QCOMPARE(spanned, lines);
}

void EncodingsTest::undefinedBytesAreReplaced_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    const QString r(QChar(0xFFFD));
    // Bytes the code page leaves undefined: one U+FFFD each, under either
    // Qt, whose codecs pass them through as C1 controls.
    QTest::newRow("Windows-1252 undefined") << QByteArray("windows-1252") << QByteArray("a\x81\x8D\x8F\x90\x9D\x80z")
                                            << QStringLiteral("a") + r.repeated(5) + QStringLiteral("\u20acz");
    QTest::newRow("Windows-1251 0x98") << QByteArray("windows-1251") << QByteArray("\x98\x99") << r + QStringLiteral("\u2122");
    QTest::newRow("Big5 0x80") << QByteArray("Big5") << QByteArray("\x80\xA4\x40") << r + QStringLiteral("\u4e00");
    QTest::newRow("TIS-620 0x81") << QByteArray("TIS-620") << QByteArray("\x81\xA1") << r + QStringLiteral("\u0e01");
    // The ISO-8859 and EUC encodings define 0x80 to 0x9F as the C1 controls.
    QTest::newRow("ISO-8859-1 C1") << QByteArray("ISO-8859-1") << QByteArray("\x81\xE9") << QStringLiteral("\u0081\u00e9");
    QTest::newRow("EUC-JP C1") << QByteArray("EUC-JP") << QByteArray("\x85") << QStringLiteral("\u0085");
}

void EncodingsTest::undefinedBytesAreReplaced()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    const BookIndex index = pageBookBytes(bytes, encoding);
    QCOMPARE(index.pageOffsets, (QList<int>{0, int(bytes.size())}));
    QCOMPARE(readBookPage(bytes, encoding, index.pageOffsets, 0).lines.first(), shown);
}

void EncodingsTest::detectionLooksAtASample()
{
    // Cut by the end of the sample, a character does not make UTF-8 invalid.
    QByteArray utf8 = QString(QStringLiteral("\u00e9t\u00e9 ")).repeated(20000).toUtf8();
    QCOMPARE(detectEncoding(utf8.left(kDetectionSampleBytes + 1), false), QByteArray("UTF-8"));
    // Byte order marks first, as the stream tells them.
    QCOMPARE(detectEncoding(QByteArray("\xFF\xFE\0\0a\0\0\0", 8), true), QByteArray("UTF-32LE"));
    QCOMPARE(detectEncoding(QByteArray("\xFF\xFEx\0", 4), true), QByteArray("UTF-16LE"));
    QCOMPARE(detectEncoding(QByteArray("\xFE\xFF\0x", 4), true), QByteArray("UTF-16BE"));
    QCOMPARE(detectEncoding(QByteArray("\xEF\xBB\xBFok"), true), QByteArray("UTF-8"));
    QCOMPARE(detectEncoding(QByteArray(), true), QByteArray("UTF-8"));
    // Unsure on Latin text: Windows-1252.
    QCOMPARE(detectEncoding(QByteArray("caf\xE9"), true), QByteArray("windows-1252"));

    QFile file(layout->writeFile(QStringLiteral("w.txt"), makeBook(kWestern, "windows-1252").bytes));
    QVERIFY(file.open(QIODevice::ReadOnly));
    file.seek(17);
    QCOMPARE(detectFileEncoding(file), QByteArray("windows-1252"));
    QCOMPARE(file.pos(), qint64(17));
}

void EncodingsTest::pagingFromTheBytesMatchesTheDecoding_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("bytes");
    // Damaged UTF-8 with characters of four bytes where a read ends (84
    // units then a pair), a chapter word beside them, a return at the end.
    const QByteArray pair("\xF0\x9F\x98\x80");
    QByteArray cut;
    for (int line = 0; line < 400; ++line) {
        cut += QByteArray(84 - line % 3, 'a') + pair + pair + " chapter" + pair + "\n";
        cut += pair + "chapter two\r\n" + (line % 7 == 0 ? "\xFF\xC3 chapter\n" : "Chapter 9\n");
    }
    QTest::newRow("UTF-8, pairs cut") << QByteArray("UTF-8") << cut + "\xE2\x82";
    QTest::newRow("UTF-8, return at the end") << QByteArray("UTF-8") << cut + "\xFF end\r";
    QTest::newRow("UTF-8, a mark alone") << QByteArray("UTF-8") << QByteArray("\xEF\xBB\xBF");
    QTest::newRow("UTF-8, a mark and damage") << QByteArray("UTF-8") << "\xEF\xBB\xBF" + cut;
    QTest::newRow("UTF-8, a lone return") << QByteArray("UTF-8") << QByteArray("\x80\r");
    QByteArray western;
    for (int line = 0; line < 500; ++line)
        western += QByteArray(line % 190, '\xE9') + (line % 5 ? " chapter\r\n" : "\rCHAPTER\n");
    QTest::newRow("Windows-1252") << QByteArray("windows-1252") << western + '\r';
    QTest::newRow("KOI8-R") << QByteArray("KOI8-R") << western;
}

void EncodingsTest::pagingFromTheBytesMatchesTheDecoding()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, bytes);
    const BookIndex fromBytes = pageBookBytes(bytes, encoding);
    const BookIndex decoded = pageBookBytesByDecoding(bytes, encoding);
    QCOMPARE(fromBytes.pageOffsets, decoded.pageOffsets);
    QCOMPARE(fromBytes.chapterPages, decoded.chapterPages);
    QVERIFY(bytes.size() < 100 || decoded.chapterPages.size() > 3);
}

void EncodingsTest::plainTextIsToldWithoutTheDetector_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QByteArray>("told"); // what the bytes alone tell, empty for a doubt
    QTest::newRow("Windows-1252") << QByteArray("windows-1252") << kWestern << QByteArray("windows-1252");
    QTest::newRow("Latin text quoting a Chinese word")
        << QByteArray("GB18030")
        << QStringLiteral("The keeper's own hand, signed with initials \u4e2d\u6587, and the lantern was lit. ")
        << QByteArray();
    QTest::newRow("ISO-8859-15") << QByteArray("ISO-8859-15") << kLatin9 << QByteArray("ISO-8859-15");
    QTest::newRow("GB18030") << QByteArray("GB18030") << kSimplified << QByteArray("GB18030");
    QTest::newRow("Big5") << QByteArray("Big5") << kTraditional << QByteArray("Big5");
    QTest::newRow("Shift_JIS") << QByteArray("Shift_JIS") << kJapanese << QByteArray("Shift_JIS");
    QTest::newRow("Windows-1251") << QByteArray("windows-1251") << kCyrillic << QByteArray("windows-1251");
    QTest::newRow("KOI8-R") << QByteArray("KOI8-R") << kCyrillic << QByteArray("KOI8-R");
    QTest::newRow("ISO-8859-5") << QByteArray("ISO-8859-5") << kCyrillic << QByteArray("ISO-8859-5");
    // Other Latin encodings, Greek and Korean are left to the detector.
    QTest::newRow("Polish, Windows-1250")
        << QByteArray("windows-1250")
        << QStringLiteral("Zażółć gęślą jaźń. W Szczebrzeszynie "
                          "chrząszcz brzmi w trzcinie, którą łatwo złamać. ")
        << QByteArray();
    QTest::newRow("Czech, Windows-1250")
        << QByteArray("windows-1250")
        << QStringLiteral("Příliš žluťoučký kůň úpěl "
                          "ďábelské ódy. Řeřicha roste u řeky. ")
        << QByteArray();
    QTest::newRow("Turkish, Windows-1254")
        << QByteArray("windows-1254")
        << QStringLiteral("Pijamalı hasta yağız şoföre çabucak güvendi. ")
        << QByteArray();
    QTest::newRow("Greek, Windows-1253")
        << QByteArray("windows-1253")
        << QStringLiteral("Ξεσκεπάζω την "
                          "ψυχοφθόρα βδελυ"
                          "γμία. Το γρήγορο "
                          "καφέ πηδά πάνω. ")
        << QByteArray();
    QTest::newRow("Korean, EUC-KR")
        << QByteArray("windows-949")
        << QStringLiteral("다람쥐 헌 쳇바퀴에 타고파. 키스의 "
                          "고유조건은 입술끼리 만나야 하고. ")
        << QByteArray();
}

void EncodingsTest::plainTextIsToldWithoutTheDetector()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QString, sample);
    QFETCH(QByteArray, told);
    const Fixture book = makeBook(sample, encoding.constData());
    const QByteArray bytes = book.bytes;
    QVERIFY(!bytes.isEmpty());
    QCOMPARE(qtcompat::decodedWith(bytes, encoding.constData()), book.text);
    QCOMPARE(plainEncoding(bytes, true), told);
    QCOMPARE(plainEncoding(bytes.left(kDetectionSampleBytes / 4 + 1), false), told);
}

void EncodingsTest::choicesFileKeepsOnlyWhatItCanRead()
{
    const QList<EncodingChoice> choices = parseEncodingChoices(
        "shift_jis\tJapanese.txt\r\nno tab here\n\tno name.txt\nnot-an-encoding\tx.txt\nwindows-1251\tRU.txt\n"
        "KOI8-R\tru.TXT\nBig5\t\nUTF-8\tmac.txt\rUTF-8\tline.txt\n");
    QCOMPARE(choices.size(), 2);
    QCOMPARE(chosenEncoding(choices, QStringLiteral("JAPANESE.txt")), QByteArray("Shift_JIS"));
    QCOMPARE(chosenEncoding(choices, QStringLiteral("ru.txt")), QByteArray("KOI8-R"));
    QCOMPARE(chosenEncoding(choices, QStringLiteral("x.txt")), QByteArray());
    QCOMPARE(formatEncodingChoices(choices), QByteArray("Shift_JIS\tJapanese.txt\nKOI8-R\tRU.txt\n"));

    QList<EncodingChoice> changed = choices;
    setEncodingChoice(changed, QStringLiteral("japanese.TXT"), QByteArray());
    setEncodingChoice(changed, QStringLiteral("line\nbreak.txt"), QByteArray("UTF-8"));
    QCOMPARE(formatEncodingChoices(changed), QByteArray("KOI8-R\tRU.txt\n"));
    QCOMPARE(parseEncodingChoices(formatEncodingChoices(changed)).size(), 1);
}

void EncodingsTest::pagesStoredUnderTheStreamAreReplaced()
{
    // A Shift_JIS book paged before as the toolkit's stream read it, in
    // UTF-8: its lists are replaced, and the bookmark goes to the page that
    // holds its old byte.
    const Fixture fixture = makeBook(kJapanese, "Shift_JIS");
    const QString path = layout->writeFile(QStringLiteral("books/neko.txt"), fixture.bytes);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QTextStream stream(&file);
    qtcompat::useUtf8(stream);
    const BookIndex old = indexStreamPlainly(stream);
    const BookIndex fresh = pageBookBytes(fixture.bytes, "Shift_JIS");
    QVERIFY(old.pageOffsets != fresh.pageOffsets);
    const int oldPage = 6;
    const LibraryDbEntry entry{QStringLiteral("neko.txt"), layout->folder(QStringLiteral("books")), oldPage,
                               old.chapterPages, old.pageOffsets};
    layout->writeFile(QStringLiteral("books/library.db"), formatLibraryDb({entry}));

    restart();
    window->openChosenPath(path);
    QCOMPARE(indexingBoxes(*boxes), 1);
    QCOMPARE(book->encoding, QByteArray("Shift_JIS"));
    QCOMPARE(book->page_offsets, fresh.pageOffsets);
    QCOMPARE(book->chapter_pages, fresh.chapterPages);
    const int oldByte = old.pageOffsets.at(oldPage);
    QVERIFY(book->page_offsets.at(*book->page) <= oldByte);
    QVERIFY(book->page_offsets.at(*book->page + 1) > oldByte);
    const ExpectedPages expected = expectedPages(fixture);
    QCOMPARE(pageOnScreen(*window),
             asShown(formatPage(expected.lines.at(*book->page), *book->page, fresh.pageOffsets.size() - 1)));

    // Written back, the new lists open without a box.
    restart();
    boxes->clear();
    window->openChosenPath(path);
    QCOMPARE(indexingBoxes(*boxes), 0);
    QCOMPARE(book->page_offsets, fresh.pageOffsets);
}

void EncodingsTest::choosingAnEncodingRepagesAtTheSameByte()
{
    const Fixture fixture = makeBook(kJapanese, "Shift_JIS");
    const QString path = layout->writeFile(QStringLiteral("books/neko.txt"), fixture.bytes);
    restart();
    window->openChosenPath(path);
    QCOMPARE(book->encoding, QByteArray("Shift_JIS"));
    for (int i = 0; i < 7; ++i)
        QMetaObject::invokeMethod(window, "on_nextButton_clicked");
    QCOMPARE(*book->page, 7);
    const int byte = book->page_offsets.at(7);

    // Read as Windows-1252, a byte is a character: more pages.
    boxes->clear();
    window->chooseEncoding("windows-1252");
    QCOMPARE(indexingBoxes(*boxes), 1);
    QCOMPARE(book->encoding, QByteArray("windows-1252"));
    QCOMPARE(book->page_offsets, pageBookBytes(fixture.bytes, "windows-1252").pageOffsets);
    QVERIFY(book->page_offsets.at(*book->page) <= byte && book->page_offsets.at(*book->page + 1) > byte);
    QVERIFY(*book->page > 7);
    QCOMPARE(layout->readFile(QStringLiteral("books/library.encodings")), "windows-1252\t" + path.toUtf8() + '\n');
    // The pages shown are those of the new reading.
    const PageText shown = readBookPage(fixture.bytes, "windows-1252", book->page_offsets, *book->page);
    QCOMPARE(pageOnScreen(*window), asShown(formatPage(shown.lines, *book->page, book->page_offsets.size() - 1)));

    // The choice outlives the window; "Automatic detection" removes it.
    restart();
    boxes->clear();
    window->openChosenPath(path);
    QCOMPARE(indexingBoxes(*boxes), 0);
    QCOMPARE(book->encoding, QByteArray("windows-1252"));
    const int page = *book->page;
    const int pageByte = book->page_offsets.at(page);
    window->chooseEncoding(QByteArray());
    QCOMPARE(book->encoding, QByteArray("Shift_JIS"));
    QCOMPARE(layout->readFile(QStringLiteral("books/library.encodings")), QByteArray());
    QVERIFY(book->page_offsets.at(*book->page) <= pageByte && book->page_offsets.at(*book->page + 1) > pageByte);
}

void EncodingsTest::choicesBelongToTheBookFile()
{
    // Two books of one name in two folders, and a choice kept under the name
    // alone, as it was written before: it holds for both until one of them
    // gets a choice of its own, and the other keeps it then.
    const QByteArray bytes = makeBook(kCyrillic, "windows-1251").bytes;
    const QString first = layout->writeFile(QStringLiteral("shelf one/war.txt"), bytes);
    const QString second = layout->writeFile(QStringLiteral("shelf two/war.txt"), bytes);
    layout->writeFile(QStringLiteral("books/library.encodings"), "KOI8-R\tWAR.txt\n");
    const auto kept = [this] { return layout->readFile(QStringLiteral("books/library.encodings")); };

    restart();
    window->openChosenPath(first);
    QCOMPARE(book->encoding, QByteArray("KOI8-R"));
    window->openChosenPath(second);
    QCOMPARE(book->encoding, QByteArray("KOI8-R"));
    window->chooseEncoding("ISO-8859-5");
    QCOMPARE(book->encoding, QByteArray("ISO-8859-5"));
    QCOMPARE(kept(), "KOI8-R\t" + first.toUtf8() + "\nISO-8859-5\t" + second.toUtf8() + '\n');
    // What the statistics window learns of the first book (the library's
    // first entry of that name) is its choice, kept under its path now.
    QCOMPARE(lib->figuresOf(QStringLiteral("WAR.txt"))->encoding, QByteArray("KOI8-R"));
    QCOMPARE(lib->figuresOf(QStringLiteral("WAR.txt"))->filePath, first);

    window->openChosenPath(first);
    QCOMPARE(book->encoding, QByteArray("KOI8-R"));
    window->chooseEncoding(QByteArray()); // detected again
    QCOMPARE(book->encoding, QByteArray("windows-1251"));
    QCOMPARE(kept(), "ISO-8859-5\t" + second.toUtf8() + '\n');

    // Read back by the next start, each book has its own.
    restart();
    window->openChosenPath(second);
    QCOMPARE(book->encoding, QByteArray("ISO-8859-5"));
    window->openChosenPath(first);
    QCOMPARE(book->encoding, QByteArray("windows-1251"));

    // A book moved to another folder takes its choice along.
    const QString moved = layout->folder(QStringLiteral("shelf three")) + QStringLiteral("war.txt");
    QVERIFY(QDir().mkpath(layout->folder(QStringLiteral("shelf three"))));
    QVERIFY(QFile::rename(second, moved));
    window->openChosenPath(moved);
    QCOMPARE(book->encoding, QByteArray("ISO-8859-5"));
    close();
    QCOMPARE(kept(), "ISO-8859-5\t" + moved.toUtf8() + '\n');
}

void EncodingsTest::choicesFileThatCannotBeReadIsKept()
{
    // A "library.encodings" that cannot be read (here a folder of that
    // name) is said at start, and no choice made later replaces it.
    QVERIFY(QDir().mkpath(layout->path(QStringLiteral("books/library.encodings"))));
    const QString path = layout->writeFile(QStringLiteral("war.txt"), makeBook(kCyrillic, "windows-1251").bytes);
    restart();
    const QStringList atStart = boxes->messageTexts();
    QCOMPARE(atStart.size(), 1);
    QVERIFY2(atStart.first().startsWith(QLatin1String("Error|")) && atStart.first().endsWith(QLatin1String("library.encodings")),
             qPrintable(atStart.first()));
    window->openChosenPath(path);
    boxes->clear();
    window->chooseEncoding("KOI8-R");
    // The choice holds for this run, and the box says it was not kept.
    QCOMPARE(book->encoding, QByteArray("KOI8-R"));
    const QStringList seen = boxes->messageTexts();
    QCOMPARE(seen.size(), 1);
    QVERIFY2(seen.first().contains(QLatin1String("could not be read when the reader started")), qPrintable(seen.first()));
    QVERIFY(QFileInfo(layout->path(QStringLiteral("books/library.encodings"))).isDir());
}

void EncodingsTest::pageMenuOffersTheEncodings()
{
    restart();
    const std::unique_ptr<QMenu> empty(window->createPageMenu());
    // The encodings' item comes first among the reader's own.
    const auto encodingsItem = [](const QMenu &menu) {
        for (QAction *action : menu.actions()) {
            if (action->text() == QLatin1String("Text encoding"))
                return action;
        }
        return static_cast<QAction *>(nullptr);
    };
    QAction *noBook = encodingsItem(*empty);
    QVERIFY(noBook);
    QVERIFY(!noBook->isEnabled());

    const QString path = layout->writeFile(QStringLiteral("books/ru.txt"),
                                           makeBook(kCyrillic, "windows-1251").bytes);
    window->openChosenPath(path);
    const std::unique_ptr<QMenu> menu(window->createPageMenu());
    QVERIFY(encodingsItem(*menu));
    QMenu *encodings = encodingsItem(*menu)->menu();
    QVERIFY(encodings);
    QVERIFY(encodings->isEnabled());
    const QList<QAction *> items = encodings->actions();
    QCOMPARE(items.first()->text(), QStringLiteral("Automatic detection"));
    QVERIFY(items.first()->isChecked());
    QStringList scripts;
    QAction *reading = nullptr;
    for (QAction *item : items) {
        if (!item->menu())
            continue;
        scripts << item->text();
        for (QAction *choice : item->menu()->actions()) {
            if (choice->isChecked())
                reading = choice;
        }
    }
    for (const char *script : {"Unicode", "Western", "Central European", "Cyrillic", "Greek",
                                  "Chinese, Simplified", "Chinese, Traditional", "Japanese", "Korean"})
        QVERIFY2(scripts.contains(QLatin1String(script)), script);
    QCOMPARE(scripts.first(), QStringLiteral("Unicode"));
    QVERIFY(reading);
    QCOMPARE(reading->text(), QStringLiteral("windows-1251"));

    // Choosing from the menu reads the book so.
    QAction *koi8 = nullptr;
    for (QAction *item : items) {
        if (item->menu() && item->text() == QLatin1String("Cyrillic")) {
            for (QAction *choice : item->menu()->actions())
                koi8 = choice->text() == QLatin1String("KOI8-R") ? choice : koi8;
        }
    }
    QVERIFY(koi8);
    koi8->trigger();
    QCOMPARE(book->encoding, QByteArray("KOI8-R"));
}

QTEST_MAIN(EncodingsTest)
#include "tst_encodings.moc"
