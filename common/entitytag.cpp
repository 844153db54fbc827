#include "entitytag.h"

namespace {

// The length of the suffix that a compressing server or module appended to
// `opaque` ("--gzip" before "-gzip", the longer first); 0 for none.
int compressionSuffixLength(const QByteArray &opaque)
{
    for (const char *suffix : {"--gzip", "-gzip", "-br"}) {
        if (opaque.endsWith(suffix))
            return int(qstrlen(suffix));
    }
    return 0;
}

} // namespace

QByteArray normalisedEtag(const QByteArray &tag)
{
    QByteArray opaque = tag.trimmed();
    if (opaque.startsWith("W/"))
        opaque.remove(0, 2);
    // A few servers send the tag without its quotes; the quotes are not part
    // of the version's name.
    if (opaque.size() >= 2 && opaque.startsWith('"') && opaque.endsWith('"'))
        opaque = opaque.mid(1, opaque.size() - 2);
    // All of them: a tag passed through two such modules carries two, and
    // the form must not change when it is made again.
    while (const int length = compressionSuffixLength(opaque))
        opaque.chop(length);
    if (opaque.isEmpty())
        return QByteArray();
    return '"' + opaque + '"';
}
