#include "reader/quitsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// A signal handler may do next to nothing: it writes one byte into a socket
// that the event loop watches, and the loop does the rest.
int signalSockets[2] = {-1, -1};
constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction earlierActions[std::size(kQuitSignals)];

// A socket pair whose ends a program started from the reader does not
// inherit. Linux makes them so at once; elsewhere (macOS has no
// SOCK_CLOEXEC) each end is marked right after.
bool makeSignalSockets(int sockets[2])
{
#ifdef SOCK_CLOEXEC
    return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) == 0;
#else
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        const int flags = ::fcntl(sockets[i], F_GETFD);
        if (flags < 0 || ::fcntl(sockets[i], F_SETFD, flags | FD_CLOEXEC) != 0) {
            ::close(sockets[0]);
            ::close(sockets[1]);
            sockets[0] = sockets[1] = -1;
            return false;
        }
    }
    return true;
#endif
}

extern "C" void noteQuitSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[0], &byte, 1);
    errno = savedErrno;
}
} // namespace

QuitOnSignals::QuitOnSignals(QObject *parent)
    : QObject(parent)
{
    if (signalSockets[0] >= 0 || !makeSignalSockets(signalSockets))
        return;
    notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &QuitOnSignals::takeSignal);

    struct sigaction action = {};
    action.sa_handler = noteQuitSignal;
    sigemptyset(&action.sa_mask);
    // The handler goes after one signal: a second one acts as it would
    // without it. Interrupted system calls are taken up again.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (std::size_t i = 0; i < std::size(kQuitSignals); ++i)
        sigaction(kQuitSignals[i], &action, &earlierActions[i]);
}

QuitOnSignals::~QuitOnSignals()
{
    if (!notifier)
        return;
    for (std::size_t i = 0; i < std::size(kQuitSignals); ++i)
        sigaction(kQuitSignals[i], &earlierActions[i], nullptr);
    delete notifier;
    ::close(signalSockets[0]);
    ::close(signalSockets[1]);
    signalSockets[0] = signalSockets[1] = -1;
}

void QuitOnSignals::takeSignal()
{
    char byte = 0;
    [[maybe_unused]] const ssize_t read = ::read(signalSockets[1], &byte, 1);
    QCoreApplication::quit();
}
