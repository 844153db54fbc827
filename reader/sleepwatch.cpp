#include "reader/sleepwatch.h"

#ifdef QUILLMERE_HAS_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
} // namespace

// The inhibitor lock is a file descriptor: the suspend may go on once every
// copy of it is closed.
struct SleepWatch::Lock {
    QDBusUnixFileDescriptor descriptor;
};
#else
struct SleepWatch::Lock {
};
#endif

SleepWatch::SleepWatch(std::function<void()> beforeSleep, QObject *parent)
    : QObject(parent), beforeSleep(std::move(beforeSleep)), lock(std::make_unique<Lock>())
{
#ifdef QUILLMERE_HAS_DBUS
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    active = bus.connect(kService, kPath, kManager, QStringLiteral("PrepareForSleep"), this,
                         SLOT(prepareForSleep(bool)));
    if (active)
        takeDelayLock();
#endif
}

SleepWatch::~SleepWatch() = default;

void SleepWatch::takeDelayLock()
{
#ifdef QUILLMERE_HAS_DBUS
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Quillmere")
         << tr("Saving the reading statistics") << QStringLiteral("delay");
    // Asked without waiting: the window does not wait for logind to start.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
        if (reply.isValid())
            lock->descriptor = reply.value();
        finished->deleteLater();
    });
#endif
}

void SleepWatch::prepareForSleep(bool suspending)
{
    if (!suspending) {
        if (active)
            takeDelayLock();
        return;
    }
    if (beforeSleep)
        beforeSleep();
    // Letting the lock go lets the machine sleep.
    lock = std::make_unique<Lock>();
}
