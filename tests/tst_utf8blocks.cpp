/*
 * Checks the classifiers that turn a 64-byte block into bit masks, and the runners that take a
 * whole text through such blocks for Utf8Blocks. The first entry of blockClassifiers() and of
 * blockRunners() is the byte-by-byte reference; it is tested against hand-worked masks, and the
 * others are then compared with it on random input. Utf8Blocks is made over bytes it is handed,
 * goThrough() is called and tells whether the text is well formed, and only then are newlines,
 * long lines and chapter words asked for. The bytes stay in a named variable while a Utf8Blocks
 * works on them.
 */
#include "library/blockmasks.h"
#include "library/utf8blocks.h"

#include <QtTest>

#include <random>

class Utf8BlocksTest : public QObject
{
    Q_OBJECT
private slots:
    void bytewiseMasks();
    void vectorClassifiersAgreeWithBytewise();
    void runnersAgreeWithBytewise();
    // Qt Test runs a slot once for each row that the slot of the same name ending in _data has
    // added, so the two must keep their names paired.
    void wellFormedText_data();
    void wellFormedText();
    void longLines_data();
    void longLines();
    void chapterWords();
};

namespace {

// The pointer leads into the array's own storage. Passing a temporary is fine for a classifier
// call, as the temporary lives until the full expression ends, but not for anything that keeps the
// pointer.
const uchar *bytesOf(const QByteArray &bytes)
{
    return reinterpret_cast<const uchar *>(bytes.constData());
}

quint64 bit(int i)
{
    // The cast comes before the shift: a plain int 1 could not be shifted as far as bit 63. The
    // index must stay within 0 to 63.
    return quint64(1) << i;
}

// The bytes at `offset` in a block of spaces, with room for the classifier
// to read past it.
QByteArray blockWith(const QByteArray &bytes, int offset)
{
    QByteArray block(64 + kBlockMaskOverread, ' ');
    // Replacing as many bytes as are put in keeps the length, except where the bytes run past the
    // end and the array grows; the left() below cuts it back to one block and its overread.
    block.replace(offset, bytes.size(), bytes);
    return block.left(64 + kBlockMaskOverread);
}

// `text` placed so that it starts `offset` bytes before the end of a block
// of filler (spaces, then a newline every 50 bytes), and more filler after.
QByteArray placedAcrossBlocks(const QByteArray &text, int offset)
{
    // The filler is 128 - offset bytes long, so with offset 2 the text has its first two bytes at
    // 126 and 127 and goes on in the block that starts at 128. The 70 spaces after it fill up that
    // block, so the text's end is not also the end of the input.
    QByteArray filler;
    while (filler.size() < 128 - offset)
        filler += filler.size() % 50 == 49 ? '\n' : ' ';
    filler.truncate(128 - offset);
    return filler + text + QByteArray(70, ' ');
}

} // namespace

void Utf8BlocksTest::bytewiseMasks()
{
    const BlockClassifier bytewise = blockClassifiers().first().second;
    BlockMasks masks;

    // The 'a' lies at 10, so the newlines are at 11 and 13. The same masks object serves the calls
    // below without being reset, so a classifier that only added bits to it would fail there.
    bytewise(bytesOf(blockWith("a\nb\n", 10)), masks);
    QCOMPARE(masks.newline, bit(11) | bit(13));
    QCOMPARE(masks.nonAscii, quint64(0));
    QCOMPARE(masks.continuation, quint64(0));

    // "chapter" in any case, and the byte six on may lie past the block.
    bytewise(bytesOf(blockWith("ChApTeR", 3) + "x"), masks);
    QCOMPARE(masks.chapterLike, bit(3));
    QByteArray tail = blockWith("", 0);
    // The 'c' is at 62 and the 'r' at 68, four bytes into the overread. The x's between them show
    // that the mask looks at the two outer letters only: it marks candidates, not whole words.
    tail.replace(62, 7, "cxxxxxr");
    bytewise(bytesOf(tail), masks);
    QCOMPARE(masks.chapterLike, bit(62));

    // é (C3 A9), € (E2 82 AC), U+1F600 (F0 9F 98 80), and C0, F5, FF.
    bytewise(bytesOf(blockWith("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xC0\xF5\xFF", 0)), masks);
    // Twelve bytes from 0 to 11 are outside ASCII, and bit(12) - 1 has just those twelve bits set.
    // The characters start at 0, 2 and 5, and the three bytes that can't occur in UTF-8 follow at
    // 9, 10 and 11.
    QCOMPARE(masks.nonAscii, bit(12) - 1);
    QCOMPARE(masks.lead2, bit(0));
    QCOMPARE(masks.lead3, bit(2));
    QCOMPARE(masks.lead4, bit(5));
    QCOMPARE(masks.continuation, bit(1) | bit(3) | bit(4) | bit(6) | bit(7) | bit(8));
    QCOMPARE(masks.invalid, bit(9) | bit(10) | bit(11));
}

