/*
 * Builds small books in memory as bytes, divides them into pages, makes searchable text of them
 * and compares what a search reports with answers written out by hand or reached by a slower
 * route. bookOf does the first steps; a BookSearch over its text then gives matches as ranges of
 * UTF-16 units, whose end lies just past the match, with page numbers counted from 0. Helpers turn
 * such ranges back into the words they cover, so that a failed comparison shows text. The expected
 * values of the page tests rest on pages of 33 lines and shown lines of at most 85 units, and must
 * be worked out again if either changes.
 */
#include "library/bookpages.h"
#include "library/booksearch.h"
#include "library/matchsnippet.h"
#include "library/searchabletext.h"
#include "library/textfolding.h"

#include "encodingfixtures.h"

#include <QtTest>

#include <algorithm>
#include <random>

// The search in a book: what matches (letter case, accents, ligatures, white
// space and line ends), in every encoding the tests read, the pages found
// going forward and back, the parts of a page to highlight, the list of all
// matches a chunk at a time, and the snippets around them.
class BookSearchTest : public QObject
{
    Q_OBJECT
private slots:
    // QTest runs each private slot as a test and first calls the slot of the same name ending in
    // _data, which fills the rows that QFETCH reads. The two names must therefore change together.
    void matchingRules_data();
    void matchingRules();
    void nothingToLookFor_data();
    void nothingToLookFor();
    void everyEncodingFindsItsWords_data();
    void everyEncodingFindsItsWords();
    void highlightsFollowThePageLines_data();
    void highlightsFollowThePageLines();
    void findGoesRoundTheBook();
    void chunksGiveTheWholeList();
    void vectorFilterMissesNoMatch();
    void unitsThatFoldToThemselves();
    void snippets_data();
    void snippets();
};

namespace {

// Keeps the raw bytes beside the searchable text because readBookPage needs bytes, encoding and
// offsets to show a page, while the search needs only the text. The four belong together: offsets
// from other bytes would put matches on the wrong pages.
struct Book {
    QByteArray bytes;
    QByteArray encoding;
    // The byte at which each page starts, in ascending order, which the binary search in
    // everyEncodingFindsItsWords relies on.
    QList<int> offsets;
    SearchableText text;
};

// Pages the bytes first, since the text is built with the page offsets and takes its page numbers
// from them.
Book bookOf(const QByteArray &bytes, const QByteArray &encoding = "UTF-8")
{
    Book book{bytes, encoding, pageBookBytes(bytes, encoding).pageOffsets, {}};
    // If the bytes can't be read as text, the book keeps a default SearchableText and no error is
    // raised here. matchingRules and everyEncodingFindsItsWords therefore compare the text with
    // their input before they search it.
    const Result<SearchableText> text = SearchableText::fromBytes(bytes, encoding, book.offsets);
    if (text)
        book.text = text.value();
    return book;
}

QVector<BookMatch> allMatches(const BookSearch &search)
{
    // Limits as large as these let a single call give the whole list: no int count of matches can
    // exceed the first, and the text has no more units than the second.
    return search.findAll(0, std::numeric_limits<int>::max(), search.text().size()).matches;
}

// What each match covers of the text.
QStringList matchedTexts(const BookSearch &search)
{
    QStringList texts;
    // The words come from the book and not from the query, so a search for "the" may give "The"
    // here; the order is that of the text.
    for (const BookMatch &match : allMatches(search))
        texts.append(search.text().text().mid(match.start, match.end - match.start).toString());
    return texts;
}

SearchOptions optionsOf(bool matchCase, bool matchAccents)
{
    SearchOptions options;
    options.matchCase = matchCase;
    options.matchAccents = matchAccents;
    return options;
}

// "line:start-end" for each range.
QString rangesText(const QVector<LineRange> &ranges)
{
    QStringList parts;
    for (const LineRange &range : ranges)
        parts.append(QStringLiteral("%1:%2-%3").arg(range.line).arg(range.start).arg(range.end));
    return parts.join(QLatin1Char(' '));
}

// What the highlights of `page` cover of the lines readBookPage shows.
QStringList highlightedTexts(const Book &book, const BookSearch &search, int page)
{
    // The lines are read again from the bytes, apart from the searchable text, so the ranges are
    // tested against what a reader of the page gets.
    const PageText shown = readBookPage(book.bytes, book.encoding, book.offsets, page);
    QStringList texts;
    for (const LineRange &range : search.highlightsOn(page)) {
        const QString &line = shown.lines.at(range.line);
        // An empty or outlying range gives one entry that describes it in place of the words. The
        // caller's comparison then fails with a message that names the range and the line.
        if (range.start < 0 || range.end > line.size() || range.start >= range.end)
            return {QStringLiteral("range %1 outside line %2").arg(rangesText({range}), line)};
        texts.append(line.mid(range.start, range.end - range.start));
    }
    return texts;
}

// A book of `count` short lines, "line 0" and on, with `extra` put at the
// start of line `at`.
QByteArray numberedBook(int count, const QMap<int, QByteArray> &extra)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += extra.value(i) + "line " + QByteArray::number(i) + '\n';
    return bytes;
}

