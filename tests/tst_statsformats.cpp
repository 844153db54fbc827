/*
 * Checks the text forms in which reading statistics are stored: title keys, times, journal lines,
 * rows of seconds, interest entries and rating lines. The formatting functions are compared with
 * literal text, and where a parser exists its result is compared with the values that were
 * written, so both directions have to change together. Damaged and shortened input has its own
 * rows, which fix what is dropped, read as 0 or kept. Times are expected in UTC, which
 * initTestCase() sets before the tests run.
 */
#include "stats/statsformats.h"

#include <QtTest>

#include <cstdlib>
#include <ctime>

using Row = std::vector<double>;
// Test data travels through QVariant, which has to know these vector types before addColumn and
// QFETCH can use them.
Q_DECLARE_METATYPE(Row)
Q_DECLARE_METATYPE(std::vector<Row>)
Q_DECLARE_METATYPE(std::vector<std::vector<int>>)

namespace {
// Fills a row up to its twelve slots with 0, so a test need write just the leading values;
// slotsOf({}) is a page without any time.
Row slotsOf(std::initializer_list<double> values)
{
    Row row(values);
    row.resize(12, 0.0);
    return row;
}
} // namespace

class StatsFormatsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        tzset();
    }

    // The key is the text up to the first dot that follows any leading dots: "..a..b.txt" loses
    // its leading dots and stops at the next one, which gives "a". Spaces, commas and case are
    // kept.
    void titleKey_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("key");
        QTest::newRow("one dot") << "Emma.txt" << "Emma";
        QTest::newRow("spaces kept") << "Moby Dick.txt" << "Moby Dick";
        QTest::newRow("several dots") << "archive.tar.gz" << "archive";
        QTest::newRow("leading dot") << ".hidden.txt" << "hidden";
        QTest::newRow("doubled dots") << "..a..b.txt" << "a";
        QTest::newRow("no dot") << "README" << "README";
        QTest::newRow("comma kept") << "War, Peace.txt" << "War, Peace";
        QTest::newRow("case kept") << "eMMa.TXT" << "eMMa";
        // A name without any other character would give an empty key, so it becomes "dots." and
        // the number of dots. The dot inside keeps it apart from ordinary keys: "dots.3.txt" gives
        // "dots".
        QTest::newRow("one dot only") << "." << "dots.1";
        QTest::newRow("three dots only") << "..." << "dots.3";
        QTest::newRow("empty") << "" << "dots.0";
        QTest::newRow("looks like a dot key") << "dots.3.txt" << "dots";
    }
    void titleKey()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, key);
        QCOMPARE(titleKeyOf(fileName), key);
    }

    void dotOnlyKeysStayInTheirFolderAndNeverClash()
    {
        QStringList keys;
        for (const QString name : {".", "..", "...", "...."}) {
            const QString key = titleKeyOf(name);
            // A real key never holds a dot; a key without "/" names no other folder.
            QVERIFY(key.contains(QLatin1Char('.')));
            QVERIFY(!key.contains(QLatin1Char('/')));
            // As file names these two would mean the folder itself and its parent.
            QVERIFY(key != QLatin1String(".") && key != QLatin1String(".."));
            keys.append(key);
        }
        keys.removeDuplicates();
        // Four names must give four different keys, or two books would share one set of files.
        QCOMPARE(keys.size(), 4);
    }

    void timeText_data()
    {
        QTest::addColumn<qint64>("when");
        QTest::addColumn<QString>("text");
        QTest::newRow("epoch") << qint64(0) << "Thu Jan  1 00:00:00 1970";
        // A one-digit day is padded with a space, not a zero, which keeps the text at 24
        // characters.
        QTest::newRow("single-digit day") << qint64(1772355900) << "Sun Mar  1 09:05:00 2026";
        QTest::newRow("two-digit day") << qint64(1795478399) << "Mon Nov 23 23:59:59 2026";
    }
    void timeText()
    {
        QFETCH(qint64, when);
        QFETCH(QString, text);
        // The leading "::" is needed because this test method has the same name as the function
        // and would hide it.
        const QString made = ::timeText(time_t(when));
        QCOMPARE(made, text);
        QCOMPARE(made.size(), 24);
    }

    void journalLine()
    {
        const JournalEntry entry{"Emma", "Sun Mar  1 09:05:00 2026", "Sun Mar  1 09:40:12 2026", 17};
        const QString line = formatJournalLine(entry);
        QCOMPARE(line, QStringLiteral("Emma, Sun Mar  1 09:05:00 2026, Sun Mar  1 09:40:12 2026, 17"));
        // The opening and the closing half together must equal the whole line, so a line written
        // in two steps reads like one written at once.
        QCOMPARE(journalLineOpening(entry.key, entry.start) + journalLineClosing(entry.end, entry.pages), line);

        const auto read = parseJournalLine(line);
        QVERIFY(read.has_value());
        QCOMPARE(read->key, entry.key);
        QCOMPARE(read->start, entry.start);
        QCOMPARE(read->end, entry.end);
        QCOMPARE(read->pages, 17);
    }

    void journalKeyWithCommaReadsWhole()
    {
        // The last three fields are start, end and page count, and whatever precedes them is the
        // key, commas included.
        const JournalEntry entry{"War, Peace", "Sun Mar  1 09:05:00 2026", "Sun Mar  1 09:05:00 2026", 1};
        const auto read = parseJournalLine(formatJournalLine(entry));
        QVERIFY(read.has_value());
        QCOMPARE(read->key, QStringLiteral("War, Peace"));
        QCOMPARE(read->pages, 1);
    }

    void journalLinesNotWritten_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("empty") << "";
        QTest::newRow("key only") << "Emma";
        // With one time missing there are too few fields, so the line is refused rather than read
        // with a wrong key.
        QTest::newRow("three fields") << "Emma, Sun Mar  1 09:05:00 2026, 17";
    }
    void journalLinesNotWritten()
    {
        QFETCH(QString, line);
        QVERIFY(!parseJournalLine(line).has_value());
    }

    void statRow_data()
    {
        QTest::addColumn<Row>("row");
        QTest::addColumn<QString>("line");
        // A row is written up to its first 0, and that 0 closes the line. With all twelve slots
        // used there is no 0 to write, so the line ends after the twelfth value.
        QTest::newRow("never timed") << slotsOf({}) << "0,";
        QTest::newRow("two visits") << slotsOf({37, 120}) << "37,120,0,";
        QTest::newRow("three visits") << slotsOf({37, 120, 5}) << "37,120,5,0,";
        QTest::newRow("eleven visits") << slotsOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) << "1,2,3,4,5,6,7,8,9,10,11,0,";
        QTest::newRow("twelve visits") << slotsOf({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13})
                                       << "2,3,4,5,6,7,8,9,10,11,12,13,";
        // The 9 lies behind the first 0 and is not written.
        QTest::newRow("up to the first 0") << slotsOf({4, 0, 9}) << "4,0,";
        // Numbers keep six significant digits: 999999 is written in full, while 1234567 becomes
        // 1.23457e+06.
        QTest::newRow("large") << slotsOf({999999, 1234567}) << "999999,1.23457e+06,0,";
    }
    void statRow()
    {
        QFETCH(Row, row);
        QFETCH(QString, line);
        QCOMPARE(formatStatRow(row), line);
    }

    void statDocumentReadsBackWhatWasWritten()
    {
        // The rows cover a partly filled page, an untouched one, a full one without a closing 0,
        // and the largest whole number that six digits can hold.
        const std::vector<Row> rows{slotsOf({37, 120, 5}), slotsOf({}), slotsOf({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}),
                                    slotsOf({999999})};
        const QString text = formatStatDocument(rows, {});
        QCOMPARE(text, QStringLiteral("37,120,5,0,\n0,\n2,3,4,5,6,7,8,9,10,11,12,13,\n999999,0,\n"));
        const StatDocument read = parseStatDocument(text, int(rows.size()));
        QVERIFY(read.rows == rows);
        QVERIFY(read.extraLines.isEmpty());
        // Writing the parsed document again must give the same text, so loading and saving alone
        // changes nothing.
        QCOMPARE(formatStatDocument(read.rows, read.extraLines), text);
    }

    void statDocumentRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rowCount");
        QTest::addColumn<std::vector<Row>>("rows");
        QTest::addColumn<QStringList>("extraLines");
        // The number of rows comes from the caller, not from the text; rows without a line are all
        // 0.
        QTest::newRow("fewer lines than rows")
            << "5,0,\n" << 3 << std::vector<Row>{slotsOf({5}), slotsOf({}), slotsOf({})} << QStringList();
        // A word takes its slot as 0, so the 9 after it stays in the third slot.
        QTest::newRow("word gives 0")
            << "7,seven,9,\n" << 1 << std::vector<Row>{slotsOf({7, 0, 9})} << QStringList();
        // An empty line still uses up its row, or the 4 would slide to the page before.
        QTest::newRow("empty line leaves its row")
            << "\n4,0,\n" << 2 << std::vector<Row>{slotsOf({}), slotsOf({4})} << QStringList();
        QTest::newRow("no final line feed")
            << "3,0,\n8,0," << 2 << std::vector<Row>{slotsOf({3}), slotsOf({8})} << QStringList();
        QTest::newRow("carriage returns")
            << "3,0,\r\n8,0,\r\n" << 2 << std::vector<Row>{slotsOf({3}), slotsOf({8})} << QStringList();
        // Values after the twelfth have no slot and are dropped.
        QTest::newRow("more than twelve values")
            << "1,2,3,4,5,6,7,8,9,10,11,12,13,14,\n" << 1
            << std::vector<Row>{slotsOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})} << QStringList();
        // Lines past the second are kept as they stand, the empty one included. The line feed at
        // the very end does not count as one more line.
        QTest::newRow("lines beyond the table")
            << "3,0,\n0,\n9,8,0,\n\n1,0,\n" << 2 << std::vector<Row>{slotsOf({3}), slotsOf({})}
            << QStringList{"9,8,0,", "", "1,0,"};
        QTest::newRow("no rows") << "3,0,\n" << 0 << std::vector<Row>{} << QStringList{"3,0,"};
        QTest::newRow("empty document") << "" << 1 << std::vector<Row>{slotsOf({})} << QStringList();
    }
    void statDocumentRead()
    {
        QFETCH(QString, text);
        QFETCH(int, rowCount);
        QFETCH(std::vector<Row>, rows);
        QFETCH(QStringList, extraLines);
        const StatDocument read = parseStatDocument(text, rowCount);
        QVERIFY(read.rows == rows);
        QCOMPARE(read.extraLines, extraLines);
    }

    void statDocumentKeepsLinesBeyondItsRows()
    {
        const StatDocument read = parseStatDocument("3,0,\n0,\n9,8,0,\n1,0,\n", 2);
        std::vector<Row> rows = read.rows;
        // The second line changes from "0," to "6,0,", and the lines beyond the table follow
        // unchanged.
        rows[1][0] = 6;
        QCOMPARE(formatStatDocument(rows, read.extraLines), QStringLiteral("3,0,\n6,0,\n9,8,0,\n1,0,\n"));
    }

    void interestEntries_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<std::vector<std::vector<int>>>("selections");
        QTest::addColumn<QString>("text");
        // The outer index is the line on the page, and the inner vector lists the selections made
        // on that line. The vector is reused: a data row takes a copy as it is added, and lines no
        // longer wanted are emptied before the next row.
        std::vector<std::vector<int>> lines(33);
        QTest::newRow("nothing selected") << 3 << lines << "";
        lines[4] = {10, 15, 22};
        QTest::newRow("three on one line") << 12 << lines << "\n12, 4, 10, ";
        lines[4] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        // One value is written for each started group of eight, namely its first: of nine values
        // these are the first and the ninth, 1 and 9.
        QTest::newRow("nine give two") << 0 << lines << "\n0, 4, 1, 9, ";
        lines[4] = {};
        for (int i = 0; i < 17; ++i)
            lines[32].push_back(-i);
        // Seventeen values make three groups, starting at the indexes 0, 8 and 16.
        QTest::newRow("seventeen give three, negatives kept") << 5 << lines << "\n5, 32, 0, -8, -16, ";
        lines[32] = {};
        lines[7] = {70};
        lines[2] = {20, 21};
        QTest::newRow("lines in order") << 1 << lines << "\n1, 2, 20, \n1, 7, 70, ";
    }
    void interestEntries()
    {
        QFETCH(int, page);
        QFETCH(std::vector<std::vector<int>>, selections);
        QFETCH(QString, text);
        QCOMPARE(formatInterestEntries(page, selections), text);
    }

    void ratingLine()
    {
        const QString line = formatRatingLine(time_t(1772355900), 3);
        QCOMPARE(line, QStringLiteral("Sun Mar  1 09:05:00 2026: 3\n"));
        // The parser gets the line without its line feed, which the formatter adds.
        const auto read = parseRatingLine(line.trimmed());
        QVERIFY(read.has_value());
        QCOMPARE(read->time, QStringLiteral("Sun Mar  1 09:05:00 2026"));
        QCOMPARE(read->rating, 3);
    }

    void ratingLinesNotWritten_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("read");
        QTest::addColumn<int>("rating");
        QTest::newRow("no separator") << "Sun Mar  1 09:05:00 2026 3" << false << 0;
        QTest::newRow("nothing after it") << "Sun Mar  1 09:05:00 2026: " << false << 0;
        // A word after the separator still counts as read, with rating 0, and a negative number is
        // passed on as it is. Range is therefore not checked here but by whoever uses the result.
        QTest::newRow("not a number") << "Sun Mar  1 09:05:00 2026: three" << true << 0;
        QTest::newRow("negative") << "Sun Mar  1 09:05:00 2026: -2" << true << -2;
    }
    void ratingLinesNotWritten()
    {
        QFETCH(QString, line);
        QFETCH(bool, read);
        QFETCH(int, rating);
        const auto parsed = parseRatingLine(line);
        QCOMPARE(parsed.has_value(), read);
        // For lines that are not read, the rating column is a filler and must not be compared.
        if (parsed)
            QCOMPARE(parsed->rating, rating);
    }

    void latestRating_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("latest");
        QTest::newRow("none") << "" << 0;
        QTest::newRow("the last line") << "Sun Mar  1 09:05:00 2026: 4\nSun Mar  1 09:06:00 2026: 2\n" << 2;
        QTest::newRow("no final line feed") << "Sun Mar  1 09:05:00 2026: 4\nSun Mar  1 09:06:00 2026: 5" << 5;
        // The 9, the -1 and the line without a separator are passed over, so the 3 before them
        // remains the latest.
        QTest::newRow("damaged lines after it") << "Sun Mar  1 09:05:00 2026: 3\nx: 9\nSun: -1\ngarbage\n" << 3;
        // With no usable line the answer is 0, the same as for an empty file.
        QTest::newRow("only damaged lines") << "x: 0\nnothing\n" << 0;
    }
    void latestRating()
    {
        QFETCH(QString, text);
        QFETCH(int, latest);
        QCOMPARE(latestRatingOf(text), latest);
    }
};

QTEST_APPLESS_MAIN(StatsFormatsTest)
#include "tst_statsformats.moc"
