/*
 * Checks the text form of a note from both sides: notesEntry builds one entry and notesEntriesOf
 * turns text back into entries. The data-driven test compares the written text exactly, then hands
 * that same text to the reader, so a format change on one side alone fails here. A second test
 * mixes a good entry with pieces that are none.
 */
#include "stats/notesformat.h"

#include <QtTest>

Q_DECLARE_METATYPE(std::vector<QString>)

// The ".notes" entry: what the writer makes of a note, and what the reader
// gives back of the same bytes.
class NotesFormatTest : public QObject
{
    Q_OBJECT

private slots:
    void writtenAndReadBack_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<std::vector<QString>>("highlight");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("quote");
        const QString rule = QString(27, QLatin1Char('-')) + QStringLiteral("\n\n");
        // Empty strings in the highlight leave no blank lines in the quote. The reader drops the
        // line break before the closing quote mark, so the quote column lacks it.
        QTest::newRow("two lines") << 4 << std::vector<QString>{"", "first line\n", "", "second line\n"}
                                   << "kept"
                                   << "tale, page 4: \nQuote:\n'first line\nsecond line\n'\nNote: kept\n" + rule
                                   << "first line\nsecond line";
        QTest::newRow("nothing quoted") << 0 << std::vector<QString>(33) << "a thought"
                                        << "tale, page 0: \nQuote:\n''\nNote: a thought\n" + rule << "";
        QTest::newRow("empty note") << 12 << std::vector<QString>{"x\n"} << ""
                                    << "tale, page 12: \nQuote:\n'x\n'\nNote: \n" + rule << "x";
        // The marker that ends a quote also stands inside this one. The reader has to split at the
        // last marker of the entry; splitting at the first would give an empty quote.
        QTest::newRow("quote holding the note's marker")
            << 2 << std::vector<QString>{"'\n", "Note: not the note\n"} << "the note"
            << "tale, page 2: \nQuote:\n''\nNote: not the note\n'\nNote: the note\n" + rule
            << "'\nNote: not the note";
    }

    void writtenAndReadBack()
    {
        QFETCH(int, page);
        QFETCH(std::vector<QString>, highlight);
        QFETCH(QString, note);
        QFETCH(QString, written);
        QFETCH(QString, quote);
        const QString entry = notesEntry(QStringLiteral("tale"), page, highlight, note);
        QCOMPARE(entry, written);
        // Twice in a file, then a cut entry, which is skipped.
        const std::vector<NoteEntry> read = notesEntriesOf(entry + entry + entry.left(entry.size() - 5));
        // The count comes first because the loop below would pass unchecked on an empty result.
        QCOMPARE(read.size(), size_t(2));
        for (const NoteEntry &back : read) {
            QCOMPARE(back.page, page);
            QCOMPARE(back.quote, quote);
            QCOMPARE(back.note, note);
        }
    }

    void otherTextIsSkipped()
    {
        const QString rule = QString(27, QLatin1Char('-'));
        // Page "x" is no number, so that piece is dropped without taking the entry after it along;
        // a negative page number is still read.
        const QString text = "no entry here\n" + rule + "\n\n" + "tale, page x: \nQuote:\n''\nNote: n\n" + rule
                             + "\n\n" + "tale, page -3: \nQuote:\n''\nNote: kept\n" + rule + "\n\n";
        const std::vector<NoteEntry> read = notesEntriesOf(text);
        QCOMPARE(read.size(), size_t(1));
        QCOMPARE(read.front().page, -3);
        QCOMPARE(read.front().note, QStringLiteral("kept"));
    }
};

QTEST_GUILESS_MAIN(NotesFormatTest)
#include "tst_notesformat.moc"
