#ifndef QUILLMERE_SYNCMESSAGES_H
#define QUILLMERE_SYNCMESSAGES_H

// What the reader is told of a sync, as texts: the windows show them.

#include "common/failure.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QString>

class SyncMessages
{
    Q_DECLARE_TR_FUNCTIONS(SyncMessages)
public:
    // "Connected: 3 files on the server"
    static QString connected(int files);
    // Why a sync with the folder at `location` failed, naming the folder and
    // the cause in plain words, then the details.
    static QString failure(const Failure &failure, const QString &location);
    // The window's line on the sync: running, or when the last one ended.
    static QString running();
    static QString lastSynced(const QDateTime &when);
    static QString lastFailed(const QDateTime &when);
};

#endif
