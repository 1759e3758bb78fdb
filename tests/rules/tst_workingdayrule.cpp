/*
 * Checks which date a recurrence kind proposes when the chosen one breaks its working-day rule,
 * and how the Italian messages word it. Kinds are fetched by text with LookupKind and passed to
 * workingDayOnRule, whose empty result means the date may stay. The message functions receive the
 * chosen and the proposed date ready made, so they are tested apart from the calculation.
 */
#include "rules/recurrencekind.h"
#include "rules/workingdayrule.h"

#include <QTest>

using namespace kelvarin;
using namespace Qt::StringLiterals;

class TestWorkingDayRule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ruleDay_data();
    void ruleDay();
    void sentences();
};

void TestWorkingDayRule::ruleDay_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<bool>("saturdayIsHoliday");
    QTest::addColumn<QDate>("expected"); // invalid: on the rule

    const QString endOfMonth = u"Fine mese (lavorativo)"_s;
    QTest::newRow("Sunday 31 January goes back to Friday 29")
        << endOfMonth << QDate(2027, 1, 31) << true << QDate(2027, 1, 29);
    // With Saturday counted as a working day, the search back from Sunday 31 stops one day
    // earlier, at the 30th.
    QTest::newRow("without the Saturday option, to Saturday 30")
        << endOfMonth << QDate(2027, 1, 31) << false << QDate(2027, 1, 30);
    QTest::newRow("the month's last working day is on the rule")
        << endOfMonth << QDate(2027, 1, 29) << true << QDate();
    QTest::newRow("a working day before the month end stays")
        << endOfMonth << QDate(2027, 1, 15) << true << QDate();
    // The backward shift starts from the end of the month, not from the given date: the 17th moves
    // on to the 29th rather than back to Friday 15.
    QTest::newRow("a Sunday in mid-month goes to the month's last working day")
        << endOfMonth << QDate(2027, 1, 17) << true << QDate(2027, 1, 29);
    // 26 December 2026 is both a holiday and a Saturday. The month's last day, Thursday 31, is a
    // working day and is proposed as it stands.
    QTest::newRow("yearly kind, Natale and S. Stefano skipped")
        << u"Annuale - fine mese (lavorativo)"_s << QDate(2026, 12, 26) << true
        << QDate(2026, 12, 31);
    // A forward shift may leave the month: from 31 January to Monday 1 February.
    QTest::newRow("daily working kind on a Sunday goes forward")
        << u"Giornaliero (lavorativo)"_s << QDate(2027, 1, 31) << true << QDate(2027, 2, 1);
    // Easter 2027 falls on 28 March, so Monday 29 is a movable holiday and Tuesday 30 is the next
    // working day.
    QTest::newRow("daily working kind on Easter Monday")
        << u"Giornaliero (lavorativo)"_s << QDate(2027, 3, 29) << true << QDate(2027, 3, 30);
    QTest::newRow("daily working kind on a working day")
        << u"Giornaliero (lavorativo)"_s << QDate(2027, 2, 1) << true << QDate();
    QTest::newRow("a plain kind shifts nothing")
        << u"Fine mese"_s << QDate(2027, 1, 31) << true << QDate();
    QTest::newRow("the one-off kind shifts nothing")
        << u"Singolo"_s << QDate(2027, 1, 31) << true << QDate();
}

void TestWorkingDayRule::ruleDay()
{
    QFETCH(QString, kind);
    QFETCH(QDate, date);
    QFETCH(bool, saturdayIsHoliday);
    QFETCH(QDate, expected);
    const RecurrenceKind *k = LookupKind(kind);
    QVERIFY(k);
    const std::optional<QDate> day = workingDayOnRule(*k, date, saturdayIsHoliday);
    // An empty optional becomes an invalid QDate, which equals the invalid date stored in the "on
    // the rule" rows.
    QCOMPARE(day.value_or(QDate()), expected);
}

void TestWorkingDayRule::sentences()
{
    const RecurrenceKind *monthEnd = LookupKind(u"Fine mese (lavorativo)");
    const RecurrenceKind *daily = LookupKind(u"Giornaliero (lavorativo)");
    // The wording follows the kind's shift: a backward kind speaks of the month's last working
    // day, a forward one just of a working day. Only the proposed date carries its weekday.
    QCOMPARE(offRuleQuestion(*monthEnd, QDate(2027, 1, 31), QDate(2027, 1, 29)),
             u"Il 31/01/2027 non è l'ultimo giorno lavorativo del mese: usare venerdì 29/01/2027?"_s);
    QCOMPARE(offRuleQuestion(*daily, QDate(2027, 1, 31), QDate(2027, 2, 1)),
             u"Il 31/01/2027 non è un giorno lavorativo: usare lunedì 01/02/2027?"_s);
    QCOMPARE(offRuleMoved(*monthEnd, QDate(2027, 1, 31), QDate(2027, 1, 29)),
             u"Il 31/01/2027 non è l'ultimo giorno lavorativo del mese: spostato a venerdì 29/01/2027"_s);
}

QTEST_APPLESS_MAIN(TestWorkingDayRule)
#include "tst_workingdayrule.moc"