// The book of the sample (with its damaged bytes read as U+FFFD) in
// UTF-16LE or UTF-32BE, which makeBook does not write: each half of a
// surrogate pair ends its own two bytes in UTF-16, both end the pair's four
// bytes in UTF-32.
Fixture wideBook(const QString &sample, const QByteArray &encoding)
{
    // Only the text of this book is used; its bytes are dropped and written anew below. A null
    // encoding is also what the caller passes for UTF-8.
    const QString text = makeBook(sample, nullptr).text;
    Fixture book;
    book.text = text;
    // Any encoding other than UTF-16LE is written as UTF-32BE, so a third one needs a branch of
    // its own.
    const bool utf16 = encoding == "UTF-16LE";
    for (int i = 0; i < text.size(); ++i) {
        if (utf16) {
            const char16_t unit = text.at(i).unicode();
            // Low byte first: U+5E0C becomes 0C 5E.
            book.bytes += char(unit & 0xFF);
            book.bytes += char(unit >> 8);
            // byteEnd has one entry for each unit of the text, holding the offset just after its
            // bytes. Unit i therefore starts at byteEnd[i - 1], or at 0 for the first.
            book.byteEnd.push_back(book.bytes.size());
            continue;
        }
        char32_t codePoint = text.at(i).unicode();
        const bool pair = text.at(i).isHighSurrogate();
        if (pair)
            codePoint = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
        // High byte first: U+00FC becomes 00 00 00 FC.
        for (int shift = 24; shift >= 0; shift -= 8)
            book.bytes += char((codePoint >> shift) & 0xFF);
        book.byteEnd.push_back(book.bytes.size());
        if (pair) {
            // The low half gets an entry too, equal to that of the high half, and the loop steps
            // over it. Without this entry, byteEnd would be one short after each pair and all
            // later units would be given the wrong bytes.
            book.byteEnd.push_back(book.bytes.size());
            ++i;
        }
    }
    return book;
}

// A word of each sample, in full, that no other word of it holds.
QString wordOf(const QString &caseName)
{
    static const QHash<QString, QString> words{
        {QStringLiteral("Windows-1252"), QStringLiteral("Br\u00fccke")},
        {QStringLiteral("ISO-8859-15"), QStringLiteral("c\u0153ur")},
        {QStringLiteral("GB18030"), QStringLiteral("\u5e0c\u671b")},
        {QStringLiteral("Big5"), QStringLiteral("\u52c7\u6c23")},
        {QStringLiteral("Shift_JIS"), QStringLiteral("\u540d\u524d")},
        {QStringLiteral("Windows-1251"), QStringLiteral("\u0441\u0435\u043c\u044c\u0438")},
        {QStringLiteral("malformed UTF-8"), QStringLiteral("gel\u00e4utet")},
    };
    // An unknown name gives an empty string, which the first check in everyEncodingFindsItsWords
    // turns into a failure. A new encoding case thus needs a word here.
    return words.value(caseName);
}

} // namespace