void Utf8BlocksTest::vectorClassifiersAgreeWithBytewise()
{
    const QList<QPair<QString, BlockClassifier>> classifiers = blockClassifiers();
    if (classifiers.size() < 2)
        QSKIP("this processor runs the byte-by-byte classifier only");
    // Bytes next to every bound the masks draw, and the letters they look for.
    const QByteArray alphabet("\n\r c C r R h a p t e x\x7F\x80\xBF\xC0\xC1\xC2\xDF\xE0\xEF\xF0\xF4\xF5\xFF", 28);
    // The fixed seed brings the same sequence of blocks on the next run, so a failure can be
    // repeated.
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> pick(0, alphabet.size() - 1), any(0, 255), percent(0, 99);
    for (int round = 0; round < 20000; ++round) {
        QByteArray block(64 + kBlockMaskOverread, '\0');
        // About three blocks in ten are pure ASCII, which random bytes would almost never give.
        // Clearing the top bit does it: C2 becomes 42, a 'B'.
        const bool asciiOnly = percent(rng) < 30;
        for (char &c : block) {
            c = percent(rng) < 80 ? alphabet.at(pick(rng)) : char(any(rng));
            if (asciiOnly)
                c = char(c & 0x7F);
        }
        BlockMasks expected;
        classifiers.first().second(bytesOf(block), expected);
        for (const auto &classifier : classifiers) {
            BlockMasks masks;
            classifier.second(bytesOf(block), masks);
            if (!(masks == expected))
                QFAIL(qPrintable(QStringLiteral("%1 differs on %2").arg(classifier.first, QString::fromLatin1(block.toHex()))));
        }
    }
}

void Utf8BlocksTest::runnersAgreeWithBytewise()
{
    const QList<QPair<QString, BlockRunner>> runners = blockRunners();
    if (runners.size() < 2)
        QSKIP("this processor runs the byte-by-byte runner only");
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> percent(0, 99);
    // The order matters: ASCII-only texts draw from the first five pieces, so a piece outside
    // ASCII must not be moved among them. The number 12 below is the length of the whole list.
    static const char *const pieces[] = {"a", "b c", "\n", "\r\n", "Chapter", "CHAPTER ", "\xC3\xA9", "\xE2\x82\xAC",
                                         "\xF0\x9F\x98\x80", "\xED\x9F\xBF", "\xEF\xBF\xBD", " "};
    for (int round = 0; round < 200; ++round) {
        QByteArray text;
        const int size = std::uniform_int_distribution<int>(0, 6000)(rng);
        const int pick = percent(rng) < 50 ? 5 : 12; // half the texts ASCII only
        while (text.size() < size)
            text += pieces[percent(rng) % pick];
        if (round % 5 == 4 && !text.isEmpty())
            text[int(rng() % text.size())] = char(0x80 + rng() % 128); // maybe not UTF-8 any more
        Utf8Blocks expected(bytesOf(text), text.size(), 0, runners.first().second);
        // The verdict comes from the reference and isn't assumed from the damage done above: an A9
        // after C3 that is overwritten with BF still leaves a well-formed character.
        const bool wellFormed = expected.goThrough(text.size());
        for (const auto &runner : runners) {
            Utf8Blocks blocks(bytesOf(text), text.size(), 0, runner.second);
            QCOMPARE(blocks.goThrough(text.size()), wellFormed);
            QCOMPARE(blocks.doneUpTo(), expected.doneUpTo());
            QCOMPARE(blocks.chapterWords(), expected.chapterWords());
            // The per-block answers are compared only for well-formed text; after a failure just
            // the verdict, doneUpTo() and the chapter words must agree. The count rounds up, so 65
            // bytes give (65 + 63) / 64 = 2 blocks and an empty text gives none.
            for (qint64 block = 0; wellFormed && block < (text.size() + 63) / 64; ++block) {
                QCOMPARE(blocks.newlines(block), expected.newlines(block));
                QCOMPARE(blocks.nonAscii(block), expected.nonAscii(block));
                QCOMPARE(blocks.longLineEnds(block), expected.longLineEnds(block));
                QCOMPARE(blocks.newlinesBefore(block), expected.newlinesBefore(block));
            }
        }
    }
}

