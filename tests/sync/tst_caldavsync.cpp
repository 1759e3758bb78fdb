// Two data folders syncing through one real CalDAV server started here.
#include "syncfixture.h"

#include <QDirIterator>
#include <QProcess>

using namespace kelvarin;
using namespace kelvarin::test;

// Lets Kind be stored in a QVariant, as addColumn() and QFETCH need. The macro has to stand
// outside any namespace, with the full type name, and before the first use as a column.
Q_DECLARE_METATYPE(kelvarin::test::DavServer::Kind)

class TestCalDavSync : public QObject
{
    Q_OBJECT

private:
    // Fills the rows for the tests that run once per server. It is a plain private method and not
    // a slot, since QTest would run a private slot as a test of its own.
    void servers()
    {
        QTest::addColumn<DavServer::Kind>("kind");
        QTest::newRow("radicale") << DavServer::Radicale;
        QTest::newRow("xandikos") << DavServer::Xandikos;
    }

    // A server with an empty calendar made by MKCALENDAR.
    bool up(DavServer &server, QUrl &calendar)
    {
        if (!server.start()) {
            qWarning("server did not start: %s", server.log().constData());
            return false;
        }
        calendar = makeCalendar(server);
        // makeCalendar() gives an empty URL on failure, which counts as not valid here, so the
        // caller's QVERIFY stops the test.
        return calendar.isValid();
    }

private Q_SLOTS:
    void discoveryFindsTheMadeCalendar_data() { servers(); }
    void discoveryFindsTheMadeCalendar()
    {
        QFETCH(DavServer::Kind, kind);
        DavServer server(kind);
        QUrl calendar;
        QVERIFY(up(server, calendar));
        CalDavClient client(server.url(), QString::fromLatin1(kUser),
                            QString::fromLatin1(kPassword));
        const auto found = client.discover();
        QVERIFY2(found, qPrintable(client.lastError()));
        bool seen = false;
        // Only paths are compared, so a host written differently in the discovered address does
        // not matter. Other calendars on the server are passed over.
        for (const DavCalendar &c : *found)
            if (c.url.path() == calendar.path()) {
                QCOMPARE(c.displayName, u"Kelvarin"_qs);
                seen = true;
            }
        QVERIFY(seen);
    }

