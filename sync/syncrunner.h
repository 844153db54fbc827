#ifndef QUILLMERE_SYNCRUNNER_H
#define QUILLMERE_SYNCRUNNER_H

#include "common/remotefolder.h"
#include "sync/syncrun.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QThread;

// Runs syncs in a thread of their own, one at a time, so that no page turn
// waits for the network. A sync asked for while one runs follows it once.
class SyncRunner : public QObject
{
    Q_OBJECT
public:
    // Opens the folder: called in the run's thread, where the folder then
    // lives (it may ask the keyring for a password there).
    using FolderOpener = std::function<Result<std::unique_ptr<RemoteFolder>>()>;

    explicit SyncRunner(QObject *parent = nullptr);
    // Cancels a run under way and waits for its thread.
    ~SyncRunner() override;

    // Starts a run, or has one follow the run under way.
    void start(FolderOpener opener, const SyncPlaces &places);
    bool isRunning() const { return thread != nullptr; }

    // Waits at most `wait` for the runs asked for to end, then cancels what
    // is left (the next start syncs it) and waits for the thread. True when
    // every run ended of itself. It waits on the thread alone, with no event
    // loop: for the program's exit.
    bool finish(std::chrono::milliseconds wait);

signals:
    void started();
    // In the thread the runner lives in.
    void finished(const Result<SyncOutcome> &result);

private:
    void launch();
    // Ends run `run` once its thread is done, if it is the one under way.
    void collect(int run);
    void cancelRun();

    QThread *thread = nullptr;
    int runs = 0;
    FolderOpener nextOpener;
    SyncPlaces nextPlaces;
    bool again = false;
    // The folder of the run under way, for cancel() from this thread.
    std::mutex folderLock;
    RemoteFolder *current = nullptr;
    bool cancelled = false;
    std::optional<Result<SyncOutcome>> result;
};

#endif
