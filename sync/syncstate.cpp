/*
 * Turns the sync state into lines of text and back, and stores beside it the file copies that its
 * tags stand for. Parsing starts from an empty state and leaves out what it cannot use, so a
 * missing or foreign file reads as a first sync. Both kinds of write go through replaceFile() and
 * hand its result to the caller.
 */
#include "sync/syncstate.h"

#include "common/textfile.h"

#include <QDir>
#include <QFile>

namespace {
const QByteArray kHeader = QByteArrayLiteral("quillmere-sync-state 1");
const QByteArray kLocation = QByteArrayLiteral("location");
} // namespace

QString syncCopiesFolderName()
{
    return QStringLiteral("sync.copies");
}

SyncState parseSyncState(const QByteArray &bytes)
{
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.isEmpty() || lines.first() != kHeader)
        return {};
    SyncState state;
    for (const QByteArray &line : lines.mid(1)) {
        const int tab = line.indexOf('\t');
        // Skips lines with no tab or nothing before it, among them the empty piece that split()
        // leaves after the last newline.
        if (tab <= 0)
            continue;
        const QByteArray first = line.left(tab);
        const QString rest = QString::fromUtf8(line.mid(tab + 1));
        // A tag must begin with a quote, so it cannot be taken for the location word. A weak tag
        // such as W/"a1" fails the test and is dropped.
        if (first == kLocation)
            state.location = rest;
        else if (first.startsWith('"') && !rest.isEmpty())
            state.etags.insert(rest, first);
    }
    return state;
}

QByteArray formatSyncState(const SyncState &state)
{
    QByteArray bytes = kHeader + '\n';
    if (!state.location.contains(QLatin1Char('\n')))
        bytes += kLocation + '\t' + state.location.toUtf8() + '\n';
    for (auto it = state.etags.cbegin(); it != state.etags.cend(); ++it) {
        // A tag is quoted and one line; a name of two lines cannot be kept
        // (it is then fetched again at each sync).
        if (it.key().contains(QLatin1Char('\n')) || !it.value().startsWith('"') || it.value().contains('\n')
            || it.value().contains('\t'))
            continue;
        // The tag comes first because it holds no tab: the parser cuts at the first one, so a file
        // name with tabs survives.
        bytes += it.value() + '\t' + it.key().toUtf8() + '\n';
    }
    return bytes;
}

SyncState readSyncState(const QString &statsFolder)
{
    const Result<QByteArray> bytes = readWholeFile(statsFolder + syncStateFileName());
    return bytes ? parseSyncState(*bytes) : SyncState();
}

Result<> writeSyncState(const QString &statsFolder, const SyncState &state)
{
    return replaceFile(statsFolder + syncStateFileName(), formatSyncState(state));
}

std::optional<QByteArray> keptCopy(const QString &statsFolder, const QString &name)
{
    const Result<QByteArray> bytes = readWholeFile(statsFolder + syncCopiesFolderName() + QLatin1Char('/') + name);
    if (!bytes)
        return std::nullopt;
    return *bytes;
}

Result<> keepCopy(const QString &statsFolder, const QString &name, const QByteArray &bytes)
{
    QDir(statsFolder).mkpath(syncCopiesFolderName());
    return replaceFile(statsFolder + syncCopiesFolderName() + QLatin1Char('/') + name, bytes);
}

void dropKeptCopies(const QString &statsFolder)
{
    QDir(statsFolder + syncCopiesFolderName()).removeRecursively();
}
