#ifndef QUILLMERE_QUITSIGNALS_H
#define QUILLMERE_QUITSIGNALS_H

#include <QObject>

class QSocketNotifier;

// Ends the application's event loops, as closing the window does, when the
// process is asked to stop: SIGTERM (a logout, a shutdown, kill), SIGINT
// (Control+C in a terminal) or SIGHUP (its terminal closed). The reader
// window's destructor then runs and saves the bookmarks and the statistics
// of the open book instead of losing them. A second such signal stops the
// process at once, as if none were handled, should the first one not be
// enough. One object at a time; its destruction puts the earlier handlers
// back.
class QuitOnSignals : public QObject
{
    Q_OBJECT
public:
    explicit QuitOnSignals(QObject *parent = nullptr);
    ~QuitOnSignals() override;

    // Whether the handlers are installed.
    bool isActive() const { return notifier != nullptr; }

private:
    void takeSignal();

    QSocketNotifier *notifier = nullptr;
};

#endif