void Utf8BlocksTest::wellFormedText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("wellFormed");
    QTest::newRow("ASCII") << QByteArray("plain text\n") << true;
    QTest::newRow("two, three and four bytes") << QByteArray("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80") << true;
    QTest::newRow("lowest three-byte form") << QByteArray("\xE0\xA0\x80") << true;
    QTest::newRow("highest character") << QByteArray("\xF4\x8F\xBF\xBF") << true;
    QTest::newRow("replacement character") << QByteArray("\xEF\xBF\xBD") << true;
    QTest::newRow("last before the surrogates") << QByteArray("\xED\x9F\xBF") << true;
    QTest::newRow("lone continuation") << QByteArray("a\x80z") << false;
    // The literal is split because a hex escape takes in every hex digit that follows, and the 'A'
    // would become part of it.
    QTest::newRow("lead before ASCII") << QByteArray("\xC3" "A") << false;
    QTest::newRow("C0 overlong") << QByteArray("\xC0\x80") << false;
    QTest::newRow("C1 overlong") << QByteArray("\xC1\xBF") << false;
    // These bytes would decode to U+07FF, which fits in two bytes. The F0 row is the same case one
    // size up: U+FFFF, which fits in three.
    QTest::newRow("E0 overlong") << QByteArray("\xE0\x9F\xBF") << false;
    QTest::newRow("F0 overlong") << QByteArray("\xF0\x8F\xBF\xBF") << false;
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
    QTest::newRow("F5") << QByteArray("\xF5\x80\x80\x80") << false;
    QTest::newRow("FF") << QByteArray("\xFF") << false;
    // The encoding itself is sound here and in the next row, but Utf8Blocks is expected to refuse
    // these two noncharacters all the same.
    QTest::newRow("U+FFFE") << QByteArray("\xEF\xBF\xBE") << false;
    QTest::newRow("U+FFFF") << QByteArray("\xEF\xBF\xBF") << false;
    QTest::newRow("byte order mark after the start") << QByteArray("\xEF\xBB\xBF") << false;
    QTest::newRow("four-byte character one byte short") << QByteArray("\xF0\x9F\x98 x") << false;
}

void Utf8BlocksTest::wellFormedText()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, wellFormed);
    for (const auto &runner : blockRunners()) {
        // Everywhere around a block's end, the characters cut by it.
        for (int offset = 0; offset <= 5; ++offset) {
            const QByteArray bytes = placedAcrossBlocks(text, offset);
            Utf8Blocks blocks(bytesOf(bytes), bytes.size(), 0, runner.second);
            QVERIFY2(blocks.goThrough(bytes.size()) == wellFormed,
                     qPrintable(QStringLiteral("%1, %2 bytes before a block's end").arg(runner.first).arg(offset)));
        }
        // A last character cut short by the end of the book.
        if (wellFormed && uchar(text.back()) >= 0x80) {
            // Dropping the last byte of a text that ends outside ASCII leaves a lead byte waiting
            // for more. Going through to the very end must then fail, although no wrong byte
            // follows.
            const QByteArray cut = QByteArray(100, 'x') + text.chopped(1);
            Utf8Blocks atEnd(bytesOf(cut), cut.size(), 0, runner.second);
            QVERIFY(!atEnd.goThrough(cut.size()));
        }
    }
    // A byte order mark at the very start is the text's own.
    const QByteArray withMark = QByteArray("\xEF\xBB\xBF") + "text";
    // The 3 is the length of the mark, so the text proper begins after it. With 0 there, as in the
    // rows above, the same three bytes are refused.
    Utf8Blocks marked(bytesOf(withMark), withMark.size(), 3);
    QVERIFY(marked.goThrough(withMark.size()));
}

