/*
 * Checks the WebDAV helpers by comparing plain strings. Each answer in the table goes through
 * readMultistatus, and described flattens the resulting entries, or the failure, into text that
 * the row spells out. The PROPFIND request is parsed back to see which properties it names, and
 * date texts are converted to a time and, where accepted, back again. The tests share no state, so
 * they can run in any order.
 */
#include "common/davxml.h"

#include <QtTest>

// The reader of a WebDAV server's PROPFIND answer, on answers as servers of
// different kinds spell them.
class DavXmlTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with the one named like it plus "_data": that one fills the table
    // first, then the test runs once per row.
    void readsMultistatus_data();
    void readsMultistatus();
    void requestAsksForWhatIsRead();
    void httpDates_data();
    void httpDates();
};

namespace {

// "path|c|etag|size|time" per entry ("c" for a folder, "-" for a file),
// one a line; "Damaged" for a failure of that cause.
QString described(const Result<QList<DavEntry>> &entries)
{
    // A failure of another cause becomes "?", which no row expects, so failing for the wrong
    // reason does not pass.
    if (!entries)
        return entries.failure().cause == Failure::Cause::Damaged ? QStringLiteral("Damaged") : QStringLiteral("?");
    QStringList lines;
    for (const DavEntry &entry : *entries) {
        // The three strings fill %1 to %3 in one pass; size and time then take the lowest markers
        // left, %4 and %5. ISODate ends in "Z" only for a UTC time, so the rows check the time
        // zone too.
        lines << QStringLiteral("%1|%2|%3|%4|%5")
                     .arg(entry.path, entry.collection ? QStringLiteral("c") : QStringLiteral("-"),
                          QString::fromUtf8(entry.etag))
                     .arg(entry.size)
                     .arg(entry.lastModified.isValid() ? entry.lastModified.toString(Qt::ISODate) : QStringLiteral("-"));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

void DavXmlTest::readsMultistatus_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("entries");

    // The quotes are part of the tag and stay in it. A folder may report a size as well, here
    // 4096.
    QTest::newRow("lighttpd") << QByteArray(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<D:multistatus xmlns:D=\"DAV:\" xmlns:ns0=\"urn:uuid:c2f41010-65b3-11d1-a29f-00aa00c14882/\">\n"
        "<D:response><D:href>/dav/</D:href><D:propstat><D:prop>"
        "<D:getetag>\"727494370\"</D:getetag><D:getcontentlength>4096</D:getcontentlength>"
        "<D:getlastmodified ns0:dt=\"dateTime.rfc1123\">Thu, 17 Dec 2026 05:10:46 GMT</D:getlastmodified>"
        "<D:resourcetype><D:collection/></D:resourcetype></D:prop>"
        "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>\n"
        "<D:response><D:href>/dav/a.txt</D:href><D:propstat><D:prop>"
        "<D:getetag>\"323006178\"</D:getetag><D:getcontentlength>3</D:getcontentlength>"
        "<D:getlastmodified ns0:dt=\"dateTime.rfc1123\">Thu, 17 Dec 2026 05:10:46 GMT</D:getlastmodified>"
        "<D:resourcetype/></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>\n"
        "</D:multistatus>\n")
        << QStringLiteral("/dav/|c|\"727494370\"|4096|2026-12-17T05:10:46Z\n"
                          "/dav/a.txt|-|\"323006178\"|3|2026-12-17T05:10:46Z");
    // Properties in a propstat other than 200 are the ones the server lacks.
    QTest::newRow("missing properties apart") << QByteArray(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<D:multistatus xmlns:D=\"DAV:\"><D:response xmlns:lp1=\"DAV:\">"
        "<D:href>/sync/notes%20of%20a%C3%A9.ini</D:href>"
        "<D:propstat><D:prop><lp1:resourcetype/><lp1:getcontentlength>12</lp1:getcontentlength>"
        "<lp1:getetag>\"c-5e1f\"</lp1:getetag></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>"
        "<D:propstat><D:prop><lp1:getlastmodified/><D:getetag>\"not this\"</D:getetag></D:prop>"
        "<D:status>HTTP/1.1 404 Not Found</D:status></D:propstat>"
        "</D:response></D:multistatus>")
        << QStringLiteral("/sync/notes of a\u00e9.ini|-|\"c-5e1f\"|12|-");
    // Scheme and host are dropped from the href and "%2B" is decoded to "+". The size of 7 is in
    // another namespace and is not getcontentlength, so the entry's size stays -1, meaning none
    // given.
    QTest::newRow("default namespace, whole URLs, weak tag") << QByteArray(
        "<multistatus xmlns=\"DAV:\" xmlns:oc=\"http://owncloud.org/ns\"><response>"
        "<href>https://cloud.example.org/remote.php/dav/files/anna/Sync/b%2Bc.ini</href>"
        "<propstat><prop><getetag>W/\"64a1\"</getetag><oc:size>7</oc:size>"
        "<getlastmodified>Mon, 02 Mar 2026 10:00:00 GMT</getlastmodified></prop>"
        "<status>HTTP/1.1 200 OK</status></propstat></response></multistatus>")
        << QStringLiteral("/remote.php/dav/files/anna/Sync/b+c.ini|-|W/\"64a1\"|-1|2026-03-02T10:00:00Z");
    // Names count only in the "DAV:" namespace: the foreign response makes no entry, the foreign
    // tag leaves the field empty, and the foreign collection leaves "/f" a file.
    QTest::newRow("foreign elements of the same names") << QByteArray(
        "<d:multistatus xmlns:d=\"DAV:\" xmlns:x=\"urn:other\">"
        "<x:response><d:href>/not/a/response</d:href></x:response>"
        "<d:response><d:href>/f</d:href><d:propstat><d:prop><x:getetag>\"no\"</x:getetag>"
        "<d:resourcetype><x:collection/></d:resourcetype></d:prop>"
        "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>")
        << QStringLiteral("/f|-||-1|-");
    // The second response has an href and no properties, which is enough for an entry with an
    // empty tag, size -1 and no time.
    QTest::newRow("a response without href is left out") << QByteArray(
        "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:status>HTTP/1.1 404 Not Found</d:status></d:response>"
        "<d:response><d:href>/g</d:href></d:response></d:multistatus>")
        << QStringLiteral("/g|-||-1|-");
    // Only the values are dropped, not the entry: "-4" reads as -1, and an ISO date is not the
    // HTTP form.
    QTest::newRow("odd values are left out") << QByteArray(
        "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/h</d:href><d:propstat><d:prop>"
        "<d:getcontentlength>-4</d:getcontentlength><d:getlastmodified>2026-03-02T10:00:00Z</d:getlastmodified>"
        "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>")
        << QStringLiteral("/h|-||-1|-");
    // An answer without responses is a success with an empty list, which described joins to an
    // empty string.
    QTest::newRow("empty") << QByteArray("<d:multistatus xmlns:d=\"DAV:\"/>") << QString();
    // This page is well-formed XML, so a check for parse errors alone would let it through as an
    // empty folder.
    QTest::newRow("an error page") << QByteArray("<html><body><h1>403 Forbidden</h1></body></html>")
                                   << QStringLiteral("Damaged");
    // The entries read before the cut must not be returned as if they were the whole list.
    QTest::newRow("cut short") << QByteArray("<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/a</d:h")
                               << QStringLiteral("Damaged");
    QTest::newRow("nothing") << QByteArray() << QStringLiteral("Damaged");
}

void DavXmlTest::readsMultistatus()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, entries);
    // One string holds all entries, so their order and number are compared as well.
    QCOMPARE(described(readMultistatus(xml)), entries);
}

