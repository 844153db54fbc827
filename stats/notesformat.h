#ifndef QUILLMERE_NOTESFORMAT_H
#define QUILLMERE_NOTESFORMAT_H

// A book's ".notes" file in the "notes" folder (UTF-8, only appended to):
// one entry per note,
//   <key>, page <n>: \n
//   Quote:\n
//   '<remembered lines, each with its line feed>'\n
//   Note: <note>\n
//   ---------------------------\n      (27 hyphens)
//   \n
// With nothing remembered the quote is a line of two quotation marks.

#include <QString>

#include <vector>

// One entry as read back.
struct NoteEntry {
    int page = 0;
    QString quote; // the remembered lines, line feeds kept, none at the end
    QString note;
};

// The entry for the note `note` on page `page` of the book `titleKey`,
// quoting the strings of `highlight` (each a remembered line with its line
// feed, or empty) in their order.
QString notesEntry(const QString &titleKey, int page, const std::vector<QString> &highlight, const QString &note);

// The entries of a ".notes" file's text, in file order; text outside the
// entry form (a cut last entry, say) is skipped. The quoted lines may hold
// anything, so a quote ends at the last "'\nNote: " of its entry.
std::vector<NoteEntry> notesEntriesOf(const QString &notesText);

#endif
