/*
 * Runs one sync at a time on a worker thread and reports back on the runner's own thread. The
 * worker leaves its result under folderLock and queues collect, which ends the thread, emits
 * finished and launches a waiting run. The lock also guards `current` and `cancelled`, through
 * which cancelRun reaches the folder in use.
 */
#include "sync/syncrunner.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

SyncRunner::SyncRunner(QObject *parent) : QObject(parent) {}

SyncRunner::~SyncRunner()
{
    // The worker uses this object, so it must have ended before the members go.
    again = false;
    cancelRun();
    if (thread) {
        thread->wait();
        delete thread;
    }
}

void SyncRunner::start(FolderOpener opener, const SyncPlaces &places)
{
    nextOpener = std::move(opener);
    nextPlaces = places;
    if (thread) {
        // Several starts during one run make a single further run, with the latest opener and
        // places.
        again = true;
        return;
    }
    launch();
}

void SyncRunner::launch()
{
    again = false;
    {
        const std::lock_guard<std::mutex> guard(folderLock);
        cancelled = false;
    }
    const FolderOpener opener = nextOpener;
    const SyncPlaces places = nextPlaces;
    const int run = ++runs;
    thread = QThread::create([this, opener, places, run] {
        Result<SyncOutcome> result = SyncOutcome();
        Result<std::unique_ptr<RemoteFolder>> opened = opener();
        if (!opened) {
            result = opened.failure();
        } else {
            std::unique_ptr<RemoteFolder> folder = std::move(opened).value();
            {
                const std::lock_guard<std::mutex> guard(folderLock);
                current = folder.get();
                // A cancel that came while the folder was being opened found no `current`, so it
                // is passed on here.
                if (cancelled)
                    folder->cancel();
            }
            result = runSync(*folder, places);
            // `current` is cleared under the lock before the folder is destroyed, so cancelRun
            // cannot reach a dead one.
            const std::lock_guard<std::mutex> guard(folderLock);
            current = nullptr;
        }
        {
            const std::lock_guard<std::mutex> guard(folderLock);
            this->result = result;
        }
        QMetaObject::invokeMethod(this, [this, run] { collect(run); }, Qt::QueuedConnection);
    });
    thread->start();
    emit started();
}

void SyncRunner::collect(int run)
{
    // finish may have collected this run already; its queued call must not then wait for a newer
    // thread.
    if (!thread || run != runs)
        return;
    thread->wait();
    delete thread;
    thread = nullptr;
    std::unique_lock<std::mutex> guard(folderLock);
    if (result) {
        const Result<SyncOutcome> ended = std::move(*result);
        result.reset();
        // Unlocked before the signal, since a slot may call start or cancelRun, which take the
        // same lock.
        guard.unlock();
        emit finished(ended);
    } else {
        guard.unlock();
    }
    if (again)
        launch();
}

void SyncRunner::cancelRun()
{
    const std::lock_guard<std::mutex> guard(folderLock);
    cancelled = true;
    if (current)
        current->cancel();
}

bool SyncRunner::finish(std::chrono::milliseconds wait)
{
    QElapsedTimer clock;
    clock.start();
    while (thread) {
        // The wait covers all runs together: of 5000 ms, a first run of 3000 leaves 2000 for the
        // one collect launches.
        const qint64 left = qint64(wait.count()) - clock.elapsed();
        if (left <= 0 || !thread->wait(QDeadlineTimer(left))) {
            // Cleared first, or the collect below would launch the waiting run.
            again = false;
            cancelRun();
            collect(runs);
            return false;
        }
        collect(runs);
    }
    return true;
}