void DavXmlTest::requestAsksForWhatIsRead()
{
    QXmlStreamReader xml(propfindRequest());
    QStringList asked;
    // The first pass enters the root and the next its child "prop"; the inner loop then reads up
    // to the end of "prop".
    while (xml.readNextStartElement()) {
        QCOMPARE(xml.namespaceUri().toString(), QStringLiteral("DAV:"));
        if (xml.name() == QLatin1String("prop")) {
            while (xml.readNextStartElement()) {
                asked << xml.name().toString();
                // Without the skip, the next call would meet this property's own end tag, return
                // false and end the loop after one name.
                xml.skipCurrentElement();
            }
        }
    }
    // The loops also stop on a parse error, so it has to be told apart from a normal end.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // The request may name the properties in any order; the expected list is alphabetical.
    asked.sort();
    QCOMPARE(asked, QStringList({QStringLiteral("getcontentlength"), QStringLiteral("getetag"),
                                 QStringLiteral("getlastmodified"), QStringLiteral("resourcetype")}));
}

void DavXmlTest::httpDates_data()
{
    QTest::addColumn<QString>("text");
    // An empty text here means that the date must be refused.
    QTest::addColumn<QString>("utc");
    QTest::newRow("IMF-fixdate") << QStringLiteral("Sun, 06 Nov 1994 08:49:37 GMT") << QStringLiteral("1994-11-06T08:49:37Z");
    QTest::newRow("spaces around") << QStringLiteral(" Thu, 17 Dec 2026 23:59:59 GMT ")
                                   << QStringLiteral("2026-12-17T23:59:59Z");
    QTest::newRow("unknown month") << QStringLiteral("Thu, 17 Dek 2026 05:10:46 GMT") << QString();
    QTest::newRow("offset instead of GMT") << QStringLiteral("Thu, 17 Dec 2026 05:10:46 +0000") << QString();
    QTest::newRow("no such day") << QStringLiteral("Thu, 31 Nov 2026 05:10:46 GMT") << QString();
    QTest::newRow("obsolete RFC 850 form") << QStringLiteral("Sunday, 06-Nov-94 08:49:37 GMT") << QString();
    QTest::newRow("not a date") << QStringLiteral("yesterday") << QString();
    // The sign keeps the field at its four characters, and a plain number conversion would accept
    // "-026", so width and conversion alone do not catch it.
    QTest::newRow("a year with a sign") << QStringLiteral("Thu, 17 Dec -026 05:10:46 GMT") << QString();
    QTest::newRow("a day with a sign") << QStringLiteral("Thu, +7 Dec 2026 05:10:46 GMT") << QString();
}

void DavXmlTest::httpDates()
{
    QFETCH(QString, text);
    QFETCH(QString, utc);
    const QDateTime time = fromHttpDate(text);
    QCOMPARE(time.isValid() ? time.toString(Qt::ISODate) : QString(), utc);
    // Writing the time back must give the same text, weekday included, without the spaces around
    // it.
    if (time.isValid())
        QCOMPARE(QString::fromLatin1(toHttpDate(time)), text.trimmed());
}

QTEST_GUILESS_MAIN(DavXmlTest)
#include "tst_davxml.moc"