    // Add, tick (one-off and recurring), edit and delete, each reaching the
    // other side at its next sync.
    void changesTravelBetweenTwoFolders_data() { servers(); }
    // Each block changes something on one or both sides, then syncs in an order that lets the
    // change go up from one and come down to the other. The counts tell which way the reminders
    // moved, and later blocks build on the state left by earlier ones.
    void changesTravelBetweenTwoFolders()
    {
        QFETCH(DavServer::Kind, kind);
        DavServer server(kind);
        QUrl calendar;
        QVERIFY(up(server, calendar));
        Side a, b;
        // The lead of 2 in ggant is not the default, so finding it on B below proves that it
        // travelled through the server.
        a.add(u"Pagare l'affitto"_qs, day(5), u"Mensile"_qs, 2);
        a.add(u"Dentista"_qs, day(12, 15));
        a.add(u"Riunione"_qs, day(14, 11), u"Settimanale"_qs);
        b.add(u"Scritto su B"_qs, day(20));

        SyncResult r = syncSide(a, server, calendar);
        QVERIFY2(r.ok, qPrintable(r.summary()));
        QCOMPARE(r.sent, 3);
        r = syncSide(b, server, calendar);
        QVERIFY2(r.ok, qPrintable(r.summary()));
        QCOMPARE(r.received, 3);
        // B's own reminder goes up in the same run that brings A's three down; A then receives
        // just that one.
        QCOMPARE(r.sent, 1);
        r = syncSide(a, server, calendar);
        QVERIFY2(r.ok, qPrintable(r.summary()));
        QCOMPARE(r.received, 1);
        QCOMPARE(a.notes(), b.notes());
        const Reminder rentOnB = b.byNote(u"Pagare l'affitto"_qs);
        QCOMPARE(rentOnB.data, day(5));
        QCOMPARE(rentOnB.tipo, u"Mensile"_qs);
        QCOMPARE(rentOnB.ggant, 2);

        // Ticks on B: the one-off is done on A, the recurring one moved.
        QVERIFY(b.store->markDone(b.byNote(u"Dentista"_qs).id));
        QVERIFY(b.store->moveToDate(b.byNote(u"Riunione"_qs).id, day(21, 11)));
        // A saw its reminders; Visto stays A's own.
        QVERIFY(a.store->markDueSeen(DateTime::encode(2027, 2, 1, 0, 0)));
        // B goes first so that its two ticks are on the server when A syncs; hence A receives 2.
        QVERIFY(syncSide(b, server, calendar).ok);
        r = syncSide(a, server, calendar);
        QVERIFY2(r.ok, qPrintable(r.summary()));
        QCOMPARE(r.received, 2);
        QVERIFY(a.byNote(u"Dentista"_qs).fatto);
        QCOMPARE(a.byNote(u"Riunione"_qs).data, day(21, 11));
        QVERIFY(!a.byNote(u"Riunione"_qs).visto); // moved: to be seen again
        // The rent falls before 1 February, so A marked it seen, and B did not touch it. Receiving
        // the other two must leave that mark alone.
        QVERIFY(a.byNote(u"Pagare l'affitto"_qs).visto);

        // Edit on A, delete on B.
        Reminder rent = a.byNote(u"Pagare l'affitto"_qs);
        rent.note = u"Pagare l'affitto e le spese"_qs;
        rent.data = day(6, 8);
        QVERIFY(a.store->updateReminder(rent));
        QVERIFY(b.store->deleteReminder(b.byNote(u"Scritto su B"_qs).id));
        // Three syncs are needed: A sends its edit, B takes it and sends its deletion, and A takes
        // the deletion in its second run.
        QVERIFY(syncSide(a, server, calendar).ok);
        QVERIFY(syncSide(b, server, calendar).ok);
        r = syncSide(a, server, calendar);
        QVERIFY2(r.ok, qPrintable(r.summary()));
        QCOMPARE(b.byNote(u"Pagare l'affitto e le spese"_qs).data, day(6, 8));
        // Id 0 is what byNote() gives when no row has the note: the reminder is gone from A.
        QCOMPARE(a.byNote(u"Scritto su B"_qs).id, 0);
        QCOMPARE(a.notes(), b.notes());
        // Three of A's own plus one from B, less the one deleted.
        QCOMPARE(a.rows().size(), 3);

        // Nothing changed: one request, nothing moves.
        r = syncSide(a, server, calendar);
        QVERIFY(r.ok);
        QCOMPARE(r.received + r.sent, 0);
        QCOMPARE(r.roundTrips, 1);
    }

