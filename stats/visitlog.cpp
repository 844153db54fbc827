/*
 * Collects the timed visits of one reading period in memory and writes them in batches to the
 * SQLite visit database, which is opened only when there is something to store. add() queues
 * visits, and pageTurned() or a direct call of write() sends the queue on through bookIdOf() and
 * addVisits(). The queue is emptied only after success, so a failed write leaves it for the next
 * one. Damage found at opening or while writing leads to rebuildDamaged(), which fills a new
 * database through historyOfFolder(). tell() keeps the first problem until takeProblem() collects
 * it.
 */
#include "stats/visitlog.h"

#include "common/textfile.h"
#include "stats/clock.h"
#include "stats/historyimport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>

Result<std::vector<BookVisits>> historyOfFolder(const QString &folder)
{
    // The file's name goes into the reason because the messages below quote only a failure's
    // reason.
    auto unreadable = [](const Failure &failure) {
        Failure told = failure;
        told.reason = VisitLog::tr("the earlier reading in \"%1\" cannot be read: %2")
                          .arg(failure.file, failure.reason);
        return told;
    };
    const Result<QString> journal = readTextFile(folder + QStringLiteral("journal.log"));
    // A missing journal counts as an empty one; any other read failure ends here, before the .stat
    // files are looked at.
    if (!journal && journal.failure().cause != Failure::Cause::NotFound)
        return unreadable(journal.failure());
    std::vector<StatFileContent> documents;
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.stat")}, QDir::Files, QDir::Name);
    for (const QFileInfo &file : files) {
        const Result<QString> text = readTextFile(file.filePath());
        if (!text)
            return unreadable(text.failure());
        StatFileContent document;
        // Only the last suffix goes: "a.b.stat" gives the key "a.b".
        document.key = file.completeBaseName();
        document.modified = time_t(file.lastModified().toSecsSinceEpoch());
        document.text = *text;
        documents.push_back(std::move(document));
    }
    return historyVisitsOf(journal ? *journal : QString(), documents);
}

VisitLog::VisitLog(const QString &statsFolder, const QString &titleKey, int pages, time_t opened)
    : folder(statsFolder), path(statsFolder + VisitDatabase::fileName()), title(titleKey), pages(pages),
      opened(opened)
{
}

void VisitLog::add(int page, time_t start, int seconds)
{
    // With 300 pages, page 299 is kept and page 300, the empty one after the end, is dropped.
    if (page < 0 || page >= pages || seconds <= 0)
        return;
    visits.push_back({page, qint64(start), seconds});
}

void VisitLog::pageTurned()
{
    if (++turns < kTurnsPerWrite)
        return;
    // Reset whatever the write's outcome: after a failure the visits wait another 50 turns unless
    // write() is called directly.
    turns = 0;
    write();
}

bool VisitLog::write()
{
    if (visits.empty())
        return true;
    if (!db.isOpen() && !openDatabase())
        return false;
    auto store = [this]() -> Result<> {
        // Both partial MD5s are taken from the book file only until an id is found; later writes
        // reuse the id.
        if (!bookId) {
            const Result<qint64> id =
                db.bookIdOf(title, partialMd5(bookFile), pages, opened, partialMd5At256(bookFile));
            if (!id)
                return id.failure();
            bookId = *id;
        }
        return db.addVisits(*bookId, pages, visits);
    };
    // The second pass runs only after a rebuild and stores the same queue in the new file.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Result<> stored = store();
        if (stored) {
            visits.clear();
            return true;
        }
        // Damage found while writing: the file goes aside and the visits
        // into a new one.
        if (attempt > 0 || !VisitDatabase::isUnsound(stored.failure())) {
            tell(tr("The reading statistics database \"%1\" could not be written (%2).")
                     .arg(path, stored.failure().reason));
            return false;
        }
        // The id belongs to the old file's book table, so it has to be looked up again in the new
        // one.
        bookId.reset();
        db.close();
        if (!rebuildDamaged(stored.failure().reason))
            return false;
    }
    return false;
}

bool VisitLog::openDatabase()
{
    const QString folderCopy = folder;
    const VisitDatabase::HistorySource history = [folderCopy]() { return historyOfFolder(folderCopy); };
    // The whole file is checked at its first opening in this run of the
    // program; later reading periods meet only damage on their way, which
    // write() handles as well.
    static QSet<QString> checked;
    const VisitDatabase::Check check =
        checked.contains(path) ? VisitDatabase::Check::OnTheWay : VisitDatabase::Check::Whole;
    // The path counts as checked even when this opening fails; the set is static, so every
    // VisitLog of the run shares it.
    checked.insert(path);
    const Result<VisitDatabase::Opening> opening = db.open(path, history, check);
    if (opening)
        return true;
    if (VisitDatabase::isUnsound(opening.failure()))
        return rebuildDamaged(opening.failure().reason);
    tell(tr("The reading statistics database \"%1\" cannot be opened (%2).")
             .arg(path, opening.failure().reason));
    return false;
}

bool VisitLog::rebuildDamaged(const QString &reason)
{
    const Result<QString> aside = VisitDatabase::setAside(path, Clock::now());
    if (!aside) {
        tell(tr("The reading statistics database \"%1\" is damaged (%2) and could not be set aside (%3).")
                 .arg(path, reason, aside.failure().reason));
        return false;
    }
    const QString folderCopy = folder;
    const Result<VisitDatabase::Opening> opening =
        db.open(path, [folderCopy]() { return historyOfFolder(folderCopy); });
    if (!opening) {
        tell(tr("The reading statistics database was damaged (%1) and has been set aside as \"%2\"; a new one "
                "could not be made (%3): this reading is kept in the other statistics files.")
                 .arg(reason, *aside, opening.failure().reason));
        return false;
    }
    // A successful rebuild is told too, so takeProblem() can return something although write()
    // gave true.
    tell(tr("The reading statistics database was damaged (%1). It has been set aside as \"%2\", and a new "
            "one was built from the journal and the .stat files.")
             .arg(reason, *aside));
    return true;
}

void VisitLog::tell(const QString &message)
{
    // One box per reading period: the first problem is the one to know.
    if (!problem && !told) {
        Failure failure;
        failure.operation = tr("Writing the reading statistics database");
        failure.file = path;
        failure.reason = message;
        problem = failure;
    }
}

std::optional<Failure> VisitLog::takeProblem()
{
    // Once a problem has been handed over, tell() drops all later ones.
    if (problem)
        told = true;
    return std::exchange(problem, std::nullopt);
}
