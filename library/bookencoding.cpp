#include "library/bookencoding.h"

#include "library/textdecoder.h"

#include <QCoreApplication>
#include <QFile>

#include <uchardet/uchardet.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {
// Names the charset detector gives that differ from the offered ones.
const struct {
    const char *alias;
    const char *name;
} kAliases[] = {
    {"EUC-KR", "windows-949"}, {"UHC", "windows-949"},    {"CP949", "windows-949"}, {"MAC-CYRILLIC", "x-mac-cyrillic"},
    {"GB2312", "GB18030"},     {"GBK", "GB18030"},        {"SJIS", "Shift_JIS"},    {"WINDOWS-874", "TIS-620"},
    {"ISO-8859-11", "TIS-620"}, {"CP1252", "windows-1252"}, {"LATIN1", "ISO-8859-1"},
};

QByteArray byteOrderMarkEncoding(const QByteArray &bytes)
{
    // As the toolkit's stream tells them: UTF-32 before UTF-16, whose mark
    // begins a little-endian UTF-32 one.
    if (bytes.startsWith(QByteArray("\xFF\xFE\0\0", 4)))
        return "UTF-32LE";
    if (bytes.startsWith(QByteArray("\0\0\xFE\xFF", 4)))
        return "UTF-32BE";
    if (bytes.startsWith("\xFF\xFE"))
        return "UTF-16LE";
    if (bytes.startsWith("\xFE\xFF"))
        return "UTF-16BE";
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return "UTF-8";
    return QByteArray();
}

// UTF-8, or UTF-8 with a few damaged bytes: at most one byte in four of
// what is not ASCII. Text in another encoding seldom makes even one
// well-formed multi-byte character by chance.
bool looksLikeUtf8(const QByteArray &sample, bool wholeFile)
{
    const auto *data = reinterpret_cast<const uchar *>(sample.constData());
    const qint64 size = sample.size();
    qint64 wellFormed = 0, invalid = 0;
    for (qint64 i = 0; i < size;) {
        if (data[i] < 0x80) {
            ++i;
            continue;
        }
        const int length = utf8SequenceLength(data + i, size - i);
        if (length < 0 && !wholeFile)
            break; // cut by the end of the sample
        if (length <= 0) {
            ++invalid;
            ++i;
            // Not even well-formed characters in all the bytes left (two
            // bytes each at least) could make up for the damage.
            if (4 * invalid > wellFormed + (size - i) / 2)
                return false;
        } else {
            ++wellFormed;
            i += length;
        }
    }
    return invalid == 0 || (wellFormed >= 8 && wellFormed >= 4 * invalid);
}

constexpr int kFewestToTellLatin = 24;

// The charset detector takes longer than linear time past a few dozen
// kilobytes, and most of its time on ASCII: it is given the sample's lines
// that hold other bytes, up to a few kilobytes, or the sample's start when
// there are too few.
constexpr int kDetectorSampleBytes = 6 * 1024;

QByteArray detectorSample(const QByteArray &sample, int most = kDetectorSampleBytes)
{
    QByteArray lines;
    qsizetype start = 0;
    while (start < sample.size() && lines.size() < most) {
        qsizetype end = sample.indexOf('\n', start);
        end = end < 0 ? sample.size() : end + 1;
        for (qsizetype i = start; i < end; ++i) {
            if (uchar(sample.at(i)) >= 0x80) {
                lines += sample.mid(start, end - start);
                break;
            }
        }
        start = end;
    }
    return lines.size() >= most / 4 ? lines : sample.left(most);
}

// How much of the sample's lines outside ASCII the plain cases look at:
// plenty to tell them, and a quarter of the time of the whole sample.
constexpr int kPlainSampleBytes = 16 * 1024;

int nonAsciiBytes(const QByteArray &sample)
{
    int count = 0;
    for (const char c : sample)
        count += uchar(c) >= 0x80;
    return count;
}

bool isLatinEncoding(const QByteArray &name)
{
    static const char *const latin[] = {"windows-1250", "ISO-8859-2", "windows-1257", "ISO-8859-13",
                                        "windows-1254", "ISO-8859-9", "windows-1258", "macintosh"};
    for (const char *one : latin) {
        if (name == one)
            return true;
    }
    return false;
}

QByteArray charsetDetectorGuess(const QByteArray &sample)
{
    const std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(uchardet_new(),
                                                                                            uchardet_delete);
    if (!detector || uchardet_handle_data(detector.get(), sample.constData(), size_t(sample.size())) != 0)
        return QByteArray();
    uchardet_data_end(detector.get());
    const char *found = uchardet_get_charset(detector.get());
    return found ? QByteArray(found) : QByteArray();
}