    // Edited on both sides: the same edit is no conflict; different edits
    // keep the server's and put this side's in the conflicts file.
    void bothSidesEdited_data()
    {
        QTest::addColumn<DavServer::Kind>("kind");
        QTest::addColumn<QString>("noteOnA");
        QTest::addColumn<QString>("noteOnB");
        QTest::addColumn<int>("conflicts");
        QTest::newRow("radicale, same edit") << DavServer::Radicale << u"Dentista alle 16"_qs
                                             << u"Dentista alle 16"_qs << 0;
        QTest::newRow("radicale, different edits") << DavServer::Radicale << u"Dentista alle 16"_qs
                                                   << u"Dentista spostato"_qs << 1;
        QTest::newRow("xandikos, same edit") << DavServer::Xandikos << u"Dentista alle 16"_qs
                                             << u"Dentista alle 16"_qs << 0;
        QTest::newRow("xandikos, different edits") << DavServer::Xandikos << u"Dentista alle 16"_qs
                                                   << u"Dentista spostato"_qs << 1;
    }
    // Both sides start from the same synced reminder and edit it before either syncs again. A
    // syncs first, so its version is the server's, and B is the side that has to settle the
    // difference.
    void bothSidesEdited()
    {
        QFETCH(DavServer::Kind, kind);
        QFETCH(QString, noteOnA);
        QFETCH(QString, noteOnB);
        QFETCH(int, conflicts);
        DavServer server(kind);
        QUrl calendar;
        QVERIFY(up(server, calendar));
        Side a, b;
        a.add(u"Dentista"_qs, day(12, 15));
        QVERIFY(syncSide(a, server, calendar).ok);
        QVERIFY(syncSide(b, server, calendar).ok);

        Reminder onA = a.byNote(u"Dentista"_qs);
        onA.note = noteOnA;
        QVERIFY(a.store->updateReminder(onA));
        Reminder onB = b.byNote(u"Dentista"_qs);
        onB.note = noteOnB;
        QVERIFY(b.store->updateReminder(onB));

        QVERIFY(syncSide(a, server, calendar).ok);
        const SyncResult r = syncSide(b, server, calendar);
        QVERIFY2(r.ok, qPrintable(r.summary()));
        QCOMPARE(r.conflicts, conflicts);
        // A's note wins on both sides. In the "same edit" rows this equals B's note, so there it
        // only shows that nothing was doubled.
        QCOMPARE(b.notes(), QStringList{noteOnA});
        QCOMPARE(a.notes(), QStringList{noteOnA});
        QDirIterator files(b.dir.path(), {u"Conflitti*.ics"_qs});
        if (conflicts == 0) {
            QVERIFY(!files.hasNext());
        } else {
            QVERIFY(files.hasNext());
            QFile kept(files.next());
            QVERIFY(kept.open(QIODevice::ReadOnly));
            // B's text lost on the server and in B's database, so this file must hold it.
            QVERIFY(kept.readAll().contains(noteOnB.toUtf8()));
            QVERIFY(r.summary().contains(u"conflitto"_qs));
        }
    }

    // A side that would lose more than half its reminders is asked first;
    // nothing moves until it says yes.
    void massDeletionAsksFirst_data() { servers(); }
    void massDeletionAsksFirst()
    {
        QFETCH(DavServer::Kind, kind);
        DavServer server(kind);
        QUrl calendar;
        QVERIFY(up(server, calendar));
        Side a, b;
        // Four reminders, of which A deletes three below: 3 of 4 is more than half, enough to
        // bring up the question.
        for (int i = 1; i <= 4; ++i)
            a.add(u"Promemoria %1"_qs.arg(i), day(i));
        QVERIFY(syncSide(a, server, calendar).ok);
        QVERIFY(syncSide(b, server, calendar).ok);
        for (int i = 1; i <= 3; ++i)
            QVERIFY(a.store->deleteReminder(a.byNote(u"Promemoria %1"_qs.arg(i)).id));

        SyncResult r = syncSide(a, server, calendar);
        QVERIFY(!r.ok);
        QVERIFY(r.needsConfirmation);
        QVERIFY(r.question.contains(u"3 promemoria su 4"_qs));
        // B's sync is the probe that nothing moved: had A's deletions reached the server, B would
        // be asked too, as it is further down, and would not be ok.
        QVERIFY(syncSide(b, server, calendar).ok);
        QCOMPARE(b.rows().size(), 4);

        // The same sync with the yes given. Deletions count as sent, hence 3.
        r = syncSide(a, server, calendar, true);
        QVERIFY2(r.ok, qPrintable(r.summary()));
        QCOMPARE(r.sent, 3);
        // B in turn would lose three of its four: asked as well.
        r = syncSide(b, server, calendar);
        QVERIFY(r.needsConfirmation);
        QCOMPARE(b.rows().size(), 4);
        QVERIFY(syncSide(b, server, calendar, true).ok);
        QCOMPARE(b.notes(), QStringList{u"Promemoria 4"_qs});
    }

