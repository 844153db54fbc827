#ifndef QUILLMERE_VISITSUPPORT_H
#define QUILLMERE_VISITSUPPORT_H

#include "stats/visitdb.h"

#include <QString>

#include <optional>

// What VisitDatabase::open gave, for a QCOMPARE that shows the reason of an
// unexpected failure: "Opened", "Created", or "failed: <reason>".
inline QString openingText(const Result<VisitDatabase::Opening> &opening)
{
    if (!opening)
        return QStringLiteral("failed: ") + opening.failure().reason;
    return *opening == VisitDatabase::Opening::Opened ? QStringLiteral("Opened") : QStringLiteral("Created");
}

// The value of a result, or nothing: for comparing values and failures in
// one check.
template <typename T>
std::optional<T> valueOf(const Result<T> &result)
{
    if (!result)
        return std::nullopt;
    return *result;
}

#endif
