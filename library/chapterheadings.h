#ifndef QUILLMERE_CHAPTERHEADINGS_H
#define QUILLMERE_CHAPTERHEADINGS_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

class QFile;

// A chapter as a list of them shows it: the page it begins on and the first
// words of its line (the line that holds the chapter word).
struct ChapterHeading {
    int page = 0;
    QString words;
};

// How much of a chapter's line a list shows.
constexpr int kHeadingWords = 8;
constexpr int kHeadingLength = 60;

// The first words of `line`: its white space made single spaces, at most
// kHeadingWords words and about kHeadingLength characters, "…" where cut.
QString headingWordsOf(const QString &line);

// The chapters found in a book paged into `pageOffsets` in `encoding`, read
// from its open `file`: one per chapter page after the first (page 0, which
// always counts as a chapter's start, is the book's beginning, not a chapter
// found). None for a book without the chapter word.
QVector<ChapterHeading> chapterHeadingsOf(QFile &file, const QByteArray &encoding, const QList<int> &pageOffsets,
                                          const QList<int> &chapterPages);

#endif
