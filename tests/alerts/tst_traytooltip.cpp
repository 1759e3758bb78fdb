/*
 * Checks the text that trayToolTip() builds from the number of due reminders and an optional next
 * reminder. Rows give the inputs and the full expected string, so line breaks, plural forms and
 * the cutting of the note are compared exactly.
 */
#include "alerts/traytooltip.h"

#include <QTest>

using namespace kelvarin;
using namespace Qt::StringLiterals;

class TestTrayToolTip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void saysWhatWaitsAndWhatComes_data()
    {
        QTest::addColumn<int>("due");
        QTest::addColumn<bool>("hasNext");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing at all") << 0 << false << QString()
                                        << u"Kelvarin: nessun promemoria in arrivo"_s;
        // "promemoria" is the same in singular and plural; only "scaduto" changes to "scaduti".
        QTest::newRow("one due, singular") << 1 << false << QString()
                                           << u"Kelvarin\n1 promemoria scaduto"_s;
        QTest::newRow("three due and the next")
            << 3 << true << u"Pagare l'affitto"_s
            << u"Kelvarin\n3 promemoria scaduti\nProssimo: gio 17/12 09:00 — Pagare l'affitto"_s;
        QTest::newRow("999 due, counted") << 999 << false << QString()
                                          << u"Kelvarin\n999 promemoria scaduti"_s;
        // 1000 is the first count past the cap, so it reads as more than 999 instead of as an
        // exact number.
        QTest::newRow("the count stopped at its cap")
            << 1000 << false << QString() << u"Kelvarin\nPiù di 999 promemoria scaduti"_s;
        QTest::newRow("first line of the note, blank lines skipped")
            << 0 << true << u"\n  Dentista \nportare la tessera"_s
            << u"Kelvarin\nProssimo: gio 17/12 09:00 — Dentista"_s;
        // Without a note the dash goes too, so the line ends at the time.
        QTest::newRow("no note") << 0 << true << QString()
                                 << u"Kelvarin\nProssimo: gio 17/12 09:00"_s;
        // Of 80 characters 59 are kept and the ellipsis is the 60th.
        QTest::newRow("long note cut")
            << 0 << true << QString(80, u'x')
            << u"Kelvarin\nProssimo: gio 17/12 09:00 — "_s + QString(59, u'x') + u'…';
    }
    void saysWhatWaitsAndWhatComes()
    {
        QFETCH(int, due);
        QFETCH(bool, hasNext);
        QFETCH(QString, note);
        QFETCH(QString, expected);
        // Stays empty when hasNext is false, and then the note of the row is not used.
        std::optional<Reminder> next;
        if (hasNext) {
            Reminder r;
            r.data = DateTime::fromQDateTime(QDateTime(QDate(2026, 12, 17), QTime(9, 0)));
            r.note = note;
            next = r;
        }
        QCOMPARE(trayToolTip(due, next), expected);
    }
};

QTEST_GUILESS_MAIN(TestTrayToolTip)
#include "tst_traytooltip.moc"
