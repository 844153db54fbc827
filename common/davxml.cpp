/*
 * Builds the body of a PROPFIND, turns the server's XML answer into DavEntry values, and converts
 * HTTP dates both ways. One QXmlStreamReader is passed by reference from readMultistatus() down
 * through readResponse(), readPropstat() and readProp(), so its position is shared state. Each
 * helper must leave it at the end tag of the element it was given, or its caller's loop over child
 * elements would lose its place. The helpers do not look at XML errors: their loops just end, and
 * readMultistatus() checks once after the last response.
 */
#include "davxml.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTimeZone>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>

#include <optional>

namespace {

const QString kHttpDateFormat = QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'");

bool isDav(const QXmlStreamReader &xml, const char *name)
{
    // The namespace is compared, not the prefix: "d:href" and "D:href" both match when their
    // prefix is bound to "DAV:".
    return xml.namespaceUri() == QLatin1String("DAV:") && xml.name() == QLatin1String(name);
}

QString textOf(QXmlStreamReader &xml)
{
    return xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
}

// "HTTP/1.1 200 OK"
bool statusIsOk(const QString &status)
{
    // The example splits into "HTTP/1.1", "200" and "OK". The reason phrase is not looked at, and
    // a status with fewer than two words is not OK.
    const QStringList words = status.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return words.size() >= 2 && words.at(1) == QLatin1String("200");
}

bool isCollection(QXmlStreamReader &xml)
{
    bool collection = false;
    // No return at the first match: the rest of the element must be read for the caller's loop to
    // go on behind it.
    while (xml.readNextStartElement()) {
        collection = collection || isDav(xml, "collection");
        xml.skipCurrentElement();
    }
    return collection;
}

// Reads a <prop> into `entry`, each property the server gave.
void readProp(QXmlStreamReader &xml, DavEntry *entry)
{
    while (xml.readNextStartElement()) {
        if (isDav(xml, "getetag")) {
            entry->etag = textOf(xml).toUtf8();
        } else if (isDav(xml, "getcontentlength")) {
            bool ok = false;
            const qint64 size = textOf(xml).toLongLong(&ok);
            // Text that is no number, or a negative one, becomes -1, which readPropstat() takes as
            // not given.
            entry->size = ok && size >= 0 ? size : -1;
        } else if (isDav(xml, "getlastmodified")) {
            entry->lastModified = fromHttpDate(textOf(xml));
        } else if (isDav(xml, "resourcetype")) {
            entry->collection = isCollection(xml);
        } else {
            xml.skipCurrentElement();
        }
    }
}

// Takes the properties of a <propstat> into `entry` when its status is 200.
void readPropstat(QXmlStreamReader &xml, DavEntry *entry)
{
    // Collected apart from `entry`, since the status may follow the prop: only at the end of the
    // propstat is it known whether these values count.
    DavEntry found;
    bool ok = false;
    while (xml.readNextStartElement()) {
        if (isDav(xml, "prop"))
            readProp(xml, &found);
        else if (isDav(xml, "status"))
            ok = statusIsOk(textOf(xml));
        else
            xml.skipCurrentElement();
    }
    if (!ok)
        return;
    // Only given values are copied, so a later propstat that lacks a property does not erase what
    // an earlier one set.
    if (!found.etag.isEmpty())
        entry->etag = found.etag;
    if (found.size >= 0)
        entry->size = found.size;
    if (found.lastModified.isValid())
        entry->lastModified = found.lastModified;
    // A bool has no "not given" value, so a folder once seen stays one.
    entry->collection = entry->collection || found.collection;
}

// An href is a path or a whole URL, percent-encoded either way.
QString decodedPath(const QString &href)
{
    // "/dav/a%20b.ini" gives "/dav/a b.ini"; a whole URL loses its scheme and host as well.
    return QUrl(href).path(QUrl::FullyDecoded);
}

std::optional<DavEntry> readResponse(QXmlStreamReader &xml)
{
    DavEntry entry;
    while (xml.readNextStartElement()) {
        if (isDav(xml, "href"))
            entry.path = decodedPath(textOf(xml));
        else if (isDav(xml, "propstat"))
            readPropstat(xml, &entry);
        else
            xml.skipCurrentElement();
    }
    // Without a path the entry names no member; readMultistatus() leaves it out and reads on.
    if (entry.path.isEmpty())
        return std::nullopt;
    return entry;
}

Failure unreadable(const QString &why)
{
    Failure failure;
    failure.reason = QCoreApplication::translate("WebDavFolder", "The server's folder listing cannot be read: %1").arg(why);
    failure.cause = Failure::Cause::Damaged;
    return failure;
}

} // namespace

