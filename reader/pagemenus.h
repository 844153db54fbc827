#ifndef QUILLMERE_PAGEMENUS_H
#define QUILLMERE_PAGEMENUS_H

#include "library/chapterheadings.h"
#include "stats/notesformat.h"

#include <QString>
#include <QVector>

#include <functional>
#include <vector>

class QMenu;

// The page's menus of the book's places: its chapters, its notes, and the
// books read last. Each item keeps what it leads to as its data (a page, or
// a book's path), and the menus are named for the tests.

// "Chapters": "Page 12: CHAPTER I. Down the Rabbit-Hole"; `show` the page.
QMenu *addChaptersMenu(QMenu *menu, const QVector<ChapterHeading> &chapters, const std::function<void(int)> &show);

// "Notes", oldest first as the file keeps them: the page and the start of
// the quote (or of the note, when nothing was quoted).
QMenu *addNotesMenu(QMenu *menu, const std::vector<NoteEntry> &notes, const std::function<void(int)> &show);

// A book of the "Recent books" menu.
struct RecentBook {
    QString path;
    int bookmark = -1; // -1: not known to the library
    bool exists = true;
};

// "Recent books", newest first, each with its bookmark; a book whose file
// is gone is shown, greyed.
QMenu *addRecentBooksMenu(QMenu *menu, const QVector<RecentBook> &books,
                          const std::function<void(const QString &)> &open);

#endif