void BookSearchTest::matchingRules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("matchAccents");
    QTest::addColumn<QStringList>("matched");

    // Holds "the" in three spellings and also at the start of "thew", as a match need not end
    // where a word ends.
    const QString whale = QStringLiteral("The whale. THE END. the thew");
    QTest::newRow("case ignored") << whale << "the" << false << false << QStringList{"The", "THE", "the", "the"};
    QTest::newRow("case matched") << whale << "the" << true << false << QStringList{"the", "the"};
    QTest::newRow("upper-case query") << whale << "THE END" << false << false << QStringList{"THE END"};

    const QString summer = QStringLiteral("\u00c9t\u00e9, \u00e9t\u00e9, ete, Et\u00e9, e\u0301te\u0301");
    const QStringList allFive{"\u00c9t\u00e9", "\u00e9t\u00e9", "ete", "Et\u00e9", "e\u0301te\u0301"};
    QTest::newRow("accents ignored") << summer << "ete" << false << false << allFive;
    // The query is folded by the same rules as the text, so accents and capitals in it don't
    // narrow the search while both are ignored.
    QTest::newRow("accented query") << summer << "\u00c9T\u00c9" << false << false << allFive;
    QTest::newRow("accents matched") << summer << "\u00e9t\u00e9" << false << true
                                     << QStringList{"\u00c9t\u00e9", "\u00e9t\u00e9", "e\u0301te\u0301"};
    QTest::newRow("case and accents matched") << summer << "\u00e9t\u00e9" << true << true
                                              << QStringList{"\u00e9t\u00e9", "e\u0301te\u0301"};
    // The match takes in the combining accent after its last letter, so the highlight doesn't cut
    // a letter from its mark: the first match has five units for a query of four.
    QTest::newRow("accent stays with its letter") << QStringLiteral("cafe\u0301 cafe") << "cafe" << false << false
                                                  << QStringList{"cafe\u0301", "cafe"};
    // Here the accent after the e makes it another letter, so the first word must be refused
    // although its first four units equal the query.
    QTest::newRow("unaccented letter when accents matter") << QStringLiteral("cafe\u0301 cafe") << "cafe" << false
                                                           << true << QStringList{"cafe"};

    const QString street = QStringLiteral("Stra\u00dfe STRASSE strasse");
    QTest::newRow("sharp s finds ss") << street << "strasse" << false << false
                                      << QStringList{"Stra\u00dfe", "STRASSE", "strasse"};
    QTest::newRow("ss finds sharp s") << street << "stra\u00dfe" << false << false
                                      << QStringList{"Stra\u00dfe", "STRASSE", "strasse"};
    // The sharp s folds to two letters but is a single unit of the text, so a match may be shorter
    // than its query.
    QTest::newRow("sharp s is one letter") << street << "SS" << false << false << QStringList{"\u00df", "SS", "ss"};
    // The text folds to "fuss", and "fus" would end in the middle of the sharp s. A match has to
    // end between units of the text, so there is none.
    QTest::newRow("half a sharp s is none") << QStringLiteral("Fu\u00df") << "fus" << false << false << QStringList{};
    QTest::newRow("sharp s, case ignored, accents matched") << street << "strasse" << false << true
                                                            << QStringList{"Stra\u00dfe", "STRASSE", "strasse"};

    const QString heart = QStringLiteral("c\u0153ur, \u0152UVRE, coeur, C\u00e6sar");
    QTest::newRow("oe ligature") << heart << "oe" << false << false << QStringList{"\u0153", "\u0152", "oe"};
    QTest::newRow("oe ligature in the query") << heart << "c\u0153ur" << false << false
                                              << QStringList{"c\u0153ur", "coeur"};
    QTest::newRow("ae ligature") << heart << "caesar" << false << false << QStringList{"C\u00e6sar"};
    // Finds nothing because "the" stands between the two words, not because of the ligatures; the
    // next row finds the first of them.
    QTest::newRow("fi and fl ligatures") << QStringLiteral("\ufb01nd the \ufb02ag") << "find flag" << false << false
                                         << QStringList{};
    QTest::newRow("fi ligature") << QStringLiteral("\ufb01nd the \ufb02ag") << "find" << false << false
                                 << QStringList{"\ufb01nd"};
    QTest::newRow("fi ligature, accents matched") << QStringLiteral("\ufb01nd") << "FIND" << false << true
                                                  << QStringList{"\ufb01nd"};
    // With case and accents both matched the ligature no longer folds to two letters, unlike in
    // the row before, where only accents were matched.
    QTest::newRow("fi ligature, exact") << QStringLiteral("\ufb01nd") << "find" << true << true << QStringList{};
    QTest::newRow("full-width letters") << QStringLiteral("\uff21\uff22\uff23 abc") << "abc" << false << false
                                        << QStringList{"\uff21\uff22\uff23", "abc"};
    QTest::newRow("curly apostrophe") << QStringLiteral("don\u2019t, don't") << "don't" << false << false
                                      << QStringList{"don\u2019t", "don't"};
    // The soft hyphen is passed over in matching but stays inside the range, so the text given
    // back is one unit longer than the query.
    QTest::newRow("soft hyphen") << QStringLiteral("whale\u00adbone") << "whalebone" << false << false
                                 << QStringList{"whale\u00adbone"};
    QTest::newRow("dotted capital I") << QStringLiteral("\u0130stanbul") << "istanbul" << false << false
                                      << QStringList{"\u0130stanbul"};
    QTest::newRow("Cyrillic yo") << QStringLiteral("\u0401\u043b\u043a\u0430") << "\u0435\u043b\u043a\u0430" << false
                                 << false << QStringList{"\u0401\u043b\u043a\u0430"};
    QTest::newRow("Greek breathings and accents")
        << QStringLiteral("\u1f08\u03b8\u1fc6\u03bd\u03b1\u03b9") << "\u0391\u0398\u0397\u039d\u0391\u0399" << false
        << false << QStringList{"\u1f08\u03b8\u1fc6\u03bd\u03b1\u03b9"};
    // U+304C can be written as U+304B with a voicing mark, yet ignoring accents must not drop that
    // mark: only the first kana matches.
    QTest::newRow("voiced kana stay apart") << QStringLiteral("\u304b\u304c") << "\u304b" << false << false
                                            << QStringList{"\u304b"};
    // The bold letters fold to plain ones and take two units each, so the match covers seven units
    // for the five of the query: 2 + 2, the space and the last pair.
    QTest::newRow("beyond the Basic Multilingual Plane")
        << QStringLiteral("\U0001d400\U0001d401 \U00020000") << "ab \U00020000" << false << false
        << QStringList{"\U0001d400\U0001d401 \U00020000"};

    QTest::newRow("line feed") << "the white\nwhale" << "white whale" << false << false
                               << QStringList{"white\nwhale"};
    QTest::newRow("CRLF") << "the white\r\nwhale" << "white whale" << false << false
                          << QStringList{"white\r\nwhale"};
    QTest::newRow("CR") << "the white\rwhale" << "white whale" << false << false << QStringList{"white\rwhale"};
    // A run of white space of any length and mix counts as one space, in the text and in the query
    // alike.
    QTest::newRow("run of white space") << "white \t\r\n\n  whale" << "white   whale" << false << false
                                        << QStringList{"white \t\r\n\n  whale"};
    // White space folds to one space but never to nothing, so words that run together differ from
    // words set apart, as this row and the next show from both sides.
    QTest::newRow("space in the query only") << "whitewhale" << "white whale" << false << false << QStringList{};
    QTest::newRow("space in the text only") << "white whale" << "whitewhale" << false << false << QStringList{};
    QTest::newRow("query trimmed") << "white whale" << "  whale\n" << false << false << QStringList{"whale"};
    QTest::newRow("no-break space") << QStringLiteral("white\u00a0whale") << "white whale" << false << false
                                    << QStringList{QStringLiteral("white\u00a0whale")};
    QTest::newRow("no match") << whale << "narwhal" << false << false << QStringList{};
    // Matches start at 0, 1 and 2: the search goes on from one unit after the last start, not from
    // the last end.
    QTest::newRow("overlapping matches") << "aaaa" << "aa" << false << false << QStringList{"aa", "aa", "aa"};
}

