#include "alerts/alertnotifications.h"

#include "../support/notificationmock.h"
#include "alertfixture.h"
#include "desktop/desktopnotifier.h"
#include "rules/displayformat.h"
#include "rules/putoff.h"

#include <QTest>

using namespace kelvarin;
using namespace kelvarin::test;
using namespace Qt::StringLiterals;

namespace {
const DateTime kNow = DateTime::encode(2026, 12, 17, 9, 0, 30);
const DateTime kDue = DateTime::encode(2026, 12, 17, 9, 0);
} // namespace

class TestAlertNotifications : public QObject
{
    Q_OBJECT

    NotificationMock m_mock;

    // The fixture's cycle with a notifier on the private bus.
    struct Wired
    {
        AlertFixture f{kNow};
        DesktopNotifier notifier;
        AlertNotifications link;
        explicit Wired(const QDBusConnection &bus)
            : notifier(bus), link(f.cycle(), notifier, *f.store, f.clock)
        {
        }
    };

    int count(const QString &method) const { return int(m_mock.calls(method).size()); }

    // The ID the server gave to the last Notify: a second Notify for the same
    // reminder carries it as replaces_id.
    void actOnOnlyNotification(const QString &action)
    {
        // The reply with the notification's ID comes back asynchronously.
        QTest::qWait(150);
        // Our notifier knows one ID only; the others are not ours.
        for (uint candidate = 1; candidate < 200; ++candidate)
            QVERIFY(m_mock.emitSignal(u"ActionInvoked"_s, u"us"_s, {candidate, action}));
    }

    // The ID the server gave to the last notification whose body is `body`:
    // dbusmock numbers new notifications 1, 2, 3 ... and keeps a replaced one's.
    uint serverIdOf(const QString &body) const
    {
        uint next = 1, found = 0;
        for (const MockCall &c : m_mock.calls(u"Notify"_s)) {
            const uint replaces = c.args.value(1).toUInt();
            const uint id = replaces ? replaces : next++;
            if (c.args.value(4).toString() == body)
                found = id;
        }
        return found;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString why;
        if (!m_mock.startBus(&why))
            QSKIP(qPrintable(why));
    }

    // No notification server: the alert, "Spunta" and the option work as before.
    void withoutAServerNothingBreaks()
    {
        Wired w(m_mock.bus());
        const qint64 id = w.f.add(kDue, u"Singolo"_s, false, 0, u"Dentista"_s);
        w.f.cycle().tick();
        QVERIFY(w.f.window->isVisible());
        QCOMPARE(w.f.shownId(), id);
        QTest::qWait(100);
        w.f.window->tickShown();
        QVERIFY(w.f.store->reminder(id)->fatto);
        w.link.setEnabled(false);
        w.f.cycle().tick();
    }

    void startServer() { QVERIFY(m_mock.startServer()); }

    void theAlertPostsOneNotificationPerReminder()
    {
        Wired w(m_mock.bus());
        const qint64 id =
            w.f.add(kDue, u"Singolo"_s, false, 0, u"\nPagare l'affitto\nsecondo rigo"_s);
        const int before = count(u"Notify"_s);
        w.f.cycle().tick();
        QTRY_COMPARE(count(u"Notify"_s), before + 1);
        const QVariantList args = m_mock.calls(u"Notify"_s).last().args;
        QCOMPARE(args.value(1).toUInt(), 0u); // a new one
        QCOMPARE(args.value(2).toString(), u"kelvarin"_s);
        QCOMPARE(args.value(3).toString(), u"Kelvarin"_s);
        QCOMPARE(args.value(4).toString(), formatDateTime(kDue) + u"\nPagare l'affitto"_s);
        const QStringList actions = args.value(5).toStringList();
        for (const QString &label : {u"Spunta"_s, u"Rimanda 10 minuti"_s, u"Apri"_s})
            QVERIFY2(actions.contains(label), qPrintable(actions.join(u',')));
        QCOMPARE(w.link.posted(), QSet<qint64>{id});

        // The next minute replaces it instead of stacking a second one.
        QTest::qWait(150);
        w.f.advanceMinutes(1);
        w.f.cycle().tick();
        QTRY_COMPARE(count(u"Notify"_s), before + 2);
        QVERIFY(m_mock.calls(u"Notify"_s).last().args.value(1).toUInt() != 0u);
    }