    // B writes between two of A's writes: A's second write meets a 412,
    // A reads the calendar again and decides again, losing nothing.
    void changedMeanwhileIsDecidedAgain()
    {
        // The run is forced into a fixed order. A writes its first object; the hook then lets B
        // sync, which finds that object changed and sends its own edit of the other one. A's
        // second write therefore meets an object newer than the one it read.
        DavServer server(DavServer::Radicale);
        QUrl calendar;
        QVERIFY(up(server, calendar));
        Side a, b;
        a.add(u"X"_qs, day(3));
        a.add(u"Y"_qs, day(4));
        QVERIFY(syncSide(a, server, calendar).ok);
        QVERIFY(syncSide(b, server, calendar).ok);
        // Both sides edit both reminders, so that whichever object A writes first, each side has
        // one edit to win and one to lose.
        for (Side *side : {&a, &b})
            for (const QString &note : {u"X"_qs, u"Y"_qs}) {
                Reminder r = side->byNote(note);
                r.note = note + (side == &a ? u" da A"_qs : u" da B"_qs);
                QVERIFY(side->store->updateReminder(r));
            }

        CalDavClient client(server.url(), QString::fromLatin1(kUser),
                            QString::fromLatin1(kPassword));
        // One write at a time, so that B's sync falls between A's two.
        client.setParallelWrites(1);
        // Built by hand and not through syncSide(), because the test needs the engine for its hook
        // and the client for its write limit.
        SyncEngine engine(*a.store, client, calendar, linkedCalendarCodec());
        bool bSynced = false;
        SyncResult onB;
        engine.setAfterServerWrite([&] {
            // The flag is set before B's sync starts, so B syncs after A's first write only. B has
            // its own client and engine, so its writes do not call this hook.
            if (!std::exchange(bSynced, true))
                onB = syncSide(b, server, calendar);
        });
        SyncOptions o;
        o.now = DateTime::encode(2026, 12, 15, 10, 0);
        const SyncResult onA = engine.run(o);
        QVERIFY2(onA.ok, qPrintable(onA.summary()));
        QVERIFY2(onB.ok, qPrintable(onB.summary()));
        // Each side lost one of its two edits to the server's, and kept it
        // in its conflicts file.
        QCOMPARE(onA.conflicts, 1);
        QCOMPARE(onB.conflicts, 1);
        // Brings B up to whatever A left on the server after deciding again, before the two are
        // compared.
        QVERIFY(syncSide(b, server, calendar).ok);
        QCOMPARE(a.notes(), b.notes());
        const QStringList notes = a.notes();
        // One surviving edit from each side: had either side overwritten the other, one of the two
        // endings would be missing.
        QVERIFY2(notes.join(u' ').contains(u"da A"_qs) && notes.join(u' ').contains(u"da B"_qs),
                 qPrintable(notes.join(u", "_qs)));
    }

    // Reading most of the calendar takes one query; a few changes among
    // many take multigets of a batch each (here 5 a batch, 30 objects).
    void manyObjectsAreReadInOneQuery_data()
    {
        QTest::addColumn<DavServer::Kind>("kind");
        QTest::addColumn<int>("edited");
        QTest::addColumn<int>("requests");
        for (const auto &[name, kind] : {std::pair{"radicale", DavServer::Radicale},
                                         std::pair{"xandikos", DavServer::Xandikos}}) {
            // -1 marks the row where B has never synced. Its 2 requests are the listing and one
            // query for the 30 objects.
            QTest::addRow("%s, first sync", name) << kind << -1 << 2;
            QTest::addRow("%s, 2 edited", name) << kind << 2 << 2;
            // 7 changes at 5 a batch make multigets of 5 and 2, and with the listing 3 requests.
            // The row with 2 changes fits in one batch and needs 2.
            QTest::addRow("%s, 7 edited", name) << kind << 7 << 3;
        }
    }
    void manyObjectsAreReadInOneQuery()
    {
        QFETCH(DavServer::Kind, kind);
        QFETCH(int, edited);
        QFETCH(int, requests);
        DavServer server(kind);
        QUrl calendar;
        QVERIFY(up(server, calendar));
        Side a, b;
        // The remainder keeps days within 1 to 28 and hours within 8 to 17: i = 29 gives 2 January
        // at 17:00.
        for (int i = 0; i < 30; ++i)
            a.add(u"Promemoria %1"_qs.arg(i), day(1 + i % 28, 8 + i % 10));
        QVERIFY(syncSide(a, server, calendar).ok);
        if (edited >= 0) {
            // B first takes the 30 objects, so that the measured sync has only the edits to fetch.
            // The first-sync row skips this.
            QVERIFY(syncSide(b, server, calendar).ok);
            for (int i = 0; i < edited; ++i) {
                Reminder r = a.byNote(u"Promemoria %1"_qs.arg(i));
                r.note += u" (cambiato)"_qs;
                QVERIFY(a.store->updateReminder(r));
            }
            QVERIFY(syncSide(a, server, calendar).ok);
        }
        // The batch of 5 is set for this measured sync alone; the earlier ones use the client's
        // own size.
        const SyncResult r = syncSide(b, server, calendar, false, 5);
        QVERIFY2(r.ok, qPrintable(r.summary()));
        QCOMPARE(r.received, edited < 0 ? 30 : edited);
        QCOMPARE(r.roundTrips, requests);
        QCOMPARE(b.notes(), a.notes());
    }

