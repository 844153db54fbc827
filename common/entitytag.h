#ifndef QUILLMERE_ENTITYTAG_H
#define QUILLMERE_ENTITYTAG_H

#include <QByteArray>

// A server's entity tag (ETag) in the one form the sync keeps, compares and
// sends back: strong, quoted, without the suffix a compressing server adds.
// W/"5e1-gzip", "5e1-gzip" and "5e1" name one version of a file, so a tag
// that a server spells two ways never looks like a change. The strong form
// is also what If-Match needs: a weak tag never matches there (the
// comparison is strong), and a server that adds "-gzip" on the way out does
// not know the suffixed tag when it comes back. Empty for an empty tag.
QByteArray normalisedEtag(const QByteArray &tag);

#endif
