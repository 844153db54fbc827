#include "reader/quillmere.h"
#include "reader/quitsignals.h"

#include "common/qtcompat.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // On a high-density laptop screen the window and its page text
    // keep their size instead of shrinking to a fraction of it; the usual
    // QT_* environment variables still override this.
    qtcompat::scaleForHighDensityScreens();
    QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    // Asked to stop (a logout, a shutdown, Control+C), the reader ends as if
    // its window were closed, so the bookmark and the reading are saved.
    const QuitOnSignals quitOnSignals;
    int exitCode = 0;
    {
        Quillmere window;
        window.show();
        exitCode = app.exec();
    }
    return exitCode;
}