QByteArray propfindRequest()
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                             "<d:propfind xmlns:d=\"DAV:\"><d:prop>"
                             "<d:resourcetype/><d:getetag/><d:getcontentlength/><d:getlastmodified/>"
                             "</d:prop></d:propfind>\n");
}

Result<QList<DavEntry>> readMultistatus(const QByteArray &bytes)
{
    QXmlStreamReader xml(bytes);
    if (!xml.readNextStartElement() || !isDav(xml, "multistatus")) {
        // Broken XML brings the reader's own error text; a well-formed document with another root
        // element has none.
        return unreadable(xml.hasError() ? xml.errorString()
                                         : QCoreApplication::translate("WebDavFolder", "it is not a Multi-Status document"));
    }
    QList<DavEntry> entries;
    while (xml.readNextStartElement()) {
        if (!isDav(xml, "response")) {
            xml.skipCurrentElement();
            continue;
        }
        if (std::optional<DavEntry> entry = readResponse(xml))
            entries.append(*entry);
    }
    // A document cut off midway ends the loop just as a complete one does. Without this check the
    // entries read so far would pass for the whole folder.
    if (xml.hasError())
        return unreadable(QCoreApplication::translate("WebDavFolder", "%1 (line %2)").arg(xml.errorString()).arg(xml.lineNumber()));
    return entries;
}

// By hand: the toolkit's parsing through a format looks up the local time
// zone for every date, ten times the cost of the rest of a listing.
QDateTime fromHttpDate(const QString &text)
{
    static const QStringList months = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                                       QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                                       QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                                       QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    // "Sun," "06" "Nov" "1994" "08:49:37" "GMT"
    const QStringList fields = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The day and the year are digits alone: "-026" or "+1" are no date.
    auto digits = [](const QString &field, int count) {
        // Compared with '0' to '9' because QChar::isDigit() also accepts the digits of other
        // scripts.
        return field.size() == count
               && std::all_of(field.begin(), field.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    // The weekday is checked for its form only, not against the date.
    if (fields.size() != 6 || fields.at(0).size() != 4 || !fields.at(0).endsWith(QLatin1Char(',')) ||
        !digits(fields.at(1), 2) || !digits(fields.at(3), 4) || fields.at(5) != QLatin1String("GMT"))
        return QDateTime();
    // "Nov" is at index 10 and gives month 11. An unknown name gives -1 + 1 = 0, which makes the
    // date invalid.
    const QDate date(fields.at(3).toInt(), int(months.indexOf(fields.at(2))) + 1, fields.at(1).toInt());
    const QTime time = QTime::fromString(fields.at(4), Qt::ISODate);
    // Qt::ISODate also reads "08:49" and fractions of a second; the length of 8 leaves only
    // "08:49:37".
    if (!date.isValid() || !time.isValid() || fields.at(4).size() != 8)
        return QDateTime();
    return QDateTime(date, time, QTimeZone::utc()).toUTC();
}

QByteArray toHttpDate(const QDateTime &time)
{
    // The format writes "GMT" as fixed text, so the time must be UTC first. The C locale keeps day
    // and month names English in any user's language.
    return QLocale::c().toString(time.toUTC(), kHttpDateFormat).toLatin1();
}
