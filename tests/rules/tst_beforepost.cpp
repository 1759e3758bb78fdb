/*
 * Checks what happens to a reminder just before it is saved, and how the text for its notice days
 * is read. Qt Test fills a table from a slot ending in _data, then runs the slot of the same name
 * once per row. The helpers initialDayFor and cutToMinute are tested alone first;
 * savingAMonthlyReminder then checks both effects together through applyBeforePost, which changes
 * the reminder in place.
 */
#include "rules/beforepost.h"
#include "rules/recurrencekind.h"

#include <QTest>

using namespace kelvarin;

Q_DECLARE_METATYPE(kelvarin::DateTime)

class TestBeforePost : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initialDayForEveryKind_data();
    void initialDayForEveryKind();
    void cutsToTheMinute_data();
    void cutsToTheMinute();
    void savingAMonthlyReminder();
    void noticeDaysFromText_data();
    void noticeDaysFromText();
};

void TestBeforePost::initialDayForEveryKind_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("keepsDay");

    // Only the eleven plain month and year kinds keep the day; their
    // end-of-month and working-day twins do not.
    const QStringList keeping{u"Mensile"_qs,     u"Bimestrale"_qs,   u"Trimestrale"_qs,
                              u"Quadrimestrale"_qs, u"Semestrale"_qs, u"Annuale"_qs,
                              u"Biennale"_qs,    u"Triennale"_qs,    u"Quadriennale"_qs,
                              u"Quinquennale"_qs, u"Decennale"_qs};
    for (const QString &k : recurrenceKindTexts())
        QTest::newRow(qPrintable(k)) << k << keeping.contains(k);
    // Differs from "Mensile" only in its first letter, so the match has to be case-sensitive.
    QTest::newRow("a text that names no kind") << u"mensile"_qs << false;
}

void TestBeforePost::initialDayForEveryKind()
{
    QFETCH(QString, kind);
    QFETCH(bool, keepsDay);
    const DateTime d = DateTime::encode(2025, 1, 31, 10, 30, 45);
    const std::optional<int> day = initialDayFor(kind, d);
    // A mismatch here returns from the slot, so the optional is not dereferenced below while
    // empty.
    QCOMPARE(day.has_value(), keepsDay);
    if (keepsDay)
        QCOMPARE(*day, 31);
}

void TestBeforePost::cutsToTheMinute_data()
{
    QTest::addColumn<DateTime>("in");
    QTest::addColumn<DateTime>("out");
    QTest::newRow("seconds and milliseconds go")
        << DateTime::encode(2025, 1, 31, 10, 30, 45, 999) << DateTime::encode(2025, 1, 31, 10, 30);
    QTest::newRow("a whole minute stays") << DateTime::encode(2025, 1, 31, 23, 59)
                                          << DateTime::encode(2025, 1, 31, 23, 59);
    // Rounding to the nearest minute would give 1 January 2026, 00:00; the seconds have to be
    // dropped.
    QTest::newRow("last second of the day stays on the day")
        << DateTime::encode(2025, 12, 31, 23, 59, 59, 999) << DateTime::encode(2025, 12, 31, 23, 59);
    // The fraction of a negative serial still counts forward from midnight. Flooring the whole
    // number would therefore move away from zero and give 07:16.
    QTest::newRow("before 1899 (negative serial)")
        << DateTime::encode(1850, 6, 1, 7, 15, 30) << DateTime::encode(1850, 6, 1, 7, 15);
}

void TestBeforePost::cutsToTheMinute()
{
    QFETCH(DateTime, in);
    QFETCH(DateTime, out);
    QCOMPARE(cutToMinute(in), out);
}

void TestBeforePost::savingAMonthlyReminder()
{
    Reminder r;
    r.data = DateTime::encode(2025, 1, 31, 10, 30, 45);
    r.tipo = u"Mensile"_qs;
    applyBeforePost(r);
    QCOMPARE(r.data, DateTime::encode(2025, 1, 31, 10, 30));
    QCOMPARE(r.ggIniziale, std::optional<int>(31));

    r.tipo = u"Fine mese"_qs;
    r.ggIniziale = 12; // a stale value from an earlier kind is cleared
    applyBeforePost(r);
    QCOMPARE(r.ggIniziale, std::nullopt);
}

// The slots defined below this macro still run, because the class already declares them.
QTEST_APPLESS_MAIN(TestBeforePost)
void TestBeforePost::noticeDaysFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("days"); // -1: refused

    QTest::newRow("empty is the default") << QString() << 0;
    QTest::newRow("zero") << u"0"_qs << 0;
    QTest::newRow("the most") << u"255"_qs << 255;
    // Accepted values run from 0 to 255, which leaves -1 free to mean refused in this table.
    QTest::newRow("one past the most") << u"256"_qs << -1;
    QTest::newRow("negative") << u"-1"_qs << -1;
    QTest::newRow("space before") << u" 5"_qs << -1;
    QTest::newRow("space after") << u"5 "_qs << -1;
    QTest::newRow("fraction") << u"2.5"_qs << -1;
    QTest::newRow("words") << u"tre"_qs << -1;
}

void TestBeforePost::noticeDaysFromText()
{
    QFETCH(QString, text);
    QFETCH(int, days);
    // The qualifier is needed: inside the class the plain name finds the slot, which takes no
    // argument.
    const std::optional<int> got = kelvarin::noticeDaysFromText(text);
    QCOMPARE(got.value_or(-1), days);
}

#include "tst_beforepost.moc"
