#include "library/textmatcher.h"

#include "library/vectorlanes.h"

#include <cstring>

namespace {

// One character of the text as the query is compared with it.
struct TextChar {
    FoldedChar fold;
    int length = 1; // its units in the text: 2 for a surrogate pair
};

__attribute__((always_inline)) inline TextChar charAt(const TextFolding &folding, const char16_t *text, qsizetype size,
                                                      qsizetype at, QString &scratch)
{
    TextChar c;
    const char16_t unit = text[at];
    if (QChar::isHighSurrogate(unit) && at + 1 < size && QChar::isLowSurrogate(text[at + 1])) {
        c.fold = folding.ofCodePoint(QChar::surrogateToUcs4(unit, text[at + 1]), scratch);
        c.length = 2;
        return c;
    }
    c.fold = folding.ofUnit(unit);
    return c;
}

const char16_t *unitsOf(QStringView text)
{
    return reinterpret_cast<const char16_t *>(text.data());
}

using Units = VectorLanes<char16_t>;
using Units8 = Units::Vector;

__attribute__((always_inline)) inline bool anyLane(Units8 lanes)
{
    quint64 halves[2];
    std::memcpy(halves, &lanes, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

__attribute__((always_inline)) inline Units8 aboveAscii(Units8 v)
{
    return Units::of(v > Units::splat(0x7F));
}

// Lanes above ASCII that may fold to anything: those that fold to
// themselves are looked at only when they are what is sought.
__attribute__((always_inline)) inline Units8 looseLanes(Units8 v)
{
    const Units8 kana = Units::of((v - Units::splat(0x3040)) <= Units::splat(0x30FF - 0x3040));
    const Units8 ideographs = Units::of((v - Units::splat(0x4E00)) <= Units::splat(0x9FFF - 0x4E00));
    const Units8 hangul = Units::of((v - Units::splat(0xAC00)) <= Units::splat(0xD7A3 - 0xAC00));
    return aboveAscii(v) & ~(kana | ideographs | hangul);
}

// Eight positions go through the vectors at a time, sixteen at first.
constexpr qsizetype kLanes = 8;
// findLast looks for the last match this many positions at a time, from
// the end.
constexpr qsizetype kBackwardStep = 1 << 16;

} // namespace

TextMatcher::TextMatcher(const QString &query, SearchOptions options)
    : folding(&TextFolding::of(options)), needle(folding->foldedQuery(query))
{
    for (char16_t unit = 0; unit < 0x80; ++unit) {
        const FoldedChar fold = folding->ofUnit(unit);
        asciiFolds[unit] = fold.space ? u' ' : fold.units[0];
    }
    if (needle.isEmpty())
        return;
    first = filterFor(needle.at(0).unicode(), options);
    if (needle.size() > 1) {
        second = filterFor(needle.at(1).unicode(), options);
    } else {
        second.rangeLow = 0;
        second.rangeSpan = 0xFFFF;
    }
}

TextMatcher::UnitFilter TextMatcher::filterFor(char16_t folded, SearchOptions options)
{
    UnitFilter filter;
    filter.equal = folded;
    filter.other = folded;
    if (!options.matchCase && folded >= 'a' && folded <= 'z')
        filter.other = char16_t(folded - 'a' + 'A');
    if (folded == ' ') {
        // Every ASCII unit of white space lies in 0x09 to 0x20.
        filter.rangeLow = 0;
        filter.rangeSpan = 0x20;
    }
    return filter;
}

qsizetype TextMatcher::matchEndAt(QStringView text, qsizetype at) const
{
    const qsizetype size = text.size();
    const qsizetype wanted = needle.size();
    if (wanted == 0 || at < 0 || at >= size)
        return -1;
    const char16_t *units = unitsOf(text);
    const char16_t *sought = reinterpret_cast<const char16_t *>(needle.constData());
    QString scratch;
    qsizetype next = at;
    qsizetype matched = 0;
    const auto skipSpaceRun = [&] {
        // The rest of the run, and what shows nothing within it.
        while (next < size) {
            if (units[next] < 0x80) {
                if (asciiFolds[units[next]] != ' ')
                    break;
                ++next;
                continue;
            }
            const TextChar more = charAt(*folding, units, size, next, scratch);
            if (!more.fold.space && more.fold.count > 0)
                break;
            next += more.length;
        }
    };
    while (matched < wanted) {
        if (next >= size)
            return -1;
        const char16_t unit = units[next];
        if (unit < 0x80) {
            // ASCII folds to one unit, or is white space.
            const char16_t folded = asciiFolds[unit];
            if (folded != sought[matched] || (folded == ' ' && matched == 0))
                return -1;
            ++matched;
            ++next;
            if (folded == ' ')
                skipSpaceRun();
            continue;
        }
        const TextChar c = charAt(*folding, units, size, next, scratch);
        next += c.length;
        if (c.fold.space) {
            if (matched == 0 || sought[matched] != ' ')
                return -1;
            ++matched;
            skipSpaceRun();
            continue;
        }
        if (c.fold.count == 0) {
            if (matched == 0)
                return -1;
            continue;
        }
        if (c.fold.count > wanted - matched
            || std::memcmp(c.fold.units, sought + matched, std::size_t(c.fold.count) * sizeof(char16_t)) != 0)
            return -1;
        matched += c.fold.count;
    }
    // The accents of the last letter belong to the match; one that is
    // compared (accents matched) makes it another letter.
    while (next < size && units[next] >= 0x80) {
        const TextChar after = charAt(*folding, units, size, next, scratch);
        if (after.fold.space)
            break;
        if (after.fold.count > 0)
            return after.length == 1 && QChar::isMark(units[next]) ? -1 : next;
        next += after.length;
    }
    return next;
}

template <class Found>
void TextMatcher::scan(QStringView text, qsizetype from, qsizetype to, Found found) const
{
    const qsizetype size = text.size();
    to = std::min(to, size);
    from = std::max<qsizetype>(from, 0);
    if (needle.isEmpty() || from >= to)
        return;
    const char16_t *units = unitsOf(text);
    const char16_t sought = needle.at(0).unicode();
    // Whether a match begins at `at` that `found` stops at.
    const auto stopsAt = [&](qsizetype at) {
        // A unit above ASCII that the vectors let through is told by its
        // fold's first unit before the whole query is compared.
        const char16_t unit = units[at];
        if (unit >= 0x80 && !TextFolding::isSurrogate(unit)) {
            const FoldedChar fold = folding->ofUnit(unit);
            if (fold.count == 0 || fold.space || fold.units[0] != sought)
                return false;
        }
        const qsizetype end = matchEndAt(text, at);
        return end >= 0 && !found(TextSpan{at, end});
    };
    const auto passes = [](const UnitFilter &filter, Units8 v) {
        return Units::of(v == Units::splat(filter.equal)) | Units::of(v == Units::splat(filter.other))
               | Units::of((v - Units::splat(filter.rangeLow)) <= Units::splat(filter.rangeSpan));
    };
    // Eight positions from `at`: false when `found` stopped.
    const auto lookAt = [&](qsizetype at) {
        const Units8 here = Units::load(units + at);
        const Units8 next = Units::load(units + at + 1);
        Units8 candidates = passes(first, here) & passes(second, next);
        if (anyLane(aboveAscii(here) | aboveAscii(next))) {
            candidates |= looseLanes(here) | (passes(first, here) & looseLanes(next));
        }
        quint64 halves[2];
        std::memcpy(halves, &candidates, sizeof halves);
        // Each lane is sixteen bits, all set or all clear.
        for (int half = 0; half < 2; ++half) {
            for (quint64 bits = halves[half]; bits; bits &= bits - 1) {
                const qsizetype lane = half * 4 + __builtin_ctzll(bits) / 16;
                bits &= ~(quint64(0xFFFE) << (16 * (lane % 4)));
                if (at + lane >= to)
                    return true;
                if (stopsAt(at + lane))
                    return false;
            }
        }
        return true;
    };
    const Units8 equal = Units::splat(first.equal);
    const Units8 other = Units::splat(first.other);
    qsizetype at = from;
    // Sixteen positions are passed over when none holds the query's first
    // unit (the first is never white space) nor a unit above ASCII. Loads
    // at `at + 1` must stay within the text.
    for (; at + 2 * kLanes + 1 <= size && at < to; at += 2 * kLanes) {
        const Units8 low = Units::load(units + at);
        const Units8 high = Units::load(units + at + kLanes);
        if (!anyLane(Units::of(low == equal) | Units::of(low == other) | aboveAscii(low) | Units::of(high == equal)
                     | Units::of(high == other) | aboveAscii(high)))
            continue;
        if (!lookAt(at) || (at + kLanes < to && !lookAt(at + kLanes)))
            return;
    }
    for (; at + kLanes + 1 <= size && at < to; at += kLanes) {
        if (!lookAt(at))
            return;
    }
    for (; at < to; ++at) {
        if (stopsAt(at))
            return;
    }
}

TextSpan TextMatcher::findFirst(QStringView text, qsizetype from, qsizetype to) const
{
    TextSpan first;
    scan(text, from, to, [&](TextSpan span) {
        first = span;
        return false;
    });
    return first;
}

TextSpan TextMatcher::findLast(QStringView text, qsizetype from, qsizetype to) const
{
    from = std::max<qsizetype>(from, 0);
    to = std::min(to, text.size());
    for (qsizetype stepEnd = to; stepEnd > from;) {
        const qsizetype stepStart = std::max(from, stepEnd - kBackwardStep);
        TextSpan last;
        scan(text, stepStart, stepEnd, [&](TextSpan span) {
            last = span;
            return true;
        });
        if (last.found())
            return last;
        stepEnd = stepStart;
    }
    return TextSpan();
}

qsizetype TextMatcher::findMany(QStringView text, qsizetype from, qsizetype to, int most,
                                QVector<TextSpan> &found) const
{
    qsizetype next = to;
    if (found.size() >= most)
        return from;
    scan(text, from, to, [&](TextSpan span) {
        found.append(span);
        if (found.size() < most)
            return true;
        next = span.start + 1;
        return false;
    });
    return next;
}

qsizetype TextMatcher::reachBefore(QStringView text, qsizetype position) const
{
    const char16_t *units = unitsOf(text);
    position = std::min(position, text.size());
    QString scratch;
    qsizetype before = 0; // folded units from `at` to `position`, each run of white space one
    bool inSpace = false;
    qsizetype at = position;
    while (at > 0) {
        qsizetype start = at - 1;
        if (QChar::isLowSurrogate(units[start]) && start > 0 && QChar::isHighSurrogate(units[start - 1]))
            --start;
        const TextChar c = charAt(*folding, units, text.size(), start, scratch);
        if (c.fold.space) {
            before += inSpace ? 0 : 1;
            inSpace = true;
        } else if (c.fold.count > 0) {
            before += c.fold.count;
            inSpace = false;
        }
        if (before > needle.size())
            break;
        at = start;
    }
    return at;
}
