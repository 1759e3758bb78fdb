/*
 * Tests one tick of a reminder without a database or a real clock: Ticker is given a writer, a
 * function for the current time and a function for the Saturday option. FakeWriter logs the writes
 * it is asked for as text and can be told to fail, so a case compares the TickResult with the
 * exact write requested. The cases cover moving a recurring reminder, closing a one-off, and the
 * paths where nothing is written or the write fails.
 */
#include "alerts/ticker.h"

#include <QTest>

using namespace kelvarin;

namespace {

DateTime at(int y, int m, int d, int h = 0, int min = 0)
{
    return DateTime::encode(y, m, d, h, min);
}

class FakeWriter final : public TickWriter
{
public:
    // The call is logged before the failure is decided, so a refused write still counts in calls.
    // The error text is set only when fail is on and the caller passed a pointer.
    bool markDone(qint64 id, QString *error) override
    {
        calls << QStringLiteral("markDone %1").arg(id);
        if (fail && error)
            *error = QStringLiteral("disco pieno");
        return !fail;
    }
    bool putOff(qint64 id, DateTime until, QString *error) override
    {
        calls << QStringLiteral("putOff %1 %2T%3")
                     .arg(id)
                     .arg(until.date().toString(Qt::ISODate), until.time().toString(Qt::ISODate));
        if (fail && error)
            *error = QStringLiteral("disco pieno");
        return !fail;
    }
    bool moveTo(qint64 id, DateTime next, QString *error) override
    {
        // The two-string arg() fills %2 and %3 together once id has taken %1, giving for example
        // "moveTo 42 2011-12-25T14:30:00".
        calls << QStringLiteral("moveTo %1 %2T%3")
                     .arg(id)
                     .arg(next.date().toString(Qt::ISODate), next.time().toString(Qt::ISODate));
        if (fail && error)
            *error = QStringLiteral("disco pieno");
        return !fail;
    }

    QStringList calls;
    bool fail = false;
};

// Without initialDay the field ggIniziale stays unset, which missingInitialDayWritesNothing()
// relies on.
Reminder reminder(const QString &kind, DateTime data, std::optional<int> initialDay = std::nullopt)
{
    Reminder r;
    r.id = 42;
    r.tipo = kind;
    r.data = data;
    r.ggIniziale = initialDay;
    return r;
}

} // namespace

class TestTicker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected messages hold Italian day and month names, so the default locale must not come
    // from the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy)); }
    void movesRecurring_data();
    void movesRecurring();
    void closesOneOff();
    void ignoresUnknownKind();
    void missingInitialDayWritesNothing();
    void writerFailureIsReported_data();
    void writerFailureIsReported();
    void readsSaturdayOptionAtTick();
};

void TestTicker::movesRecurring_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QDateTime>("stored");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("message");

    QTest::newRow("weekly landing on Christmas names Natale")
        << QStringLiteral("Settimanale") << QDateTime(QDate(2011, 12, 18), QTime(14, 30))
        << QDateTime(QDate(2011, 12, 19), QTime(9, 0)) << QStringLiteral("moveTo 42 2011-12-25T14:30:00")
        << QStringLiteral("Prossimo avviso: domenica 25 dicembre 2011 14:30:00 Natale");
    // Steps of 7 days from 5 September give 12, 19 and 26. The 19th at 14:30 is still before the
    // 20th at 10:00, so the 26th is the first occurrence ahead. No holiday falls on it, and the
    // blank before the missing name remains.
    QTest::newRow("weekly on a plain day ends in a blank")
        << QStringLiteral("Settimanale") << QDateTime(QDate(2011, 9, 5), QTime(14, 30))
        << QDateTime(QDate(2011, 9, 20), QTime(10, 0)) << QStringLiteral("moveTo 42 2011-09-26T14:30:00")
        << QStringLiteral("Prossimo avviso: lunedì 26 settembre 2011 14:30:00 ");
    // The stored date is already ahead of now, yet a write is still expected, with the same date.
    // 25 April 2011 was two holidays at once, and both names appear, joined by " - ".
    QTest::newRow("not yet due is rewritten unchanged")
        << QStringLiteral("Settimanale") << QDateTime(QDate(2011, 4, 25), QTime(8, 0))
        << QDateTime(QDate(2011, 4, 1), QTime(9, 0)) << QStringLiteral("moveTo 42 2011-04-25T08:00:00")
        << QStringLiteral("Prossimo avviso: lunedì 25 aprile 2011 08:00:00 Liberazione - Lunedì dell'Angelo");
}

