#ifndef QUILLMERE_INDEXPROGRESS_H
#define QUILLMERE_INDEXPROGRESS_H

#include "library/bookindex.h"

#include <QByteArray>

class QFile;

// pageBook, with a window-modal progress dialog over the active window for
// a book that takes a noticeable time, so nothing else runs meanwhile.
BookIndex pageBookShowingProgress(QFile &file, const QByteArray &encoding);

#endif
