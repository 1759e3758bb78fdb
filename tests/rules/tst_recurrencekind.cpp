/*
 * Pins down the fixed table of recurrence kinds: its order, its Italian texts, the step and shift
 * attributes of its entries, and the exact-match lookup by text. The data-driven tests feed rows
 * to LookupKind and compare the entry it returns, while the other two walk recurrenceKinds() by
 * position. Positions matter throughout, so inserting or moving a kind breaks the index column,
 * the triplet arithmetic and the expected list order together.
 */
#include "rules/recurrencekind.h"

#include <QSet>
#include <QTest>

using namespace kelvarin;

// QtTest carries column values as metatypes, so the enum is declared as one for the "shift"
// column. The macro has to stand at global scope, hence the qualified name.
Q_DECLARE_METATYPE(kelvarin::WorkingDayShift)

class TestRecurrenceKind : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tableOrderAndTexts();
    void attributes_data();
    void attributes();
    void familiesComeInTriplets();
    void lookupIsExact_data();
    void lookupIsExact();
};

void TestRecurrenceKind::tableOrderAndTexts()
{
    const auto &kinds = recurrenceKinds();
    // One one-off kind, four day-based kinds and eleven month-based periods with three variants
    // each: 1 + 4 + 33 = 38.
    QCOMPARE(kinds.size(), std::size_t(38));
    const QStringList texts = recurrenceKindTexts();
    QCOMPARE(texts.size(), 38);
    // A set drops duplicates, so an unchanged size proves the texts distinct. A repeated text
    // would leave one of its entries out of reach for a lookup by text.
    QCOMPARE(QSet<QString>(texts.begin(), texts.end()).size(), 38);
    for (std::size_t i = 0; i < kinds.size(); ++i)
        QCOMPARE(texts.at(qsizetype(i)), kinds[i].text());

    // The editor lists them in this order.
    QCOMPARE(texts.first(), QStringLiteral("Singolo"));
    // Positions 1 to 7, which follow the one-off kind at 0 and end with the first month-based
    // triplet.
    QCOMPARE(texts.mid(1, 7), (QStringList{u"Giornaliero"_qs, u"Giornaliero (lavorativo)"_qs,
                                           u"Settimanale"_qs, u"Bisettimanale"_qs, u"Mensile"_qs,
                                           u"Fine mese"_qs, u"Fine mese (lavorativo)"_qs}));
    QCOMPARE(texts.last(), QStringLiteral("Decennale - fine mese (lavorativo)"));
    for (const QString &t : texts) {
        QVERIFY2(t.size() <= 50, qPrintable(t)); // the Tipo column holds 50 characters
        QCOMPARE(t, t.trimmed());
    }
}

void TestRecurrenceKind::attributes_data()
{
    // The rows below stream their values in this column order, and the types must match exactly:
    // QtTest checks them at run time, not at compile time.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("stepDays");
    QTest::addColumn<int>("stepMonths");
    QTest::addColumn<bool>("endOfMonth");
    QTest::addColumn<WorkingDayShift>("shift");
    QTest::addColumn<bool>("keepsInitialDay");

    using S = WorkingDayShift;
    QTest::newRow("one-off") << u"Singolo"_qs << 0 << 0 << 0 << false << S::None << false;
    QTest::newRow("daily") << u"Giornaliero"_qs << 1 << 1 << 0 << false << S::None << false;
    QTest::newRow("daily working day, the only forward shift")
        << u"Giornaliero (lavorativo)"_qs << 2 << 1 << 0 << false << S::Forward << false;
    QTest::newRow("weekly") << u"Settimanale"_qs << 3 << 7 << 0 << false << S::None << false;
    QTest::newRow("fortnightly") << u"Bisettimanale"_qs << 4 << 14 << 0 << false << S::None
                                 << false;
    // The initial day is kept by plain month-based kinds alone. Day-based steps have no day of the
    // month to preserve, and the end-of-month variants set their own.
    QTest::newRow("monthly") << u"Mensile"_qs << 5 << 0 << 1 << false << S::None << true;
    QTest::newRow("monthly end of month")
        << u"Fine mese"_qs << 6 << 0 << 1 << true << S::None << false;
    QTest::newRow("monthly last working day")
        << u"Fine mese (lavorativo)"_qs << 7 << 0 << 1 << true << S::Backward << false;
    QTest::newRow("six months") << u"Semestrale"_qs << 17 << 0 << 6 << false << S::None << true;
    QTest::newRow("yearly") << u"Annuale"_qs << 20 << 0 << 12 << false << S::None << true;
    QTest::newRow("yearly end of month")
        << u"Annuale - fine mese"_qs << 21 << 0 << 12 << true << S::None << false;
    // Index 32 follows from the triplet layout: five years is the tenth period, so 5 + 3 * 9 = 32,
    // with 60 months as its step.
    QTest::newRow("five years") << u"Quinquennale"_qs << 32 << 0 << 60 << false << S::None << true;
    QTest::newRow("ten years last working day") << u"Decennale - fine mese (lavorativo)"_qs << 37
                                                << 0 << 120 << true << S::Backward << false;
}

