/*
 * Cuts a one-line excerpt around a match. Two helpers walk outward from its ends to choose the
 * range, which snippetAround then copies, collapsing white space and tracking where the match
 * lands in the shortened text.
 */
#include "library/matchsnippet.h"

#include <algorithm>

namespace {
bool isSpaceAt(QStringView text, qsizetype at)
{
    return text.at(at).isSpace();
}

// Where the words before `start` begin.
qsizetype contextStart(QStringView text, qsizetype start)
{
    qsizetype from = start;
    int words = 0;
    bool inWord = false;
    while (from > 0 && start - from < kSnippetContextUnits) {
        const bool space = isSpaceAt(text, from - 1);
        // Meeting a fifth word ends the walk just after it; the white space left in front is
        // dropped when the snippet is built.
        if (!space && !inWord && words++ == kSnippetWords)
            return from;
        inWord = !space;
        --from;
    }
    // Cut in the middle of a word: from the next word on, if one follows.
    if (from > 0 && !isSpaceAt(text, from - 1) && !isSpaceAt(text, from)) {
        for (qsizetype at = from; at < start; ++at) {
            if (isSpaceAt(text, at))
                return at + 1;
        }
    }
    return from;
}

// Where the words after `end` end.
qsizetype contextEnd(QStringView text, qsizetype end)
{
    qsizetype to = end;
    int words = 0;
    bool inWord = false;
    while (to < text.size() && to - end < kSnippetContextUnits) {
        const bool space = isSpaceAt(text, to);
        if (!space && !inWord && words++ == kSnippetWords)
            return to;
        inWord = !space;
        ++to;
    }
    // When the unit limit falls inside a word, the cut moves back to the last space after the
    // match, or stays put if none is found.
    if (to < text.size() && to > end && !isSpaceAt(text, to - 1) && !isSpaceAt(text, to)) {
        for (qsizetype at = to - 1; at > end; --at) {
            if (isSpaceAt(text, at))
                return at;
        }
    }
    return to;
}
} // namespace

MatchSnippet snippetAround(QStringView text, qsizetype start, qsizetype end)
{
    MatchSnippet snippet;
    start = std::clamp<qsizetype>(start, 0, text.size());
    end = std::clamp<qsizetype>(end, start, text.size());
    const qsizetype from = contextStart(text, start);
    const qsizetype to = contextEnd(text, end);
    bool spaceDue = false;
    qsizetype matchEnd = -1;
    for (qsizetype at = from; at < to; ++at) {
        if (at == start)
            snippet.matchStart = int(snippet.text.size() + (spaceDue ? 1 : 0));
        // A space still due is not yet written, so white space that ends the match stays out of
        // its length.
        if (at == end)
            matchEnd = snippet.text.size();
        if (isSpaceAt(text, at)) {
            spaceDue = !snippet.text.isEmpty();
            continue;
        }
        if (spaceDue)
            snippet.text += QLatin1Char(' ');
        spaceDue = false;
        snippet.text += text.at(at);
    }
    // The loop never meets `end` when the match runs to the end of the range.
    if (matchEnd < 0)
        matchEnd = snippet.text.size();
    // Matching only the second space of "a  b" gives start 2 and end 1, hence the floor of 0.
    snippet.matchLength = int(std::max<qsizetype>(0, matchEnd - snippet.matchStart));
    return snippet;
}
