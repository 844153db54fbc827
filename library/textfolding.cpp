#include "library/textfolding.h"

#include <QChar>
#include <QVector>

namespace {

// The marks a reader takes for accents: the combining diacritics of Latin,
// Greek and Cyrillic, Cyrillic titlos, Hebrew points and Arabic vowel signs.
// The kana voicing marks are not among them: か and が are different kana.
bool isAccentMark(char32_t c)
{
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) || (c >= 0x0591 && c <= 0x05BD)
           || c == 0x05BF || c == 0x05C1 || c == 0x05C2 || c == 0x05C4 || c == 0x05C5 || c == 0x05C7
           || (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || c == 0x0670
           || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF)
           || (c >= 0xFE20 && c <= 0xFE2F);
}

// Characters that show nothing: soft hyphen, zero-width space and joiners,
// word joiner, a byte order mark inside the text.
bool isInvisible(char32_t c)
{
    return c == 0x00AD || (c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF;
}

// Letters and signs a reader takes for plain ones though Unicode gives them
// no decomposition.
const char *plainFormOf(char32_t c)
{
    switch (c) {
    case 0x00DF: return "ss";
    case 0x1E9E: return "SS";
    case 0x0153: return "oe";
    case 0x0152: return "OE";
    case 0x00E6: return "ae";
    case 0x00C6: return "AE";
    case 0x00F8: return "o";
    case 0x00D8: return "O";
    case 0x0111: return "d";
    case 0x0110: return "D";
    case 0x0142: return "l";
    case 0x0141: return "L";
    case 0x0127: return "h";
    case 0x0126: return "H";
    case 0x0167: return "t";
    case 0x0166: return "T";
    case 0x0131: return "i";
    case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2032: return "'";
    case 0x201C: case 0x201D: case 0x201E: case 0x201F: case 0x2033: return "\"";
    default: return nullptr;
    }
}

// The full case foldings that take more than one character, which
// QChar::toCaseFolded (the simple folding) leaves as they are.
const char16_t *longCaseFoldOf(char32_t c)
{
    switch (c) {
    case 0x00DF: case 0x1E9E: return u"ss";
    case 0x0149: return u"\u02BCn";
    case 0x0587: return u"\u0565\u0582";
    case 0xFB00: return u"ff";
    case 0xFB01: return u"fi";
    case 0xFB02: return u"fl";
    case 0xFB03: return u"ffi";
    case 0xFB04: return u"ffl";
    case 0xFB05: case 0xFB06: return u"st";
    case 0xFB13: return u"\u0574\u0576";
    case 0xFB14: return u"\u0574\u0565";
    case 0xFB15: return u"\u0574\u056B";
    case 0xFB16: return u"\u057E\u0576";
    case 0xFB17: return u"\u0574\u056D";
    default: return nullptr;
    }
}

// The compatibility decompositions that spell a character out as a reader
// reads it: ligatures, full- and half-width forms, styled letters, Arabic
// presentation forms. Superscripts, fractions, circled and squared forms
// keep their look.
bool spellsOut(QChar::Decomposition tag)
{
    switch (tag) {
    case QChar::Compat:
    case QChar::Wide:
    case QChar::Narrow:
    case QChar::Font:
    case QChar::Initial:
    case QChar::Medial:
    case QChar::Final:
    case QChar::Isolated:
        return true;
    default:
        return false;
    }
}

void appendCodePoint(QString &out, char32_t c)
{
    if (c >= 0x10000) {
        out += QChar(QChar::highSurrogate(c));
        out += QChar(QChar::lowSurrogate(c));
    } else {
        out += QChar(char16_t(c));
    }
}

QVector<uint> codePointsOf(const QString &text)
{
    return text.toUcs4();
}

// The character without its accents; true when that changed it.
bool appendBare(char32_t c, QString &out)
{
    if (const char *form = plainFormOf(c)) {
        out += QLatin1String(form);
        return true;
    }
    if (isAccentMark(c))
        return true;
    const QChar::Decomposition tag = QChar::decompositionTag(c);
    if (tag == QChar::NoDecomposition) {
        appendCodePoint(out, c);
        return false;
    }
    const QVector<uint> parts = codePointsOf(QChar::decomposition(c));
    if (tag == QChar::Canonical) {
        // Only a decomposition that drops something is taken, so that が and
        // the Hangul syllables stay one character; a singleton (the ohm and
        // Kelvin signs) is the character it stands for.
        QString bare;
        bool changed = parts.size() == 1;
        for (uint part : parts)
            changed |= appendBare(part, bare);
        if (changed)
            out += bare;
        else
            appendCodePoint(out, c);
        return changed;
    }
    // A decomposition with a space is a spacing accent (¨, ´), not a letter.
    if (spellsOut(tag) && !parts.contains(' ')) {
        for (uint part : parts)
            appendBare(part, out);
        return true;
    }
    appendCodePoint(out, c);
    return false;
}

// The full canonical decomposition; true when it holds an accent.
bool appendCanonical(char32_t c, QString &out)
{
    if (QChar::decompositionTag(c) != QChar::Canonical) {
        appendCodePoint(out, c);
        return isAccentMark(c);
    }
    bool accented = false;
    for (uint part : codePointsOf(QChar::decomposition(c)))
        accented |= appendCanonical(part, out);
    return accented;
}

// An accented letter as its decomposition, so that precomposed and combined
// accents compare alike; anything else as it is.
void appendAccented(char32_t c, QString &out)
{
    QString decomposed;
    const bool accented = appendCanonical(c, decomposed);
    const bool singleton = QChar::decompositionTag(c) == QChar::Canonical && codePointsOf(decomposed).size() == 1;
    if (accented || singleton)
        out += decomposed;
    else
        appendCodePoint(out, c);
}

QString caseFolded(const QString &text)
{
    QString folded;
    for (uint c : codePointsOf(text)) {
        if (const char16_t *longFold = longCaseFoldOf(c))
            folded += QString::fromUtf16(longFold);
        else
            appendCodePoint(folded, QChar::toCaseFolded(c));
    }
    return folded;
}

struct Fold {
    QString units;
    bool space = false;
};

Fold foldOf(char32_t c, SearchOptions options)
{
    Fold fold;
    if (QChar::isSpace(c)) {
        fold.space = true;
        fold.units = QStringLiteral(" ");
        return fold;
    }
    if (isInvisible(c))
        return fold;
    if (options.matchAccents)
        appendAccented(c, fold.units);
    else
        appendBare(c, fold.units);
    if (!options.matchCase)
        fold.units = caseFolded(fold.units);
    return fold;
}

FoldedChar foldedCharOf(const Fold &fold)
{
    FoldedChar folded;
    folded.units = reinterpret_cast<const char16_t *>(fold.units.constData());
    folded.count = int(fold.units.size());
    folded.space = fold.space;
    return folded;
}

} // namespace

