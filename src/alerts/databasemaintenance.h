#pragma once

#include <QCoreApplication>

namespace kelvarin {

class AlertCycle;
class ReminderStore;
class UserPrompts;

// "Manutenzione Database" and "Pulisci eventi singoli spuntati": the store's
// compaction and purge with what comes around them (the editor's pending
// row, the message line, the tick after the compaction). No widget: the
// alert window's menu commands call it and answer its questions.
class DatabaseMaintenance
{
    Q_DECLARE_TR_FUNCTIONS(DatabaseMaintenance)

public:
    DatabaseMaintenance(ReminderStore &store, AlertCycle &cycle, UserPrompts &prompts);

    // Compacts the database file; a row being edited is saved first when the
    // user agrees, else nothing happens. A tick follows.
    void compact();
    // Deletes the ticked one-off reminders, closing the editor meanwhile.
    // True when the editor was open and is to be opened again.
    bool purgeTickedOneOffs();

private:
    ReminderStore &m_store;
    AlertCycle &m_cycle;
    UserPrompts &m_prompts;
};

} // namespace kelvarin
