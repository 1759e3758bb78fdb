/*
 * Gives a sync test its computers, its calendar and a one-call sync between them. A test makes one
 * calendar on a started server with makeCalendar(), builds a Side per computer and passes each in
 * turn to syncSide(), so two sides meet only through the server. Reminder dates and the sync's
 * clock are fixed, which keeps results independent of the day of the run.
 */
#pragma once

#include "davserver.h"
#include "store/reminderstore.h"
#include "sync/caldavclient.h"
#include "sync/calendarcodec.h"
#include "sync/syncengine.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace kelvarin::test {

inline QString templatePath()
{
    return QStringLiteral(KELVARIN_BIN_DIR "/Zol.mdb");
}

// One computer: a data folder with its database.
struct Side
{
    // Declared before the store, so the store is destroyed first and the folder is removed after
    // it.
    QTemporaryDir dir;
    std::unique_ptr<ReminderStore> store;

    Side()
    {
        store = std::make_unique<ReminderStore>(dir.path());
        if (!store->createDatabase(templatePath()) || !store->open())
            qFatal("no database in %s", qPrintable(dir.path()));
    }

    // Gives the new row's id, or 0 when the insert fails.
    qint64 add(const QString &note, DateTime data, const QString &tipo = u"Singolo"_qs,
               int ggant = 0)
    {
        Reminder r;
        r.note = note;
        r.data = data;
        r.tipo = tipo;
        r.ggant = ggant;
        return store->insertReminder(r).value_or(0);
    }

    QList<Reminder> rows() { return store->allReminders().rows(); }

    // The one row with this note; a default Reminder (id 0) when there is
    // none, and a failure when there are several.
    Reminder byNote(const QString &note)
    {
        Reminder found;
        int count = 0;
        for (const Reminder &r : rows())
            if (r.note == note) {
                found = r;
                ++count;
            }
        if (count > 1)
            qWarning("%d rows with note %s", count, qPrintable(note));
        // Several matches give the default Reminder too, so none is picked by chance.
        return count == 1 ? found : Reminder{};
    }

    QStringList notes()
    {
        QStringList out;
        for (const Reminder &r : rows())
            out << r.note;
        // Sorted, so that two sides compare equal whatever order their rows come in.
        out.sort();
        return out;
    }
};

inline DateTime day(int d, int hour = 9)
{
    // In January 2027, after the sync's clock: day(12, 15) is 12 January, 15:00.
    return DateTime::encode(2027, 1, d, hour, 0);
}

inline SyncResult syncSide(Side &side, const DavServer &server, const QUrl &calendar,
                           bool allowMassDeletion = false, int multigetBatch = 0)
{
    CalDavClient client(server.url(), QString::fromLatin1(kUser), QString::fromLatin1(kPassword));
    // 0 leaves the client's own batch size in place.
    if (multigetBatch > 0)
        client.setMultigetBatch(multigetBatch);
    SyncEngine engine(*side.store, client, calendar, linkedCalendarCodec());
    SyncOptions o;
    o.now = DateTime::encode(2026, 12, 15, 10, 0);
    o.allowMassDeletion = allowMassDeletion;
    return engine.run(o);
}

inline QUrl makeCalendar(const DavServer &server)
{
    CalDavClient client(server.url(), QString::fromLatin1(kUser), QString::fromLatin1(kPassword));
    const auto c = client.makeCalendar(u"Kelvarin"_qs);
    if (!c)
        qWarning("MKCALENDAR: %s", qPrintable(client.lastError()));
    // The empty URL is not valid, so callers can test isValid().
    return c ? c->url : QUrl();
}

} // namespace kelvarin::test
