#ifndef QUILLMERE_RATINGMERGE_H
#define QUILLMERE_RATINGMERGE_H

// A book's ".rating" record kept in step with its copy on a server: every
// line of either copy once, in the order of their times, so that the last
// line, the rating shown, is the latest one whichever computer gave it.

#include <QString>

#include <optional>

// The time a rating line's text gives, as a number that orders the lines:
// the clock time written, read the same way on every computer whatever its
// time zone. Nothing for a line without a time text.
std::optional<qint64> ratingLineOrder(const QString &line);

// Lines of the same time are ordered by their text; lines without a time
// go first, as they came. An empty record has no line feed.
QString mergeRatings(const QString &local, const QString &server);

#endif
