/*
 * Checks how reading visits turn into seconds per local day, and how those days turn into streaks,
 * totals and short time texts. Most tests come in pairs: the _data slot builds rows of input and
 * expected values, and QtTest runs its partner once for each row. The day-splitting tests depend
 * on the process-wide TZ variable, which initTestCase sets before a row is built and halfHourZone
 * changes and puts back. Streaks and totals start from day maps that daysOf builds from text, so
 * they need no time zone.
 */
#include "stats/readingcalendar.h"

#include <QDateTime>
#include <QTimeZone>
#include <QtTest>

#include <ctime>

using Days = std::map<QDate, qint64>;
// QtTest carries a column's value in a QVariant, so these types must be registered before
// addColumn and QFETCH can use them. The alias Days also keeps the comma of the map type out of
// the macro's argument.
Q_DECLARE_METATYPE(std::vector<ReadingSpan>)
Q_DECLARE_METATYPE(Days)

namespace {
// Local time of the test's zone, as Unix seconds.
qint64 at(const QString &local)
{
    // The text holds no offset, so Qt reads it as local time. The result depends on the TZ in
    // force at the moment of the call, and spans must be built after the zone is set.
    return QDateTime::fromString(local, Qt::ISODate).toSecsSinceEpoch();
}

QDate day(const char *text)
{
    return QDate::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// Days from a list of "yyyy-MM-dd=minutes".
Days daysOf(const QStringList &list)
{
    Days days;
    for (const QString &item : list) {
        const QStringList parts = item.split(QLatin1Char('='));
        // Minutes become seconds: "2026-03-08=5" is stored as 300 under 8 March. A date given
        // twice keeps its last value, since this assigns and does not add.
        days[QDate::fromString(parts.at(0), Qt::ISODate)] = parts.at(1).toLongLong() * 60;
    }
    return days;
}
} // namespace

class tst_ReadingCalendar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Central European time, written out so no zone database is needed:
        // summer time from the last Sunday of March at 02:00 to the last
        // Sunday of October at 03:00.
        qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        // qputenv changes just the environment; tzset makes the C library read the zone from it.
        tzset();
    }

    void secondsPerDay_data()
    {
        QTest::addColumn<std::vector<ReadingSpan>>("spans");
        QTest::addColumn<Days>("expected");
        QTest::newRow("no history") << std::vector<ReadingSpan>{} << Days{};
        QTest::newRow("one day, two visits")
            << std::vector<ReadingSpan>{{at("2026-03-01T09:00:00"), 120}, {at("2026-03-01T21:00:00"), 60}}
            << Days{{day("2026-03-01"), 180}};
        // The visit covers the last 60 seconds of 1 March. The maps are compared whole, so even an
        // entry of 0 seconds for 2 March would fail this row.
        QTest::newRow("a visit ends at midnight")
            << std::vector<ReadingSpan>{{at("2026-03-01T23:59:00"), 60}} << Days{{day("2026-03-01"), 60}};
        QTest::newRow("a visit starts at midnight")
            << std::vector<ReadingSpan>{{at("2026-03-02T00:00:00"), 60}} << Days{{day("2026-03-02"), 60}};
        // From 23:58 there are 120 seconds to midnight; the other 180 of the 300 belong to the
        // next day.
        QTest::newRow("a visit across midnight is shared")
            << std::vector<ReadingSpan>{{at("2026-03-01T23:58:00"), 300}}
            << Days{{day("2026-03-01"), 120}, {day("2026-03-02"), 180}};
        QTest::newRow("a visit over a whole day")
            << std::vector<ReadingSpan>{{at("2026-03-01T23:00:00"), 26 * 3600}}
            << Days{{day("2026-03-01"), 3600}, {day("2026-03-02"), 86400}, {day("2026-03-03"), 3600}};
        QTest::newRow("local days, not UTC days")
            << std::vector<ReadingSpan>{{at("2026-07-01T00:30:00"), 60}} // 22:30 UTC the day before
            << Days{{day("2026-07-01"), 60}};
        // 1800 seconds run to midnight, the short day takes 23 * 3600 = 82800, and 1800 of the
        // 86400 are left for 30 March. Cutting days at a fixed 86400 seconds would put them all on
        // the 29th.
        QTest::newRow("the day summer time begins has 23 hours")
            << std::vector<ReadingSpan>{{at("2026-03-28T23:30:00"), 86400}}
            << Days{{day("2026-03-28"), 1800}, {day("2026-03-29"), 23 * 3600}, {day("2026-03-30"), 1800}};
        // The visits of length 0 and -5 add nothing, so 1 March holds just the 30 seconds, and the
        // two visits of 3 March add up to 120.
        QTest::newRow("out of order, empty and negative visits")
            << std::vector<ReadingSpan>{{at("2026-03-03T10:00:00"), 60}, {at("2026-03-01T10:00:00"), 0},
                                        {at("2026-03-01T10:00:00"), -5}, {at("2026-03-01T10:00:00"), 30},
                                        {at("2026-03-03T11:00:00"), 60}}
            << Days{{day("2026-03-01"), 30}, {day("2026-03-03"), 120}};
    }
    void secondsPerDay()
    {
        QFETCH(std::vector<ReadingSpan>, spans);
        QFETCH(Days, expected);
        // The leading :: is needed because this slot has the same name as the function under test
        // and would hide it.
        QCOMPARE(::secondsPerDay(spans), expected);
    }

    void halfHourZone()
    {
        // India: 5 h 30 min east of UTC all year; its midnights lie on no
        // UTC hour.
        qputenv("TZ", "IST-5:30");
        tzset();
        // The first visit gives 600 seconds to each side of midnight; the second adds 60 to 2
        // March, which makes 660. at() has to run here, while the Indian zone is set.
        const Days days = ::secondsPerDay({{at("2026-03-01T23:50:00"), 1200}, {at("2026-03-02T00:00:00"), 60}});
        // The zone is put back before the comparison, because a failing QCOMPARE returns from the
        // slot at once and would leave later tests in the wrong zone.
        qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        tzset();
        QCOMPARE(days, (Days{{day("2026-03-01"), 600}, {day("2026-03-02"), 660}}));
    }

    // A day counts from five minutes on: 5 is enough and 4 is not. The current streak may end
    // today or yesterday, so a day still short of five minutes does not yet break it.
    void streaks_data()
    {
        QTest::addColumn<QStringList>("days");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("longest");
        const QDate today = day("2026-03-10");
        QTest::newRow("no history") << QStringList{} << today << 0 << 0;
        QTest::newRow("today counts") << QStringList{"2026-03-08=5", "2026-03-09=30", "2026-03-10=5"} << today << 3 << 3;
        QTest::newRow("today not yet: the streak ends yesterday")
            << QStringList{"2026-03-08=5", "2026-03-09=30", "2026-03-10=4"} << today << 2 << 2;
        QTest::newRow("yesterday missed") << QStringList{"2026-03-07=10", "2026-03-08=10"} << today << 0 << 2;
        // 1 and 2 March make a run of two, the 4 minutes of the 3rd end it, and the 4th stands
        // alone. The 9th is yesterday, so the current streak is 1.
        QTest::newRow("under five minutes breaks a streak")
            << QStringList{"2026-03-01=9", "2026-03-02=9", "2026-03-03=4", "2026-03-04=9", "2026-03-09=9"} << today
            << 1 << 2;
        QTest::newRow("across a month and a leap day")
            << QStringList{"2024-02-28=6", "2024-02-29=6", "2024-03-01=6"} << day("2024-03-01") << 3 << 3;
        QTest::newRow("the longest lies in the past")
            << QStringList{"2025-12-30=60", "2025-12-31=60", "2026-01-01=60", "2026-01-02=60", "2026-03-10=60"}
            << today << 1 << 4;
    }
    void streaks()
    {
        QFETCH(QStringList, days);
        QFETCH(QDate, today);
        const ReadingStreaks streaks = readingStreaksOf(daysOf(days), today);
        QTEST(streaks.current, "current");
        QTEST(streaks.longest, "longest");
    }

    // Totals run from the start of the week (Monday), month or year up to and including today. The
    // minutes differ from day to day, so a day wrongly counted or left out changes the sum.
    void totals_data()
    {
        QTest::addColumn<QStringList>("days");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<qint64>("todayMinutes");
        QTest::addColumn<qint64>("week");
        QTest::addColumn<qint64>("month");
        QTest::addColumn<qint64>("year");
        // 2026-03-04 is a Wednesday: its week began on Monday 2026-03-02; the
        // week of Sunday 2026-03-01 began in February.
        const QStringList days{"2025-12-31=1000", "2026-01-05=7", "2026-02-23=11", "2026-03-01=13",
                               "2026-03-02=17", "2026-03-04=19", "2026-03-05=23"};
        QTest::newRow("no history") << QStringList{} << day("2026-03-04") << qint64(0) << qint64(0) << qint64(0)
                                    << qint64(0);
        QTest::newRow("midweek; a later day counts nowhere")
            << days << day("2026-03-04") << qint64(19) << qint64(17 + 19) << qint64(13 + 17 + 19)
            << qint64(7 + 11 + 13 + 17 + 19);
        QTest::newRow("a Sunday: the week began last month")
            << days << day("2026-03-01") << qint64(13) << qint64(11 + 13) << qint64(13) << qint64(7 + 11 + 13);
        QTest::newRow("a Monday") << days << day("2026-03-02") << qint64(17) << qint64(17) << qint64(13 + 17)
                                  << qint64(7 + 11 + 13 + 17);
        QTest::newRow("new year's eve") << days << day("2025-12-31") << qint64(1000) << qint64(1000)
                                        << qint64(1000) << qint64(1000);
        // 6 January 2026 is a Tuesday. The 7 minutes of Monday the 5th count for week, month and
        // year, while the 1000 of 31 December fall outside all three.
        QTest::newRow("a day without reading") << days << day("2026-01-06") << qint64(0) << qint64(7) << qint64(7)
                                               << qint64(7);
    }
    void totals()
    {
        QFETCH(QStringList, days);
        QFETCH(QDate, today);
        const ReadingTotals totals = readingTotalsOf(daysOf(days), today);
        // daysOf yields whole minutes, so dividing by 60 loses nothing. QTEST compares with the
        // named column of the current row.
        QTEST(totals.today / 60, "todayMinutes");
        QTEST(totals.week / 60, "week");
        QTEST(totals.month / 60, "month");
        QTEST(totals.year / 60, "year");
    }

    // Seconds are cut off, not rounded: 25 * 60 + 59 still reads "25 min". A zero minutes part is
    // dropped after full hours, and a negative time reads as nothing.
    void timeText_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << "0 min";
        QTest::newRow("under a minute") << qint64(59) << "0 min";
        QTest::newRow("minutes") << qint64(25 * 60 + 59) << "25 min";
        QTest::newRow("an hour") << qint64(3600) << "1 h";
        QTest::newRow("hours and minutes") << qint64(3 * 3600 + 40 * 60) << "3 h 40 min";
        QTest::newRow("negative") << qint64(-100) << "0 min";
    }
    void timeText()
    {
        QFETCH(qint64, seconds);
        QTEST(readingTimeText(seconds), "text");
    }
};

QTEST_GUILESS_MAIN(tst_ReadingCalendar)
#include "tst_readingcalendar.moc"
