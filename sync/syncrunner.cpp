#include "sync/syncrunner.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

SyncRunner::SyncRunner(QObject *parent) : QObject(parent) {}

SyncRunner::~SyncRunner()
{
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
    thread = QThread::create([this, opener, places] {
        Result<SyncOutcome> result = SyncOutcome();
        Result<std::unique_ptr<RemoteFolder>> opened = opener();
        if (!opened) {
            result = opened.failure();
        } else {
            std::unique_ptr<RemoteFolder> folder = std::move(opened).value();
            {
                const std::lock_guard<std::mutex> guard(folderLock);
                current = folder.get();
                if (cancelled)
                    folder->cancel();
            }
            result = runSync(*folder, places);
            const std::lock_guard<std::mutex> guard(folderLock);
            current = nullptr;
        }
        QMetaObject::invokeMethod(this, [this, result] { ended(result); }, Qt::QueuedConnection);
    });
    thread->start();
    emit started();
}

void SyncRunner::ended(const Result<SyncOutcome> &result)
{
    thread->wait();
    delete thread;
    thread = nullptr;
    emit finished(result);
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
    bool intime = true;
    while (thread) {
        const qint64 left = qint64(wait.count()) - clock.elapsed();
        if (left <= 0) {
            intime = false;
            again = false;
            cancelRun();
        }
        QEventLoop loop;
        connect(this, &SyncRunner::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(int(std::max<qint64>(left, 50)), &loop, &QEventLoop::quit);
        loop.exec();
    }
    return intime;
}
