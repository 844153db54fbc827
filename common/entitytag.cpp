#include "entitytag.h"

QByteArray normalisedEtag(const QByteArray &tag)
{
    QByteArray opaque = tag.trimmed();
    if (opaque.startsWith("W/"))
        opaque.remove(0, 2);
    // A few servers send the tag without its quotes; the quotes are not part
    // of the version's name.
    if (opaque.size() >= 2 && opaque.startsWith('"') && opaque.endsWith('"'))
        opaque = opaque.mid(1, opaque.size() - 2);
    // The suffixes that compressing servers and modules append, longest
    // first ("--gzip" before "-gzip").
    for (const char *suffix : {"--gzip", "-gzip", "-br"}) {
        if (opaque.endsWith(suffix)) {
            opaque.chop(int(qstrlen(suffix)));
            break;
        }
    }
    if (opaque.isEmpty())
        return QByteArray();
    return '"' + opaque + '"';
}