void BookSearchTest::matchingRules()
{
    QFETCH(QString, text);
    QFETCH(QString, query);
    QFETCH(bool, matchCase);
    QFETCH(bool, matchAccents);
    QFETCH(QStringList, matched);
    const Book book = bookOf(text.toUtf8());
    // Makes sure that the text came through the bytes unchanged, line ends included; otherwise a
    // failure below could come from decoding and not from matching.
    QCOMPARE(book.text.text(), QStringView(text));
    const BookSearch search(book.text, query, optionsOf(matchCase, matchAccents));
    QCOMPARE(matchedTexts(search), matched);
}

void BookSearchTest::nothingToLookFor_data()
{
    QTest::addColumn<QString>("query");
    QTest::newRow("empty") << QString();
    QTest::newRow("spaces") << "   ";
    QTest::newRow("white space and line ends") << " \t\r\n ";
    // With the default options an accent folds away, so nothing is left of this query.
    QTest::newRow("a lone accent") << "\u0301";
}

void BookSearchTest::nothingToLookFor()
{
    QFETCH(QString, query);
    // The book has spaces and line ends of its own, so a query of white space that was searched
    // for after all would find something.
    const Book book = bookOf("one two\n  three\n");
    const BookSearch search(book.text, query);
    QVERIFY(search.isEmpty());
    QVERIFY(!search.find(0, FindDirection::Next).found);
    QVERIFY(!search.find(0, FindDirection::Previous).found);
    QVERIFY(allMatches(search).isEmpty());
    QVERIFY(search.highlightsOn(0).isEmpty());
}