void Utf8BlocksTest::longLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("isLong");
    // A line is long from 85 UTF-16 units on, whatever its size in bytes: 42 smiles are 168 bytes
    // but 42 * 2 = 84 units. A carriage return counts as a unit, the newline does not.
    const QByteArray e = "\xC3\xA9";
    const QByteArray smile = "\xF0\x9F\x98\x80";
    QTest::newRow("84 ASCII") << QByteArray(84, 'a') << false;
    QTest::newRow("85 ASCII") << QByteArray(85, 'a') << true;
    QTest::newRow("84 two-byte") << e.repeated(84) << false;
    QTest::newRow("85 two-byte") << e.repeated(85) << true;
    QTest::newRow("42 surrogate pairs") << smile.repeated(42) << false;
    QTest::newRow("42 pairs and a letter") << smile.repeated(42) + 'a' << true;
    QTest::newRow("83 ASCII and CR") << QByteArray(83, 'a') + '\r' << false;
    QTest::newRow("84 ASCII and CR") << QByteArray(84, 'a') + '\r' << true;
    QTest::newRow("empty") << QByteArray() << false;
}

void Utf8BlocksTest::longLines()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, isLong);
    // One counter covers both choices: lead / 64 picks the runner and lead % 64 the length of the
    // first line. With two runners, lead 70 means the second runner and a first line of 6 bytes.
    for (int lead = 0; lead < 64 * int(blockRunners().size()); lead += 7) {
        // A short line first, so the tested one starts anywhere in a block.
        const QByteArray bytes = QByteArray(lead % 64, 's') + '\n' + line + '\n' + QByteArray(200, 't');
        Utf8Blocks blocks(bytesOf(bytes), bytes.size(), 0, blockRunners().at(lead / 64).second);
        QVERIFY(blocks.goThrough(bytes.size()));
        // Index of the newline that ends the tested line. With lead 7 and 85 letters it is 7 + 1 +
        // 85 = 93, which is bit 29 of block 1.
        const qint64 end = lead % 64 + 1 + line.size();
        QCOMPARE(bool(blocks.longLineEnds(end >> 6) & bit(int(end & 63))), isLong);
        QVERIFY(!(blocks.longLineEnds(0) & bit(lead % 64)));
        QVERIFY(blocks.newlines(end >> 6) & bit(int(end & 63)));
    }
}

void Utf8BlocksTest::chapterWords()
{
    // The words start at 60, 68, 77 and 95, the first one running over the block's end at 64.
    // "chapters" counts because it begins with the word; the one at 85 doesn't, as é stands before
    // its 'r'.
    QByteArray bytes = QByteArray(60, ' ') + "CHAPTER chapters ChApTeR\nchapte\xC3\xA9r chapter";
    Utf8Blocks blocks(bytesOf(bytes), bytes.size(), 0);
    QVERIFY(blocks.goThrough(bytes.size()));
    const std::vector<qint64> expected{60, 68, 77, 95};
    QCOMPARE(blocks.chapterWords(), expected);
    // The words at 60 and 68 lie before 70, so the first one left is number 2 of the list, at 77.
    // The numbering goes on from the full list.
    blocks.dropChapterWordsBefore(70);
    QCOMPARE(int(blocks.firstChapterWord()), 2);
}

QTEST_APPLESS_MAIN(Utf8BlocksTest)
#include "tst_utf8blocks.moc"
