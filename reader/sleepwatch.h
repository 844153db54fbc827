#ifndef QUILLMERE_SLEEPWATCH_H
#define QUILLMERE_SLEEPWATCH_H

#include <QObject>

#include <functional>
#include <memory>

// Runs a function just before the machine suspends, where logind announces
// it on the system bus (PrepareForSleep). A "delay" inhibitor lock holds the
// suspend back until the function has run (logind waits at most its
// InhibitDelayMaxSec, 5 s unless configured), and a new lock is taken on
// waking. Without a system bus or logind (or on a system without D-Bus),
// nothing happens.
class SleepWatch : public QObject
{
    Q_OBJECT
public:
    explicit SleepWatch(std::function<void()> beforeSleep, QObject *parent = nullptr);
    ~SleepWatch() override;

    // Whether the system bus announces suspends to this watch.
    bool isActive() const { return active; }

public slots:
    // The signal's handler: true just before a suspend, false after waking.
    void prepareForSleep(bool suspending);

private:
    void takeDelayLock();

    std::function<void()> beforeSleep;
    struct Lock;
    std::unique_ptr<Lock> lock;
    bool active = false;
};

#endif