    // Another client's event reaches Kelvarin; Kelvarin's reminders read
    // right in that client, a ticked one-off as cancelled.
    void anotherClientSeesTheSameCalendar_data() { servers(); }
    void anotherClientSeesTheSameCalendar()
    {
        QFETCH(DavServer::Kind, kind);
        DavServer server(kind);
        QUrl calendar;
        QVERIFY(up(server, calendar));
        // Runs the Python client with one command against the same calendar and returns its
        // trimmed output. A failure only prints a warning; it shows up in the checks on what was
        // received or listed.
        auto peer = [&](const QString &command) {
            QProcess p;
            p.start(u"/usr/bin/python3"_qs,
                    {QStringLiteral(KELVARIN_SYNC_DATA "/caldav_peer.py"), command,
                     server.url().toString(), QString::fromLatin1(kUser),
                     QString::fromLatin1(kPassword), calendar.toString()});
            p.waitForFinished(60000);
            if (p.exitCode() != 0)
                qWarning("caldav_peer.py: %s", p.readAllStandardError().constData());
            return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        };
        // Added before A's first sync, so that A receives the event in the same run that sends its
        // own two.
        peer(u"add"_qs);
        Side a;
        a.add(u"Dentista"_qs, day(12, 15), u"Settimanale"_qs);
        const qint64 paid = a.add(u"Bolletta pagata"_qs, day(8, 9));
        // Ticked before it was ever sent, so the object reaches the server already done and is
        // listed as CANCELLED below.
        QVERIFY(a.store->markDone(paid));
        const SyncResult r = syncSide(a, server, calendar);
        QVERIFY2(r.ok, qPrintable(r.summary()));
        QCOMPARE(r.received, 1);
        const Reminder fromPeer = a.byNote(u"Dal telefono"_qs);
        QCOMPARE(fromPeer.data, day(20, 10));
        QCOMPARE(fromPeer.tipo, u"Singolo"_qs);

        // Each line is note, start, status and recurrence rule, with an empty field where there is
        // none. Starts carry +01:00, the winter offset, so day(12, 15) reads as 15:00+01:00, and
        // "Settimanale" comes out as FREQ=WEEKLY.
        QCOMPARE(peer(u"list"_qs).split(u'\n'),
                 QStringList({u"Bolletta pagata|2027-01-08T09:00:00+01:00|CANCELLED|"_qs,
                              u"Dal telefono|2027-01-20T10:00:00+01:00||"_qs,
                              u"Dentista|2027-01-12T15:00:00+01:00||FREQ=WEEKLY"_qs}));
    }
};

// An application object without a GUI is enough: the sync needs Qt's networking and processes, not
// a display.
QTEST_GUILESS_MAIN(TestCalDavSync)
#include "tst_caldavsync.moc"