const TextFolding &TextFolding::of(SearchOptions options)
{
    static const TextFolding neither(SearchOptions{false, false});
    static const TextFolding caseOnly(SearchOptions{true, false});
    static const TextFolding accentsOnly(SearchOptions{false, true});
    static const TextFolding both(SearchOptions{true, true});
    if (options.matchCase)
        return options.matchAccents ? both : caseOnly;
    return options.matchAccents ? accentsOnly : neither;
}

TextFolding::~TextFolding()
{
    for (std::atomic<const Block *> &made : blocks)
        delete made.load();
}

const TextFolding::Block &TextFolding::makeBlock(int index) const
{
    auto *made = new Block;
    for (int at = 0; at < 256; ++at) {
        const char16_t unit = char16_t(index * 256 + at);
        quint32 &entry = made->entry[std::size_t(at)];
        if (isSurrogate(unit)) {
            // A surrogate alone (the pairs are folded whole, when met) is
            // compared as it is.
            made->unit[std::size_t(at)] = unit;
            entry = 1u << 16;
            continue;
        }
        const Fold fold = foldOf(unit, options);
        const int count = int(fold.units.size());
        entry = quint32(count) << 16 | (fold.space ? kSpace : 0);
        if (count == 1) {
            made->unit[std::size_t(at)] = fold.units.at(0).unicode();
        } else if (count > 1) {
            entry |= quint32(made->extra.size());
            for (QChar c : fold.units)
                made->extra.push_back(c.unicode());
        }
    }
    // Another thread may have made the same block meanwhile; one is kept.
    const Block *expected = nullptr;
    if (blocks[std::size_t(index)].compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
        return *made;
    }
    delete made;
    return *expected;
}

FoldedChar TextFolding::ofCodePoint(char32_t codePoint, QString &scratch) const
{
    if (codePoint < 0x10000 && !isSurrogate(char16_t(codePoint)))
        return ofUnit(char16_t(codePoint));
    const Fold fold = foldOf(codePoint, options);
    scratch = fold.units;
    FoldedChar folded = foldedCharOf(fold);
    folded.units = reinterpret_cast<const char16_t *>(scratch.constData());
    return folded;
}

QString TextFolding::foldedQuery(QStringView query) const
{
    QString folded;
    bool spaceDue = false;
    QString scratch;
    for (qsizetype i = 0; i < query.size(); ++i) {
        char32_t c = query.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < query.size() && query.at(i + 1).isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), query.at(++i).unicode());
        const FoldedChar fold = ofCodePoint(c, scratch);
        if (fold.space) {
            spaceDue = !folded.isEmpty();
        } else if (fold.count > 0) {
            if (spaceDue)
                folded += QLatin1Char(' ');
            spaceDue = false;
            folded += QString::fromUtf16(fold.units, fold.count);
        }
    }
    return folded;
}
