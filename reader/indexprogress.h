#ifndef QUILLMERE_INDEXPROGRESS_H
#define QUILLMERE_INDEXPROGRESS_H

#include "library/bookindex.h"

// indexBook, with a window-modal progress dialog over the active window for
// a book that takes a noticeable time, so nothing else runs meanwhile.
BookIndex indexBookShowingProgress(QFile &file, QTextStream &stream);

#endif