bool isLetterByte(uchar byte)
{
    return ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z') || byte >= 0xC0;
}

// Western text the detector takes for ISO-8859-1: Windows-1252 (which only
// adds printable characters in 0x80 to 0x9F), unless it has none of those
// and has the euro sign or the letters that ISO-8859-15 puts where
// ISO-8859-1 has rarely used signs (Š š Ž ž Œ œ Ÿ beside other letters).
QByteArray westernEncoding(const QByteArray &sample)
{
    const auto *data = reinterpret_cast<const uchar *>(sample.constData());
    const qint64 size = sample.size();
    int latin9Letters = 0;
    for (qint64 i = 0; i < size; ++i) {
        const uchar c = data[i];
        if (c >= 0x80 && c <= 0x9F)
            return "windows-1252";
        if (c == 0xA4) {
            ++latin9Letters;
        } else if (c == 0xA6 || c == 0xA8 || c == 0xB8 || c == 0xBC || c == 0xBD || c == 0xBE) {
            if ((i > 0 && isLetterByte(data[i - 1])) || (i + 1 < size && isLetterByte(data[i + 1])))
                ++latin9Letters;
        }
    }
    return latin9Letters > 0 ? "ISO-8859-15" : "windows-1252";
}

// What one pass over a sample tells of its script, for the encodings whose
// text is plain enough to be told without the charset detector, which takes
// about a microsecond a byte: Western European text, Cyrillic, Simplified and
// Traditional Chinese and Japanese.
struct ByteProfile {
    int asciiLetters = 0;
    int high = 0;           // bytes of 0x80 and above
    int highBesideHigh = 0; // of those, the ones next to another
    int unlikelyWestern = 0;
    std::array<int, 128> counts{}; // of each byte of 0x80 and above
};

// A byte that a Western text in Windows-1252, ISO-8859-1 or ISO-8859-15
// seldom has: the five that Windows-1252 leaves undefined, letters French,
// German, Spanish and English hardly use (ð ý þ ì ò õ ø ã, which other Latin
// encodings use for their own letters), and signs standing between two
// letters (there they are letters of another encoding), but for those that
// ISO-8859-15 puts letters on and the feminine and masculine ordinals.
bool unlikelyInWesternText(const uchar *data, qint64 i, qint64 size)
{
    switch (data[i]) {
    case 0x81: case 0x8D: case 0x8F: case 0x90: case 0x9D:
    case 0xD0: case 0xDD: case 0xDE: case 0xE3: case 0xEC: case 0xF0:
    case 0xF2: case 0xF5: case 0xF8: case 0xFD: case 0xFE:
        return true;
    case 0xA4: case 0xA6: case 0xA8: case 0xAA: case 0xB4: case 0xB8: case 0xBA: case 0xBC: case 0xBD: case 0xBE:
        return false;
    default:
        break;
    }
    return data[i] >= 0xA1 && data[i] <= 0xBF && i > 0 && i + 1 < size && isLetterByte(data[i - 1])
           && isLetterByte(data[i + 1]);
}

