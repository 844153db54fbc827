#ifndef QUILLMERE_DAVXML_H
#define QUILLMERE_DAVXML_H

#include "common/failure.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// What a WebDAV server says of one member of a folder in its answer to a
// PROPFIND (a 207 Multi-Status XML document).
struct DavEntry {
    QString path;             // the href's path, decoded: "/dav/notes/a b.ini"
    bool collection = false;  // a folder
    QByteArray etag;          // as the server spelled it; empty if not given
    qint64 size = -1;         // -1 if not given
    QDateTime lastModified;   // UTC; invalid if not given
};

// The PROPFIND request body: it asks for the four properties that
// readMultistatus() reads, and no others (a server may be slow to compute
// the rest, such as quota or lock discovery).
QByteArray propfindRequest();

// The entries of a Multi-Status answer, in the server's order. A property
// counts only from a propstat whose status is 200: the others list what the
// server does not have. A document that is not Multi-Status XML is a
// Failure with cause Damaged (its operation left for the caller to name).
Result<QList<DavEntry>> readMultistatus(const QByteArray &xml);

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT", the form RFC 9110 asks
// senders to use) as UTC, and back. Invalid for any other form.
QDateTime fromHttpDate(const QString &text);
QByteArray toHttpDate(const QDateTime &time);

#endif
