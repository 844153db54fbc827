#include "common/davxml.h"
#include "common/entitytag.h"

#include <cstdint>
#include <cstdlib>

// A WebDAV server's PROPFIND answer, as the sync folder's listing reads it:
// any bytes give entries or a Failure; what an entry holds is what the rest
// of the sync relies on.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const Result<QList<DavEntry>> entries = readMultistatus(bytes);
    if (!entries) {
        if (entries.failure().cause != Failure::Cause::Damaged || entries.failure().reason.isEmpty())
            std::abort();
        return 0;
    }
    for (const DavEntry &entry : *entries) {
        if (entry.path.isEmpty() || entry.size < -1)
            std::abort();
        // A tag in its normal form stays as it is, quoted or empty.
        const QByteArray etag = normalisedEtag(entry.etag);
        if (normalisedEtag(etag) != etag || (!etag.isEmpty() && (!etag.startsWith('"') || !etag.endsWith('"'))))
            std::abort();
        if (entry.lastModified.isValid() && fromHttpDate(QString::fromLatin1(toHttpDate(entry.lastModified))) != entry.lastModified)
            std::abort();
    }
    return 0;
}
