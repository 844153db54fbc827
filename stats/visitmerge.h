#ifndef QUILLMERE_VISITMERGE_H
#define QUILLMERE_VISITMERGE_H

// The visit database kept in step with a copy on a server, which other
// computers and the e-readers of the same schema merge into as well. The
// copy on the server, "statistics.sqlite3", holds the schema alone: the
// program's own tables say what happened on this computer (the import of
// its text files, the identities still to renew, the last sync) and stay in
// the local database.
//
// The merge of the local database, the server's copy and the base (the books
// the server held after this computer's last sync, kept in the local
// database by keepSyncBase):
// - books are matched by title, authors and MD5, visits by book, page and
//   start time; of two visits the longer one is kept, with its total_pages;
// - a book in the base that one side no longer has was deleted there since,
//   and goes from the other side too; a book new on either side is added;
// - a book's other columns come from the side that opened it last, and its
//   totals (total_read_time, total_read_pages) are added up again from its
//   visits.
// Without a base (the first sync, or a local database built anew) nothing
// is deleted. A server copy that is damaged or of another schema is never
// merged.

#include "common/failure.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct VisitMerge {
    QByteArray upload;          // the merged copy for the server
    bool serverChanged = false; // false: `upload` is the server's copy as it came, nothing to send
    bool localChanged = false;  // the local database took something from the server
};

// Whether `bytes` are a sound database of the schema: Failure::Cause::Damaged
// when they are no SQLite database, are cut short, fail SQLite's
// quick_check, hold an index of the books or visits that does not match its
// table, or values of other types than the schema's columns;
// Failure::Cause::Foreign when their version is another or the schema's
// tables are missing.
Result<> checkServerVisitDatabase(const QByteArray &bytes);

// A database of the schema without a book: what a new server copy starts
// from.
QByteArray emptyVisitDatabase();

// Merges the server's copy (nothing when the server has none) into the
// local database at `localPath`, in one transaction, and makes the copy to
// upload. The local database must exist: VisitDatabase::open builds it, with
// the history of the text files. A server copy that checkServerVisitDatabase
// refuses is refused with its Failure, and nothing changes.
Result<VisitMerge> mergeVisitDatabases(const QString &localPath, const std::optional<QByteArray> &server);

// Once the server holds `uploaded` (the merge's upload, stored or found
// unchanged there), its books are the base of the next merge.
Result<> keepSyncBase(const QString &localPath, const QByteArray &uploaded);

#endif