ByteProfile profileOf(const QByteArray &sample)
{
    ByteProfile profile;
    const auto *data = reinterpret_cast<const uchar *>(sample.constData());
    const qint64 size = sample.size();
    // Counted in locals, which the stores into `counts` cannot alias.
    int asciiLetters = 0, high = 0, highBesideHigh = 0, unlikelyWestern = 0;
    for (qint64 i = 0; i < size; ++i) {
        const uchar c = data[i];
        if (c < 0x80) {
            asciiLetters += (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
            continue;
        }
        ++high;
        ++profile.counts[c - 0x80];
        highBesideHigh += (i > 0 && data[i - 1] >= 0x80) || (i + 1 < size && data[i + 1] >= 0x80);
        unlikelyWestern += unlikelyInWesternText(data, i, size);
    }
    profile.asciiLetters = asciiLetters;
    profile.high = high;
    profile.highBesideHigh = highBesideHigh;
    profile.unlikelyWestern = unlikelyWestern;
    return profile;
}

// Latin letters with a few accented ones among them, none of another Latin
// encoding's.
bool isPlainlyWestern(const ByteProfile &profile)
{
    return profile.high > 0 && profile.highBesideHigh * 4 <= profile.high && profile.high * 3 <= profile.asciiLetters
           && profile.unlikelyWestern * 32 <= profile.high;
}

// Cyrillic text in one of the four common Cyrillic encodings: the one in
// which the bytes are Cyrillic letters or punctuation, and the most frequent
// letters of Russian, Ukrainian and Bulgarian are far more frequent than in
// the others.
QByteArray plainlyCyrillic(const ByteProfile &profile)
{
    if (profile.high < profile.asciiLetters || profile.highBesideHigh * 2 < profile.high)
        return QByteArray();
    struct Candidate {
        QByteArray name;
        std::array<char16_t, 128> lowered; // what bytes 0x80 to 0xFF are, in lower case
    };
    // Made once: the four decoders' tables.
    static const std::vector<Candidate> candidates = [] {
        std::vector<Candidate> made;
        for (const char *name : {"windows-1251", "KOI8-R", "ISO-8859-5", "IBM866"}) {
            const TextDecoder *decoder = TextDecoder::forEncoding(name);
            if (!decoder)
                continue;
            char high[128];
            for (int i = 0; i < 128; ++i)
                high[i] = char(0x80 + i);
            QString units;
            UnitEnds ends;
            decoder->decode(high, 0, 128, true, units, ends);
            if (units.size() != 128)
                continue;
            Candidate candidate{name, {}};
            for (int i = 0; i < 128; ++i)
                candidate.lowered[std::size_t(i)] = units.at(i).toLower().unicode();
            made.push_back(candidate);
        }
        return made;
    }();
    static const std::u16string frequent = u"оеаинтсрвлі";
    struct Score {
        QByteArray name;
        int frequentLetters = 0;
        int cyrillic = 0;
    };
    std::vector<Score> scores;
    for (const Candidate &candidate : candidates) {
        Score score{candidate.name};
        for (std::size_t i = 0; i < 128; ++i) {
            const int count = profile.counts[i];
            if (count == 0)
                continue;
            const char16_t u = candidate.lowered[i];
            if (frequent.find(u) != std::u16string::npos)
                score.frequentLetters += count;
            if ((u >= 0x400 && u <= 0x4FF) || u == 0xAB || u == 0xBB || u == 0xA0 || u == 0x2116
                || (u >= 0x2013 && u <= 0x2026))
                score.cyrillic += count;
        }
        scores.push_back(score);
    }
    std::sort(scores.begin(), scores.end(),
              [](const Score &a, const Score &b) { return a.frequentLetters > b.frequentLetters; });
    if (scores.size() < 2)
        return QByteArray();
    const Score &best = scores.front();
    const bool clear = best.frequentLetters * 5 >= profile.high * 2 && scores[1].frequentLetters * 5 <= best.frequentLetters * 3
                       && best.cyrillic * 100 >= profile.high * 97;
    return clear ? best.name : QByteArray();
}

// Chinese or Japanese text whose bytes make sequences of one encoding only,
// with no byte left over: Shift_JIS when a quarter of its characters are
// kana, and few are half-width ones (the bytes of EUC-KR's Hangul); Big5 when a tenth of them end with a byte below 0x80 (which GB2312,
// the simplified characters of GB18030, never has); GB18030 when a fifth
// begin with a byte of the second half of its common characters (where
// EUC-KR has Hangul no more) and few are on the rows where EUC-JP puts kana.
QByteArray plainlyChineseOrJapanese(const QByteArray &sample, bool wholeFile, const ByteProfile &profile)
{
    if (profile.highBesideHigh * 4 < profile.high * 3)
        return QByteArray();
    const auto *p = reinterpret_cast<const uchar *>(sample.constData());
    const qint64 size = sample.size();
    const auto in = [](uchar c, uchar low, uchar high) { return c >= low && c <= high; };

    int sjisPairs = 0, kana = 0, halfWidth = 0, sjisLeft = 0;
    for (qint64 i = 0; i < size;) {
        const uchar c = p[i];
        if (c < 0x80 || in(c, 0xA1, 0xDF)) {
            halfWidth += c >= 0x80;
            ++i;
        } else if (i + 1 >= size) {
            sjisLeft += wholeFile;
            ++i;
        } else if ((in(c, 0x81, 0x9F) || in(c, 0xE0, 0xFC)) && (in(p[i + 1], 0x40, 0x7E) || in(p[i + 1], 0x80, 0xFC))) {
            ++sjisPairs;
            kana += c == 0x82 || c == 0x83;
            i += 2;
        } else {
            ++sjisLeft;
            ++i;
        }
    }
    if (sjisLeft == 0 && sjisPairs > 0 && kana * 4 >= sjisPairs && halfWidth * 4 <= sjisPairs)
        return "Shift_JIS";

    int pairs = 0, lowTrail = 0, secondHalf = 0, kanaRows = 0, big5Left = 0, gbLeft = 0;
    for (qint64 i = 0; i < size;) {
        const uchar c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (i + 1 >= size || (i + 3 >= size && !wholeFile && in(p[i + 1], 0x30, 0x39))) {
            const int left = wholeFile ? 1 : 0;
            big5Left += left;
            gbLeft += left;
            break;
        }
        const uchar next = p[i + 1];
        if (!in(c, 0x81, 0xFE)) {
            ++big5Left;
            ++gbLeft;
            ++i;
        } else if (in(next, 0x30, 0x39)) {
            // Four bytes, GB18030 only.
            ++big5Left;
            if (i + 3 < size && in(p[i + 2], 0x81, 0xFE) && in(p[i + 3], 0x30, 0x39)) {
                i += 4;
            } else {
                ++gbLeft;
                ++i;
            }
        } else if (in(next, 0x40, 0x7E) || in(next, 0x80, 0xFE)) {
            ++pairs;
            lowTrail += next < 0x80;
            big5Left += in(next, 0x80, 0xA0);
            secondHalf += in(c, 0xC9, 0xF7);
            kanaRows += c == 0xA4 || c == 0xA5;
            i += 2;
        } else {
            ++big5Left;
            ++gbLeft;
            ++i;
        }
    }
    if (pairs == 0)
        return QByteArray();
    if (big5Left == 0 && lowTrail * 10 >= pairs)
        return "Big5";
    if (gbLeft == 0 && lowTrail * 50 <= pairs && secondHalf * 5 >= pairs && kanaRows * 5 < pairs)
        return "GB18030";
    return QByteArray();
}
} // namespace

