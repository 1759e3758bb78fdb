/*
 * Checks that a DateTime turns into its one Italian text and that text is read back into a
 * DateTime. The format rows go both ways: the value must print as the text, and parsing the text
 * must return the same value. The parse rows hold looser input as well as text that must give an
 * empty optional. A US default locale is set before the rows run, so a result that followed the
 * default would not match.
 */
#include "rules/displayformat.h"

#include <QTest>

using namespace kelvarin;
using namespace Qt::StringLiterals;

// The one Italian form of dates and times, whatever the system locale.
class TestDisplayFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The forms must not follow the system's locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void format_data()
    {
        QTest::addColumn<DateTime>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("date and time") << DateTime::encode(2026, 12, 25, 9, 5, 7) << u"25/12/2026 09:05:07"_s;
        // The round trip makes this work in both directions: midnight prints as a bare date, and a
        // bare date must parse as midnight.
        QTest::newRow("midnight leaves the time out") << DateTime::encodeDate(2025, 1, 31) << u"31/01/2025"_s;
        QTest::newRow("one second past midnight") << DateTime::encode(2025, 1, 31, 0, 0, 1) << u"31/01/2025 00:00:01"_s;
        QTest::newRow("last second of a day") << DateTime::encode(2024, 2, 29, 23, 59, 59) << u"29/02/2024 23:59:59"_s;
        QTest::newRow("early year four digits") << DateTime::encode(1905, 3, 4, 12, 0) << u"04/03/1905 12:00:00"_s;
    }

    void format()
    {
        QFETCH(DateTime, value);
        QFETCH(QString, text);
        QCOMPARE(formatDateTime(value), text);
        QCOMPARE(parseDateTime(text), std::optional(value));
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<DateTime>>("value");
        // The empty value needs the column's exact type, because QTest checks the type of what is
        // streamed into a row; a bare std::nullopt would not match.
        const std::optional<DateTime> none;
        const auto at = [](int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
            return std::optional(DateTime::encode(y, mo, d, h, mi, s));
        };
        QTest::newRow("hours and minutes") << u"12/03/2025 17:05"_s << at(2025, 3, 12, 17, 5);
        QTest::newRow("dotted time") << u"12/03/2025 17.05"_s << at(2025, 3, 12, 17, 5);
        QTest::newRow("one-digit day and month") << u"1/2/2025 8:00"_s << at(2025, 2, 1, 8);
        QTest::newRow("two-digit year 25") << u"12/03/25"_s << at(2025, 3, 12);
        // The two short years fall on either side of the century split: 25 becomes 2025 and 99
        // becomes 1999.
        QTest::newRow("two-digit year 99") << u"12/03/99"_s << at(1999, 3, 12);
        QTest::newRow("blanks around") << u"  12/03/2025 10:00:00 "_s << at(2025, 3, 12, 10);
        QTest::newRow("empty") << QString() << none;
        QTest::newRow("words") << u"domani"_s << none;
        // The day comes first, so 31 would be the month here; the parser must not retry with day
        // and month swapped.
        QTest::newRow("US order") << u"12/31/2025"_s << none;
        QTest::newRow("30 February") << u"30/02/2025"_s << none;
        // Hour 24 must be refused rather than carried over to midnight of 2 January.
        QTest::newRow("hour 24") << u"01/01/2025 24:00"_s << none;
        QTest::newRow("minute 60") << u"01/01/2025 10:60"_s << none;
        QTest::newRow("ISO form") << u"2025-03-12 10:00"_s << none;
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<DateTime>, value);
        QCOMPARE(parseDateTime(text), value);
    }

    void programLocaleIsItalian()
    {
        QCOMPARE(programLocale().toString(QDate(2026, 12, 25), QLocale::LongFormat),
                 u"venerdì 25 dicembre 2026"_s);
        QCOMPARE(programLocale().toString(QDate(2026, 12, 25), u"dddd d MMMM"_s), u"venerdì 25 dicembre"_s);
    }
};

QTEST_GUILESS_MAIN(TestDisplayFormat)
#include "tst_displayformat.moc"
