#ifndef QUILLMERE_MATCHSNIPPET_H
#define QUILLMERE_MATCHSNIPPET_H

#include <QString>
#include <QStringView>

// A match with a few words around it, for a list of matches: one line,
// each run of white space (line ends included) one space, and where the
// match lies in it (to show it in bold).
struct MatchSnippet {
    QString text;
    int matchStart = 0;
    int matchLength = 0;
};

// Words around a match: at most this many on either side, within this
// many units (text without spaces, such as Chinese, is cut there).
constexpr int kSnippetWords = 4;
constexpr int kSnippetContextUnits = 40;

// The snippet of the match [start, end) of `text`, cut between words where
// there are any.
MatchSnippet snippetAround(QStringView text, qsizetype start, qsizetype end);

#endif