void BookSearchTest::everyEncodingFindsItsWords_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QString>("word");
    // The name of the case is also the key into wordOf, so renaming a case means changing the
    // table there too.
    for (const EncodingCase &one : encodingCases())
        QTest::newRow(one.name) << one.encoding << one.sample << wordOf(QLatin1String(one.name));
    // Units of two and four bytes, surrogate pairs among them.
    QTest::newRow("UTF-16LE") << QByteArray("UTF-16LE") << kSimplified + QString::fromUcs4(U"\U00020000", 1)
                              << wordOf(QStringLiteral("GB18030"));
    QTest::newRow("UTF-32BE") << QByteArray("UTF-32BE") << kWestern << wordOf(QStringLiteral("Windows-1252"));
}

void BookSearchTest::everyEncodingFindsItsWords()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QString, sample);
    QFETCH(QString, word);
    // Stops a row whose word isn't in its sample, which would otherwise leave no match to expect.
    QVERIFY(!word.isEmpty() && sample.contains(word));
    const Fixture fixture = encoding.startsWith("UTF-") && encoding != "UTF-8"
                                ? wideBook(sample, encoding)
                                : makeBook(sample, encoding == "UTF-8" ? nullptr : encoding.constData());
    const Book book = bookOf(fixture.bytes, encoding);
    QCOMPARE(book.text.text(), QStringView(fixture.text));

    // Where the word really is: the page whose bytes hold its first byte.
    QVector<BookMatch> expected;
    for (int at = fixture.text.indexOf(word); at >= 0; at = fixture.text.indexOf(word, at + 1)) {
        // The word's first unit begins where the unit before it ends.
        const qint64 firstByte = at == 0 ? 0 : fixture.byteEnd[std::size_t(at - 1)];
        // The end of the last unit but one, which is where the word's last unit begins. The word
        // needs at least two units, or a match at position 0 would index before the start of
        // byteEnd.
        const qint64 lastByte = fixture.byteEnd[std::size_t(at + word.size() - 2)];
        const auto pageHolding = [&](qint64 byte) {
            // Finds the last page that starts at or before the byte. With pages at 0, 100 and 200,
            // byte 100 gives the entry for 200, at index 2, and so page 1; byte 99 gives page 0.
            return int(std::upper_bound(book.offsets.begin(), book.offsets.end(), byte) - book.offsets.begin()) - 1;
        };
        expected.append(BookMatch{at, at + word.size(), pageHolding(firstByte), pageHolding(lastByte)});
    }
    // Enough matches to fall on several places in the book; with a few, the page and highlight
    // checks below would prove little.
    QVERIFY(expected.size() > 20);

    const BookSearch exact(book.text, word, optionsOf(true, true));
    QCOMPARE(allMatches(exact), expected);
    // Upper case with the default options has to give the same list as the exact search. This
    // holds only while the sample has no second spelling of the word, such as one without its
    // accent.
    const BookSearch folded(book.text, word.toUpper());
    QCOMPARE(allMatches(folded), expected);

    // Every page with the word, in order, then round to the first.
    QList<int> pages;
    for (const BookMatch &match : expected) {
        // Matches come in text order, so comparing with the last page is enough to list each page
        // once.
        if (pages.isEmpty() || pages.last() != match.page)
            pages.append(match.page);
    }
    // Page -1 stands before the first page, so that a match on page 0 is found too: a search
    // forward leaves out the page it is given.
    int page = -1;
    for (int expectedPage : pages) {
        const FoundMatch found = folded.find(page, FindDirection::Next);
        QVERIFY(found.found && !found.wrapped);
        QCOMPARE(found.match.page, expectedPage);
        page = found.match.page;
    }
    const FoundMatch round = folded.find(page, FindDirection::Next);
    QVERIFY(round.wrapped);
    QCOMPARE(round.match, expected.first());

    // The highlights on the pages shown spell the word once for each match,
    // the part of one cut by the 85-unit cut or by the end of a page
    // included.
    QString highlighted;
    for (int shown = 0; shown < book.text.pageCount(); ++shown)
        highlighted += highlightedTexts(book, folded, shown).join(QString());
    // A word cut in two, say "wha" and "le", joins up again here. A part left out or highlighted
    // twice changes the string.
    QCOMPARE(highlighted, word.repeated(expected.size()));
}