void TestRecurrenceKind::attributes()
{
    QFETCH(QString, text);
    QFETCH(int, index);
    QFETCH(int, stepDays);
    QFETCH(int, stepMonths);
    QFETCH(bool, endOfMonth);
    QFETCH(WorkingDayShift, shift);
    QFETCH(bool, keepsInitialDay);

    const RecurrenceKind *k = LookupKind(text);
    QVERIFY(k);
    // Compares addresses, not contents: the lookup must point into the shared table, and
    // recurrenceKinds() must hand out that same table on every call.
    QCOMPARE(k, &recurrenceKinds()[std::size_t(index)]);
    QCOMPARE(k->stepDays, stepDays);
    QCOMPARE(k->stepMonths, stepMonths);
    QCOMPARE(k->endOfMonth, endOfMonth);
    QCOMPARE(k->workingDayShift, shift);
    QCOMPARE(k->keepsInitialDay, keepsInitialDay);
    QCOMPARE(k->isOneOff(), index == 0);
}

void TestRecurrenceKind::familiesComeInTriplets()
{
    // From "Mensile" on: plain period, its end-of-month twin, its last working
    // day twin, for each of the eleven periods in ascending order.
    const QStringList bases{u"Mensile"_qs,        u"Bimestrale"_qs, u"Trimestrale"_qs,
                            u"Quadrimestrale"_qs, u"Semestrale"_qs, u"Annuale"_qs,
                            u"Biennale"_qs,       u"Triennale"_qs,  u"Quadriennale"_qs,
                            u"Quinquennale"_qs,   u"Decennale"_qs};
    // Runs parallel to the names above: months[i] is the step of bases[i], so a new period needs
    // an entry in both.
    const int months[] = {1, 2, 3, 4, 6, 12, 24, 36, 48, 60, 120};
    const auto &kinds = recurrenceKinds();
    for (int i = 0; i < 11; ++i) {
        // The five kinds before "Mensile" give the offset. The last round, i = 10, reads entries
        // 35, 36 and 37, which is the end of the table.
        const RecurrenceKind &plain = kinds[std::size_t(5 + 3 * i)];
        const RecurrenceKind &eom = kinds[std::size_t(6 + 3 * i)];
        const RecurrenceKind &work = kinds[std::size_t(7 + 3 * i)];
        // The monthly family has no prefix: its end-of-month text is plain "Fine mese", while two
        // months gives "Bimestrale - fine mese".
        const QString eomText = i == 0 ? u"Fine mese"_qs : bases[i] + u" - fine mese"_qs;
        QCOMPARE(plain.text(), bases[i]);
        QCOMPARE(eom.text(), eomText);
        QCOMPARE(work.text(), eomText + u" (lavorativo)"_qs);
        for (const RecurrenceKind *k : {&plain, &eom, &work}) {
            QCOMPARE(k->stepMonths, months[i]);
            QCOMPARE(k->stepDays, 0);
        }
        QVERIFY(plain.keepsInitialDay && !plain.endOfMonth);
        QCOMPARE(plain.workingDayShift, WorkingDayShift::None);
        QVERIFY(!eom.keepsInitialDay && eom.endOfMonth);
        QCOMPARE(eom.workingDayShift, WorkingDayShift::None);
        QVERIFY(!work.keepsInitialDay && work.endOfMonth);
        QCOMPARE(work.workingDayShift, WorkingDayShift::Backward);
    }
}

void TestRecurrenceKind::lookupIsExact_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("found");

    QTest::newRow("exact") << u"Fine mese (lavorativo)"_qs << true;
    QTest::newRow("exact, last entry") << u"Decennale - fine mese (lavorativo)"_qs << true;
    QTest::newRow("lower case") << u"singolo"_qs << false;
    QTest::newRow("upper case") << u"MENSILE"_qs << false;
    QTest::newRow("leading blank") << u" Singolo"_qs << false;
    QTest::newRow("trailing blank") << u"Singolo "_qs << false;
    // Blanks inside the text count too, so a lookup that collapses whitespace would fail here.
    QTest::newRow("double blank inside") << u"Fine  mese"_qs << false;
    QTest::newRow("prefix only") << u"Fine mese (lavorativo"_qs << false;
    QTest::newRow("longer text") << u"Mensilee"_qs << false;
    QTest::newRow("no such kind joins Mensile with fine mese")
        << u"Mensile - fine mese"_qs << false;
    QTest::newRow("empty") << QString() << false;
}

void TestRecurrenceKind::lookupIsExact()
{
    QFETCH(QString, text);
    QFETCH(bool, found);

    const RecurrenceKind *k = LookupKind(text);
    // A null pointer is the answer for an unknown text. The text is compared only for a hit, which
    // also keeps the null from being dereferenced.
    QCOMPARE(k != nullptr, found);
    if (k)
        QCOMPARE(k->text(), text);
}

QTEST_GUILESS_MAIN(TestRecurrenceKind)
#include "tst_recurrencekind.moc"