    // Each button does in the database what the alert window's would, and the
    // notification goes.
    void theButtonsActOnTheReminder_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("tipo");
        QTest::addColumn<QString>("effect");
        QTest::newRow("Spunta on a one-off") << u"spunta"_s << u"Singolo"_s << u"done"_s;
        QTest::newRow("Spunta on a daily one") << u"spunta"_s << u"Giornaliero"_s << u"moved"_s;
        QTest::newRow("Rimanda 10 minuti") << u"rimanda"_s << u"Singolo"_s << u"put off"_s;
        QTest::newRow("Apri") << u"apri"_s << u"Singolo"_s << u"shown"_s;
    }
    void theButtonsActOnTheReminder()
    {
        QFETCH(QString, action);
        QFETCH(QString, tipo);
        QFETCH(QString, effect);
        Wired w(m_mock.bus());
        const qint64 id = w.f.add(kDue, tipo, false, 0, u"Rata del mutuo"_s);
        w.f.cycle().tick();
        // The window went to the tray: the notification is what the user answers.
        w.f.window->hideAndCloseDueList();
        QVERIFY(!w.f.window->isVisible());
        const int closes = count(u"CloseNotification"_s);
        actOnOnlyNotification(action);

        if (effect == u"shown") {
            QTRY_VERIFY(w.f.window->isVisible());
            QCOMPARE(w.f.shownId(), id);
            QVERIFY(!w.f.store->reminder(id)->fatto);
            QCOMPARE(count(u"CloseNotification"_s), closes);
            return;
        }
        QTRY_COMPARE(count(u"CloseNotification"_s), closes + 1);
        QVERIFY(w.link.posted().isEmpty());
        const Reminder stored = w.f.store->reminder(id).value();
        if (effect == u"done") {
            QVERIFY(stored.fatto);
        } else if (effect == u"moved") {
            QVERIFY(!stored.fatto);
            QCOMPARE(stored.data, DateTime::encode(2026, 12, 18, 9, 0));
        } else {
            QVERIFY(!stored.fatto);
            QCOMPARE(stored.data, kDue);
            QCOMPARE(w.f.store->putOffUntil(id),
                     std::optional(putOffUntil(PutOffChoice::TenMinutes, kNow)));
        }
    }

    void aTickFromTheWindowClosesTheNotification()
    {
        Wired w(m_mock.bus());
        const qint64 id = w.f.add(kDue, u"Singolo"_s, false, 0, u"Palestra"_s);
        w.f.cycle().tick();
        QTest::qWait(150);
        const int closes = count(u"CloseNotification"_s);
        QCOMPARE(w.f.shownId(), id);
        w.f.window->tickShown();
        QTRY_COMPARE(count(u"CloseNotification"_s), closes + 1);
    }

    // Done elsewhere (another program, the command line) while the window
    // sits in the tray: the next tick withdraws it.
    void doneElsewhereIsWithdrawnAtTheNextTick()
    {
        Wired w(m_mock.bus());
        const qint64 id = w.f.add(kDue, u"Singolo"_s, false, 0, u"Bollette"_s);
        w.f.cycle().tick();
        w.f.window->hideAndCloseDueList();
        QTest::qWait(150);
        const int closes = count(u"CloseNotification"_s);
        QVERIFY(w.f.store->markDone(id).ok());
        w.f.advanceMinutes(1);
        w.f.cycle().tick();
        QTRY_COMPARE(count(u"CloseNotification"_s), closes + 1);
        QVERIFY(w.link.posted().isEmpty());
    }

    void theOptionOffWithdrawsAndPostsNothing()
    {
        Wired w(m_mock.bus());
        w.f.add(kDue, u"Singolo"_s, false, 0, u"Farmacia"_s);
        w.f.cycle().tick();
        QTest::qWait(150);
        const int closes = count(u"CloseNotification"_s);
        w.link.setEnabled(false);
        QTRY_COMPARE(count(u"CloseNotification"_s), closes + 1);
        const int notifies = count(u"Notify"_s);
        w.f.advanceMinutes(1);
        w.f.cycle().tick();
        QTest::qWait(150);
        QCOMPARE(count(u"Notify"_s), notifies);
    }

    // After a holiday: the latest ten are posted one each, the rest as one
    // notification whose "Apri" shows the whole list; it goes when the list
    // is short again.
    void aLongListPostsTheLatestAndOneForTheRest()
    {
        Wired w(m_mock.bus());
        QList<qint64> ids; // oldest first
        for (int i = 0; i < AlertNotifications::MostPosted + 3; ++i)
            ids << w.f.add(DateTime(kDue.serial() - 0.5 - i * 0.01), u"Singolo"_s, false, 0,
                           u"Scaduto %1"_s.arg(i));
        std::reverse(ids.begin(), ids.end());
        const int before = count(u"Notify"_s);
        w.f.cycle().tick();
        QTRY_COMPARE(count(u"Notify"_s), before + AlertNotifications::MostPosted + 1);
        const QSet<qint64> latest(ids.cend() - AlertNotifications::MostPosted, ids.cend());
        QCOMPARE(w.link.posted(), latest);
        QCOMPARE(w.link.postedMore(), 3);
        const QVariantList more = m_mock.calls(u"Notify"_s).last().args;
        QCOMPARE(more.value(4).toString(), u"Altri 3 promemoria scaduti"_s);
        QCOMPARE(more.value(5).toStringList(),
                 QStringList({u"default"_s, u"Apri"_s, u"apri"_s, u"Apri"_s}));

        // "Apri" on it: the window with the list from its first row.
        w.f.window->hideAndCloseDueList();
        QTest::qWait(150);
        QVERIFY(m_mock.emitSignal(u"ActionInvoked"_s, u"us"_s,
                                  {serverIdOf(u"Altri 3 promemoria scaduti"_s), u"apri"_s}));
        QTRY_VERIFY(w.f.window->isVisible());
        QCOMPARE(w.f.cycle().dueList().count(), AlertNotifications::MostPosted + 3);
        QCOMPARE(w.f.shownId(), ids.last());

        // Four done elsewhere: nine left, each posted, and the tenth goes.
        for (int i = 0; i < 4; ++i)
            QVERIFY(w.f.store->markDone(ids.at(i)).ok());
        const int closes = count(u"CloseNotification"_s);
        w.f.advanceMinutes(1);
        w.f.cycle().tick();
        QTRY_COMPARE(count(u"CloseNotification"_s), closes + 2);
        QCOMPARE(w.link.posted(), QSet<qint64>(ids.cbegin() + 4, ids.cend()));
        QCOMPARE(w.link.postedMore(), 0);
    }

    void cleanupTestCase() { m_mock.stop(); }
};

QTEST_MAIN(TestAlertNotifications)
#include "tst_alertnotifications.moc"