void BookSearchTest::highlightsFollowThePageLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("ranges");
    QTest::addColumn<int>("matchPage");
    QTest::addColumn<int>("matchLastPage");

    // The x's fill columns 0 to 81, so "wha" takes 82 to 84 and "le" starts the next shown line.
    const QByteArray cut = QByteArray(82, 'x') + "whale tail\n";
    QTest::newRow("word cut at 85 units") << numberedBook(40, {{3, cut}}) << "whale" << 0 << "3:82-85 4:0-2" << 0
                                          << 0;
    QTest::newRow("two on a line") << numberedBook(40, {{5, "a whale, a whale\n"}}) << "WHALE" << 0
                                   << "5:2-7 5:11-16" << 0 << 0;
    // The line end belongs to the match but to no shown line, so the match gives two ranges with
    // CR and LF in neither.
    QTest::newRow("phrase over a line end") << numberedBook(40, {{6, "the white\r\nwhale\n"}}) << "white whale" << 0
                                            << "6:4-9 7:0-5" << 0 << 0;
    // Line 32 is the last of page 0.
    QTest::newRow("cut at the end of a page, first part")
        << numberedBook(40, {{32, cut}}) << "whale" << 0 << "32:82-85" << 0 << 1;
    QTest::newRow("cut at the end of a page, second part")
        << numberedBook(40, {{32, cut}}) << "whale" << 1 << "0:0-2" << 0 << 1;
    QTest::newRow("phrase over a page, first part")
        << numberedBook(40, {{32, "the white\n"}}) << "white line 32" << 0 << "32:4-9" << 0 << 1;
    QTest::newRow("phrase over a page, second part")
        << numberedBook(40, {{32, "the white\n"}}) << "white line 32" << 1 << "0:0-7" << 0 << 1;
    // The three bytes of the mark take up no column: the word still starts at 0.
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + numberedBook(40, {{0, "whale\n"}}) << "whale" << 0 << "0:0-5"
                                     << 0 << 0;
    QTest::newRow("line of exactly 85 units") << numberedBook(40, {{2, QByteArray(80, 'y') + "whale\nwhale\n"}})
                                              << "whale" << 0 << "2:80-85 4:0-5" << 0 << 0;
}

void BookSearchTest::highlightsFollowThePageLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, query);
    QFETCH(int, page);
    QFETCH(QString, ranges);
    QFETCH(int, matchPage);
    QFETCH(int, matchLastPage);
    const Book book = bookOf(bytes);
    const BookSearch search(book.text, query);
    QCOMPARE(rangesText(search.highlightsOn(page)), ranges);
    // The match is the same for both rows of a pair cut by a page end: its page is where it starts
    // and its last page where it ends, whichever page is being highlighted.
    const FoundMatch found = search.find(-1, FindDirection::Next);
    QVERIFY(found.found);
    QCOMPARE(found.match.page, matchPage);
    QCOMPARE(found.match.lastPage, matchLastPage);
    // The line spans are the lines shown.
    const PageText shown = readBookPage(book.bytes, book.encoding, book.offsets, page);
    QStringList spanned;
    for (const LineSpan &span : book.text.lineSpans(page))
        spanned.append(book.text.text().mid(span.start, span.length).toString());
    // Highlights are columns within these spans, so a span that differs from its shown line would
    // shift them.
    QCOMPARE(spanned, shown.lines);
}