void TestTicker::movesRecurring()
{
    QFETCH(QString, kind);
    QFETCH(QDateTime, stored);
    QFETCH(QDateTime, now);
    QFETCH(QString, written);
    QFETCH(QString, message);

    FakeWriter writer;
    const DateTime nowValue = DateTime::fromQDateTime(now);
    const Ticker ticker(writer, [nowValue] { return nowValue; }, [] { return false; });
    const TickResult r = ticker.tick(reminder(kind, DateTime::fromQDateTime(stored)));

    QVERIFY(r.ok());
    QCOMPARE(r.outcome, TickResult::Outcome::Moved);
    // Comparing the whole list also proves that no second write was made.
    QCOMPARE(writer.calls, QStringList{written});
    QCOMPARE(r.message, message);
    QVERIFY(r.error.isEmpty());
}

void TestTicker::closesOneOff()
{
    FakeWriter writer;
    const Ticker ticker(writer, [] { return at(2011, 5, 1); }, [] { return false; });
    const TickResult r = ticker.tick(reminder(QStringLiteral("Singolo"), at(2011, 4, 30, 8)));
    QCOMPARE(r.outcome, TickResult::Outcome::Closed);
    QCOMPARE(writer.calls, QStringList{QStringLiteral("markDone 42")});
    QVERIFY(r.message.isEmpty());
    QVERIFY(!r.next);
}

// The kind is matched exactly: one trailing blank makes it unknown. That counts as ok(), not as an
// error, but nothing may be written.
void TestTicker::ignoresUnknownKind()
{
    FakeWriter writer;
    const Ticker ticker(writer, [] { return at(2011, 5, 1); }, [] { return false; });
    const TickResult r = ticker.tick(reminder(QStringLiteral("Settimanale "), at(2011, 4, 30, 8)));
    QVERIFY(r.ok());
    QCOMPARE(r.outcome, TickResult::Outcome::Ignored);
    QVERIFY(writer.calls.isEmpty());
    // Quoted, so the trailing blank that makes it unknown can be seen.
    QVERIFY2(r.message.contains(QStringLiteral("\"Settimanale \"")), qPrintable(r.message));
}

void TestTicker::missingInitialDayWritesNothing()
{
    FakeWriter writer;
    const Ticker ticker(writer, [] { return at(2011, 5, 1); }, [] { return false; });
    const TickResult r = ticker.tick(reminder(QStringLiteral("Mensile"), at(2011, 1, 31, 9)));
    QVERIFY(!r.ok());
    QVERIFY(!r.error.isEmpty());
    QVERIFY(r.message.isEmpty());
    QVERIFY(writer.calls.isEmpty());
}

// One kind is closed and the other moved, so a failed write is met on both paths.
void TestTicker::writerFailureIsReported_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("one-off") << QStringLiteral("Singolo");
    QTest::newRow("recurring") << QStringLiteral("Giornaliero");
}

void TestTicker::writerFailureIsReported()
{
    QFETCH(QString, kind);
    FakeWriter writer;
    writer.fail = true;
    const Ticker ticker(writer, [] { return at(2011, 5, 1); }, [] { return false; });
    const TickResult r = ticker.tick(reminder(kind, at(2011, 4, 30, 8)));
    QCOMPARE(r.outcome, TickResult::Outcome::Failed);
    QVERIFY(r.error.contains(QStringLiteral("disco pieno")));
    QVERIFY(r.message.isEmpty());
    // A refused write is tried once and not repeated.
    QCOMPARE(writer.calls.size(), 1);
}

// 23 December 2011 is a Friday. With Saturday a working day the next occurrence is the 24th; with
// Saturday a holiday the 24th, Sunday the 25th and Santo Stefano on the 26th are skipped, leaving
// Tuesday the 27th.
void TestTicker::readsSaturdayOptionAtTick()
{
    FakeWriter writer;
    bool saturday = false;
    // Captured by reference, so the change between the two ticks reaches the same Ticker; a copy
    // would stay false.
    const Ticker ticker(writer, [] { return at(2011, 12, 23, 9); }, [&saturday] { return saturday; });
    const Reminder r = reminder(QStringLiteral("Giornaliero (lavorativo)"), at(2011, 12, 23, 8));
    QCOMPARE(*ticker.tick(r).next, at(2011, 12, 24, 8));
    saturday = true;
    const TickResult second = ticker.tick(r);
    QCOMPARE(*second.next, at(2011, 12, 27, 8));
    QCOMPARE(second.message, QStringLiteral("Prossimo avviso: martedì 27 dicembre 2011 08:00:00 "));
}

QTEST_GUILESS_MAIN(TestTicker)
#include "tst_ticker.moc"
