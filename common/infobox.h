#ifndef QUILLMERE_INFOBOX_H
#define QUILLMERE_INFOBOX_H

#include <QString>

// Every message of the program goes through here: a modal information box
// without a parent window, with a title, a one-line text and an OK button.
void showInformation(const QString &title, const QString &text);

#endif