void BookSearchTest::findGoesRoundTheBook()
{
    // Pages of 33 lines: the whales on pages 2 and 5 of 8.
    const Book book = bookOf(numberedBook(8 * 33, {{2 * 33 + 4, "whale "}, {5 * 33 + 30, "a whale "}}));
    QCOMPARE(book.text.pageCount(), 8);
    const BookSearch search(book.text, "whale");
    const auto find = [&](int page, FindDirection direction) {
        const FoundMatch found = search.find(page, direction);
        return found.found ? QStringLiteral("%1%2").arg(found.match.page).arg(found.wrapped ? " wrapped" : "")
                           : QStringLiteral("none");
    };
    QCOMPARE(find(0, FindDirection::Next), "2");
    // The starting page is left out in both directions, so -1 and, for Previous, 8 (one past the
    // last page) are the values that search the whole book without going round.
    QCOMPARE(find(-1, FindDirection::Next), "2");
    QCOMPARE(find(2, FindDirection::Next), "5");
    QCOMPARE(find(5, FindDirection::Next), "2 wrapped");
    QCOMPARE(find(7, FindDirection::Next), "2 wrapped");
    QCOMPARE(find(6, FindDirection::Previous), "5");
    QCOMPARE(find(5, FindDirection::Previous), "2");
    QCOMPARE(find(2, FindDirection::Previous), "5 wrapped");
    QCOMPARE(find(8, FindDirection::Previous), "5");

    const BookSearch once(book.text, "a whale");
    QCOMPARE(QStringLiteral("%1").arg(once.find(5, FindDirection::Next).match.page), "5");
    // With a single match, starting on its own page finds it again only after going round, in
    // either direction.
    QVERIFY(once.find(5, FindDirection::Next).wrapped);
    QVERIFY(once.find(5, FindDirection::Previous).wrapped);

    const BookSearch none(book.text, "narwhal");
    // The query has something to look for and just isn't in the book; isEmpty tells this apart
    // from a query that folds to nothing.
    QVERIFY(!none.isEmpty());
    QVERIFY(!none.find(3, FindDirection::Next).found);
    QVERIFY(!none.find(3, FindDirection::Previous).found);
}

void BookSearchTest::chunksGiveTheWholeList()
{
    const Fixture fixture = makeBook(kWestern + kLatin9, "windows-1252", 120);
    const Book book = bookOf(fixture.bytes, "windows-1252");
    const BookSearch search(book.text, "e");
    const QVector<BookMatch> whole = allMatches(search);
    QVERIFY(whole.size() > 1000);
    // Each pair limits the matches and the units of text for one call. The first is the smallest
    // step there can be; in the last the match limit is meant to end the chunks, and in the others
    // either may.
    const std::pair<int, qsizetype> limits[] = {{1, 1}, {7, 50}, {500, 10000}, {3, 1 << 20}};
    for (const auto &[mostMatches, mostUnits] : limits) {
        QVector<BookMatch> chunked;
        qsizetype from = 0;
        int calls = 0;
        for (bool finished = false; !finished; ++calls) {
            const MatchChunk chunk = search.findAll(from, mostMatches, mostUnits);
            QVERIFY(chunk.matches.size() <= mostMatches);
            // Each call must move forward or be the last. A chunk that did neither would keep this
            // loop running for ever.
            QVERIFY(chunk.next > from || chunk.finished);
            chunked += chunk.matches;
            // The next call starts where the last one stopped, so a match lost or repeated at the
            // seam shows up in the comparison with the whole list.
            from = chunk.next;
            finished = chunk.finished;
        }
        QCOMPARE(chunked, whole);
        // Proves that the limits really divided the work; one call for everything would test no
        // seam.
        QVERIFY(calls > 1);
    }
}

void BookSearchTest::vectorFilterMissesNoMatch()
{
    // Text of every kind of unit the filter tells apart, against a search
    // at every position.
    const QString pieces[] = {QStringLiteral("a"),       QStringLiteral("A"),      QStringLiteral("b"),
                              QStringLiteral(" "),       QStringLiteral("\n"),     QStringLiteral("\r\n"),
                              QStringLiteral("\u00e1"),  QStringLiteral("a\u0301"), QStringLiteral("\u00df"),
                              QStringLiteral("\u4e00"),  QStringLiteral("\u304b"), QStringLiteral("\u00ad"),
                              QStringLiteral("\U0001d41a"), QStringLiteral("\u00a0"), QStringLiteral("s")};
    // A fixed seed gives the same text on each run, so a failure can be repeated. Adding or moving
    // a piece changes the whole text.
    std::mt19937 random(7);
    QString text;
    while (text.size() < 20000)
        text += pieces[random() % std::size(pieces)];
    const Book book = bookOf(text.toUtf8());
    const QString queries[] = {QStringLiteral("a"),  QStringLiteral("ab"), QStringLiteral("a a"),
                               QStringLiteral("ss"), QStringLiteral("\u4e00\u304b"), QStringLiteral("\u00e1 b"),
                               QStringLiteral("sa")};
    for (const QString &query : queries) {
        for (const SearchOptions options : {optionsOf(false, false), optionsOf(true, true), optionsOf(false, true)}) {
            const BookSearch search(book.text, query, options);
            const TextMatcher matcher(query, options);
            QVector<QPair<qsizetype, qsizetype>> everywhere;
            for (qsizetype at = 0; at < book.text.size(); ++at) {
                // Asks for a match that starts exactly here and gets its end, or a negative number
                // for none. Trying each position uses no filter, so this list is the measure for
                // the search.
                const qsizetype end = matcher.matchEndAt(book.text.text(), at);
                if (end >= 0)
                    everywhere.append({at, end});
            }
            QVector<QPair<qsizetype, qsizetype>> found;
            for (const BookMatch &match : allMatches(search))
                found.append({match.start, match.end});
            const QString what = QStringLiteral("%1, case %2, accents %3")
                                     .arg(query)
                                     .arg(options.matchCase)
                                     .arg(options.matchAccents);
            // Two empty lists would be equal as well, so each query must have matches in the
            // random text.
            QVERIFY2(!found.isEmpty(), qPrintable(what));
            QVERIFY2(found == everywhere, qPrintable(what));
        }
    }
}

