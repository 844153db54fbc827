#include "common/infobox.h"

#include <QMessageBox>

void showInformation(const QString &title, const QString &text)
{
    QMessageBox::information(nullptr, title, text);
}
