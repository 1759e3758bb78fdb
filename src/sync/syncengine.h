#pragma once

#include "rules/datetime.h"
#include "rules/reminder.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

namespace kelvarin {

struct CalendarCodec;
class DavClient;
class ReminderStore;

struct SyncOptions
{
    bool saturdayIsHoliday = true;
    DateTime now;
    // Deletes more than half of a side only when the user said so.
    bool allowMassDeletion = false;
};

struct SyncResult
{
    bool ok = false;
    QString error; // Italian, when !ok and !needsConfirmation
    bool busy = false; // the database stayed locked by another process
    // Stopped before writing anything: it would delete more than half of a
    // side. question says what, for the user to confirm.
    bool needsConfirmation = false;
    QString question;
    int received = 0; // changes made here: added, changed, deleted
    int sent = 0;     // changes made on the server
    int conflicts = 0;
    QString conflictsFile; // where the versions that lost were kept
    int roundTrips = 0;

    // One line for the user: "Sincronizzato: 3 ricevuti, 1 inviato".
    QString summary() const;
};

// The hash of what travels of a reminder (not its ID, not Visto).
QString contentHash(const Reminder &r);

// Two-way sync of the store's reminders with one calendar collection. The
// status table tells, for every object, what both sides held at the last
// sync, so a change, an addition or a deletion is told on either side.
class SyncEngine
{
public:
    SyncEngine(ReminderStore &store, DavClient &client, QUrl calendar,
               const CalendarCodec &codec);
    SyncResult run(const SyncOptions &options);

    // For tests: called after each write the server confirmed.
    void setAfterServerWrite(std::function<void()> hook) { m_afterServerWrite = std::move(hook); }

private:
    enum class Pass { Done, Again };
    Pass runOnce(const SyncOptions &options, SyncResult &result);

    ReminderStore &m_store;
    DavClient &m_client;
    QUrl m_calendar;
    const CalendarCodec &m_codec;
    std::function<void()> m_afterServerWrite;
};

} // namespace kelvarin
