#include "reader/quillmere.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    int exitCode = 0;
    {
        Quillmere window;
        window.show();
        exitCode = app.exec();
    }
    return exitCode;
}
