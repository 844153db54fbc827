#include "library/bookencoding.h"

#include "library/textdecoder.h"

#include <QCoreApplication>
#include <QFile>

#include <uchardet/uchardet.h>

#include <memory>

namespace {
QString script(const char *text)
{
    return QCoreApplication::translate("Quillmere", text);
}

QList<BookEncoding> allEncodings()
{
    using F = EncodingFamily;
    return {
        {"UTF-8", script("Unicode"), F::Utf8},
        {"UTF-16LE", script("Unicode"), F::Utf16LE},
        {"UTF-16BE", script("Unicode"), F::Utf16BE},
        {"UTF-32LE", script("Unicode"), F::Utf32LE},
        {"UTF-32BE", script("Unicode"), F::Utf32BE},
        {"windows-1252", script("Western"), F::SingleByte},
        {"ISO-8859-1", script("Western"), F::SingleByte},
        {"ISO-8859-15", script("Western"), F::SingleByte},
        {"macintosh", script("Western"), F::SingleByte},
        {"windows-1250", script("Central European"), F::SingleByte},
        {"ISO-8859-2", script("Central European"), F::SingleByte},
        {"windows-1257", script("Baltic"), F::SingleByte},
        {"ISO-8859-13", script("Baltic"), F::SingleByte},
        {"windows-1251", script("Cyrillic"), F::SingleByte},
        {"KOI8-R", script("Cyrillic"), F::SingleByte},
        {"KOI8-U", script("Cyrillic"), F::SingleByte},
        {"ISO-8859-5", script("Cyrillic"), F::SingleByte},
        {"IBM866", script("Cyrillic"), F::SingleByte},
        {"x-mac-cyrillic", script("Cyrillic"), F::SingleByte},
        {"windows-1253", script("Greek"), F::SingleByte},
        {"ISO-8859-7", script("Greek"), F::SingleByte},
        {"windows-1254", script("Turkish"), F::SingleByte},
        {"ISO-8859-9", script("Turkish"), F::SingleByte},
        {"windows-1255", script("Hebrew"), F::SingleByte},
        {"ISO-8859-8", script("Hebrew"), F::SingleByte},
        {"windows-1256", script("Arabic"), F::SingleByte},
        {"ISO-8859-6", script("Arabic"), F::SingleByte},
        {"TIS-620", script("Thai"), F::SingleByte},
        {"windows-1258", script("Vietnamese"), F::SingleByte},
        {"GB18030", script("Chinese, Simplified"), F::Gb18030},
        {"Big5", script("Chinese, Traditional"), F::Big5},
        {"Shift_JIS", script("Japanese"), F::ShiftJis},
        {"EUC-JP", script("Japanese"), F::EucJp},
        {"windows-949", script("Korean"), F::EucKr},
    };
}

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

QByteArray detectorSample(const QByteArray &sample)
{
    QByteArray lines;
    qsizetype start = 0;
    while (start < sample.size() && lines.size() < kDetectorSampleBytes) {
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
    return lines.size() >= kDetectorSampleBytes / 4 ? lines : sample.left(kDetectorSampleBytes);
}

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
} // namespace

const QList<BookEncoding> &offeredEncodings()
{
    static const QList<BookEncoding> offered = [] {
        QList<BookEncoding> available;
        for (const BookEncoding &encoding : allEncodings()) {
            if (TextDecoder::forEncoding(encoding.name))
                available.append(encoding);
        }
        return available;
    }();
    return offered;
}

EncodingFamily encodingFamily(const QByteArray &name)
{
    static const QList<BookEncoding> all = allEncodings();
    for (const BookEncoding &encoding : all) {
        if (encoding.name.compare(name, Qt::CaseInsensitive) == 0)
            return encoding.family;
    }
    return EncodingFamily::Unknown;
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