const QList<BookEncoding> &offeredEncodings()
{
    static const QList<BookEncoding> offered = [] {
        QList<BookEncoding> available;
        for (const BookEncoding &encoding : knownEncodings()) {
            if (TextDecoder::forEncoding(encoding.name))
                available.append(encoding);
        }
        return available;
    }();
    return offered;
}

QByteArray offeredEncodingName(const QByteArray &nameOrAlias)
{
    QByteArray name = nameOrAlias;
    for (const auto &alias : kAliases) {
        if (name.compare(alias.alias, Qt::CaseInsensitive) == 0)
            name = alias.name;
    }
    for (const BookEncoding &encoding : offeredEncodings()) {
        if (encoding.name.compare(name, Qt::CaseInsensitive) == 0)
            return encoding.name;
    }
    return QByteArray();
}

QByteArray detectEncoding(const QByteArray &sample, bool wholeFile)
{
    const QByteArray marked = byteOrderMarkEncoding(sample);
    if (!marked.isEmpty())
        return marked;
    if (looksLikeUtf8(sample, wholeFile))
        return "UTF-8";
    const QByteArray plain = plainEncoding(sample, wholeFile);
    if (!plain.isEmpty())
        return plain;
    const QByteArray guess = charsetDetectorGuess(detectorSample(sample));
    const QByteArray offered = offeredEncodingName(guess);
    // A few letters outside ASCII are too few to tell one Latin encoding
    // from another: the detector's guess is no surer than Windows-1252.
    if (isLatinEncoding(offered) && nonAsciiBytes(sample) < kFewestToTellLatin)
        return westernEncoding(sample);
    // Byte order marks were looked for above: a UTF-16 or UTF-32 guess
    // without one is no surer than the rest.
    if (offered.isEmpty() || offered == "ISO-8859-1" || offered == "windows-1252"
        || offered.startsWith("UTF"))
        return westernEncoding(sample);
    return offered;
}

QByteArray plainEncoding(const QByteArray &sample, bool wholeFile)
{
    // Whole lines cut no character; the sample's end may.
    const QByteArray lines = detectorSample(sample, kPlainSampleBytes);
    const bool complete = lines.endsWith('\n') || (wholeFile && lines.size() == sample.size());
    const ByteProfile profile = profileOf(lines);
    if (isPlainlyWestern(profile))
        return westernEncoding(sample);
    QByteArray found = plainlyCyrillic(profile);
    // A few pairs of high bytes in Latin text (stray bytes, a word quoted)
    // tell nothing plainly: Chinese or Japanese text is mostly high bytes.
    if (found.isEmpty() && profile.high * 4 >= profile.asciiLetters)
        found = plainlyChineseOrJapanese(lines, complete, profile);
    return offeredEncodingName(found);
}

QByteArray detectFileEncoding(QFile &file)
{
    if (!file.isOpen() || !file.isReadable())
        return "UTF-8";
    const qint64 position = file.pos();
    if (!file.seek(0))
        return "UTF-8";
    const QByteArray sample = file.read(kDetectionSampleBytes);
    const bool wholeFile = file.atEnd();
    file.seek(position);
    return detectEncoding(sample, wholeFile);
}
