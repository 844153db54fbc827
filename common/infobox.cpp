/*
 * Reduces a failure to its message, pairs it with the translated error title and blocks the caller
 * until the user closes the box.
 */
#include "common/infobox.h"

#include <QCoreApplication>
#include <QMessageBox>

void showInformation(const QString &title, const QString &text)
{
    QMessageBox::information(nullptr, title, text);
}

QString errorTitle()
{
    return QCoreApplication::translate("Quillmere", "Error");
}

void showError(const QString &text)
{
    showInformation(errorTitle(), text);
}

void showFailure(const Failure &failure)
{
    showError(failure.message());
}
