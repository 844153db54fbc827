#ifndef QUILLMERE_INFOBOX_H
#define QUILLMERE_INFOBOX_H

#include "common/failure.h"

#include <QString>

// Every message of the program goes through here: a modal information box
// without a parent window, with a title, a one-line text and an OK button.
void showInformation(const QString &title, const QString &text);

// The title of every error box.
QString errorTitle();

// An information box titled "Error" with `text`.
void showError(const QString &text);

// What a data class reported, in an "Error" box.
void showFailure(const Failure &failure);

#endif
