/*
 * Both operations settle the editor's unsaved row with the user before they touch the store, and a
 * refusal ends them with nothing changed. The compaction saves the row and leaves the editor open,
 * then has the cycle refresh what is on screen. The purge closes the editor instead and tells its
 * caller through the return value whether to open it again. Store failures go to a warning prompt,
 * successes to the message line.
 */
#include "alerts/databasemaintenance.h"

#include "alerts/alertcycle.h"
#include "alerts/editorpeer.h"
#include "shell/userprompts.h"
#include "store/reminderstore.h"

namespace kelvarin {

DatabaseMaintenance::DatabaseMaintenance(ReminderStore &store, AlertCycle &cycle,
                                         UserPrompts &prompts)
    : m_store(store), m_cycle(cycle), m_prompts(prompts)
{
}

void DatabaseMaintenance::compact()
{
    EditorPeer *editor = m_cycle.editor();
    if (editor && editor->isEditing()) {
        if (!m_prompts.ask(tr("Sono in corso delle modifiche ai dati. Si desidera chiudere "
                              "temporaneamente la connessione al database salvando il record "
                              "corrente? In caso di risposta negativa, l'azione di compattazione e "
                              "ripristino verrà annullata.")))
            return;
        // A failed save ends the command here, so the store is not compacted while the row is
        // still pending.
        if (!editor->saveCurrent()) {
            m_prompts.warn(tr("Il record corrente non è stato salvato: la compattazione "
                              "del database è stata annullata."));
            return;
        }
    }
    const StoreResult result = m_store.compact();
    if (!result.ok())
        m_prompts.warn(result.message());
    // The editor reads its table again; the alert window is refreshed or raised.
    m_cycle.setEditorRefresh(true);
    // The refresh flag is already set when the tick runs, and both steps follow a failed
    // compaction too.
    m_cycle.tick();
    // Shown after the tick, so a message set during the tick cannot replace it.
    if (result.ok())
        m_cycle.showMessage(tr("Database compattato"));
}

bool DatabaseMaintenance::purgeTickedOneOffs()
{
    EditorPeer *editor = m_cycle.editor();
    if (editor && editor->isEditing()) {
        if (!m_prompts.ask(tr("Sono in corso delle modifiche ai dati. Si desidera chiudere "
                              "temporaneamente la finestra salvando il record corrente? In caso "
                              "di risposta negativa, l'azione di pulizia verrà annullata.")))
            return false;
    }
    bool editorWasOpen = false;
    // The state is noted before the purge, so the caller gets true even when the purge then fails.
    if (editor && editor->isEditorShown()) {
        editor->closeEditor();
        editorWasOpen = true;
    }
    const StoreResult result = m_store.purgeDoneOneOffs();
    if (!result.ok()) {
        m_prompts.warn(result.message());
    } else {
        const int n = m_store.lastRowsAffected();
        m_cycle.showMessage(n == 0   ? tr("Nessun evento singolo spuntato da eliminare")
                            : n == 1 ? tr("Eliminato 1 evento singolo spuntato")
                                     : tr("Eliminati %1 eventi singoli spuntati").arg(n));
    }
    return editorWasOpen;
}

} // namespace kelvarin