void BookSearchTest::unitsThatFoldToThemselves()
{
    // The vector filter passes over these unless they are sought.
    for (const SearchOptions options :
         {optionsOf(false, false), optionsOf(true, false), optionsOf(false, true), optionsOf(true, true)}) {
        const TextFolding &folding = TextFolding::of(options);
        // An int, because a char16_t would go from 0xFFFF back to 0 and never end the loop.
        for (int unit = 0; unit < 0x10000; ++unit) {
            // Only a yes is tested. A unit wrongly counted as folding would merely get a closer
            // look, whereas a yes for one such as "A", which folds to "a", could make the filter
            // pass over a match.
            if (!TextFolding::foldsToItself(char16_t(unit)))
                continue;
            const FoldedChar fold = folding.ofUnit(char16_t(unit));
            QVERIFY2(fold.count == 1 && fold.units[0] == unit && !fold.space, qPrintable(QString::number(unit, 16)));
        }
    }
}

void BookSearchTest::snippets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("snippet");
    QTest::addColumn<QString>("bold");

    // "Call me Ishmael. Some" and "ago, never mind how" are the four words on each side;
    // punctuation stays with its word.
    QTest::newRow("four words either side")
        << "Call me Ishmael. Some years ago, never mind how long precisely, having little" << "years"
        << "Call me Ishmael. Some years ago, never mind how" << "years";
    QTest::newRow("start of the book") << "Whale ho! said he" << "whale" << "Whale ho! said he" << "Whale";
    // The match covers 17 units of the book but only 11 of the snippet, so its place has to be
    // counted anew in the collapsed text.
    QTest::newRow("line ends collapsed") << "the white\r\n\r\n   whale swam on" << "white whale"
                                         << "the white whale swam on" << "white whale";
    const QString longB(25, QLatin1Char('b')), longE(24, QLatin1Char('e'));
    // Only three words stand on each side, so it is length that leaves the outer ones out: with
    // the a's the left side would have 53 units instead of 30, with the f's the right side 51
    // instead of 29.
    QTest::newRow("long words cut between words")
        << QString(22, QLatin1Char('a')) + " " + longB + " ccc whale ddd " + longE + " " + QString(21, QLatin1Char('f'))
        << "whale" << longB + " ccc whale ddd " + longE << "whale";
    // Without a space to stop at, the cut falls after 40 units on each side, leaving 40 of the 60.
    QTest::newRow("text without spaces")
        << QString(60, QChar(0x4e00)) + QStringLiteral("\u5e0c\u671b") + QString(60, QChar(0x4e01))
        << "\u5e0c\u671b"
        << QString(40, QChar(0x4e00)) + QStringLiteral("\u5e0c\u671b") + QString(40, QChar(0x4e01))
        << "\u5e0c\u671b";
}

void BookSearchTest::snippets()
{
    QFETCH(QString, text);
    QFETCH(QString, query);
    QFETCH(QString, snippet);
    QFETCH(QString, bold);
    const Book book = bookOf(text.toUtf8());
    const FoundMatch found = BookSearch(book.text, query).find(-1, FindDirection::Next);
    QVERIFY(found.found);
    const MatchSnippet made = snippetAround(book.text.text(), found.match.start, found.match.end);
    QCOMPARE(made.text, snippet);
    // matchStart and matchLength count within the snippet, whereas the positions passed to
    // snippetAround count within the book.
    QCOMPARE(made.text.mid(made.matchStart, made.matchLength), bold);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include has to stay
// because a class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(BookSearchTest)
#include "tst_booksearch.moc"
