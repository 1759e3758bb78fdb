/*
 * Runs the reminder editor as a small state machine over one row at a time. m_current is the row
 * as last read from the store, m_record the fields as the user has them; the setters change only
 * m_record, and loadCurrent() overwrites it from m_current. A command passes beforeAction(), deals
 * with a pending change, then moves with readRow() and moveTo(). Saving goes through write(),
 * which checks the fields, stores them and reads the row back. idle() carries out what the alert
 * cycle has asked of the editor.
 */
#include "editor/editorlogic.h"

#include "alerts/alertcycle.h"
#include "editor/editorlistmodel.h"
#include "rules/beforepost.h"
#include "rules/clock.h"
#include "rules/displayformat.h"
#include "rules/recurrencekind.h"
#include "rules/workingdayrule.h"
#include "shell/userprompts.h"
#include "store/reminderstore.h"

#include <QDebug>
#include <QScopeGuard>
#include <array>

namespace kelvarin {

EditorLogic::EditorLogic(ReminderStore &store, const Clock &clock) : m_store(store), m_clock(clock)
{
}

void EditorLogic::setAlertCycle(AlertCycle *cycle)
{
    m_cycle = cycle;
}

QString EditorLogic::invalidDateMessage()
{
    return tr("Data non valida: usare gg/mm/aaaa hh:mm:ss");
}

QString EditorLogic::missingDateMessage()
{
    return tr("Manca la data: inserirla nella forma gg/mm/aaaa hh:mm:ss");
}

QString EditorLogic::invalidGgantMessage()
{
    return tr("N° giorni di preavviso: inserire un numero intero da 0 a 255");
}

void EditorLogic::warn(const QString &text) const
{
    if (m_prompts)
        m_prompts->warn(text);
    else
        qWarning().noquote() << text;
}

bool EditorLogic::ask(const QString &question) const
{
    return m_prompts && m_prompts->ask(question);
}

void EditorLogic::runCycle()
{
    if (m_runCycle)
        m_runCycle();
    else if (m_cycle)
        m_cycle->tick();
}

bool EditorLogic::open()
{
    if (isOpen())
        return true;
    std::optional<Reminder> first;
    // An empty table is no failure: first stays empty, moveTo() succeeds and the editor opens
    // without a record. moveTo() can fail after it has set m_current, which is why that is reset
    // here.
    if (!readRow({}, true, &first) || !moveTo(first)) {
        m_current.reset();
        warn(tr("Non posso leggere i promemoria: ") + m_readError.message());
        return false;
    }
    m_state = State::Browse;
    m_modified = false;
    loadCurrent();
    return true;
}

int EditorLogic::recordCount() const
{
    return isOpen() ? std::max(m_store.reminderCount(), 0) : 0;
}

// A true result with *row empty means that no row lies that way, which callers must tell apart
// from a failed read. The store's error is copied because the message is composed later, by the
// callers.
bool EditorLogic::readRow(std::optional<EditorPlace> from, bool forward,
                          std::optional<Reminder> *row)
{
    const std::optional<QList<Reminder>> rows = m_store.editorRows(from, forward, 1);
    if (!rows) {
        m_readError = m_store.lastError();
        return false;
    }
    *row = rows->isEmpty() ? std::nullopt : std::optional(rows->first());
    return true;
}

// Looks one row each way from the new place to set the navigator's flags. When only those looks
// fail, the record has still moved, so false does not mean that the old one is shown.
bool EditorLogic::moveTo(std::optional<Reminder> row)
{
    m_current = std::move(row);
    m_hasBefore = m_hasAfter = false;
    if (m_current) {
        const EditorPlace at{m_current->data, m_current->id};
        std::optional<Reminder> before, after;
        if (!readRow(at, false, &before) || !readRow(at, true, &after)) {
            // Unknown: the navigator stays usable.
            m_hasBefore = m_hasAfter = true;
            loadCurrent();
            return false;
        }
        m_hasBefore = before.has_value();
        m_hasAfter = after.has_value();
    }
    loadCurrent();
    return true;
}

bool EditorLogic::moveToId(qint64 id)
{
    std::optional<Reminder> row = m_store.reminder(id);
    if (!row) {
        // No row can mean a failed read or a reminder that is gone; the store's last error
        // decides. A gone one falls back to the first row.
        if (const StoreResult read = m_store.lastError(); !read.ok()) {
            m_readError = read;
            return false;
        }
        if (!readRow({}, true, &row))
            return false;
    }
    return moveTo(row);
}

bool EditorLogic::close()
{
    if (!isOpen())
        return true;
    if (isEditing()) {
        if (!settleRecord())
            return false;
        if (!saveOrDrop()) {
            runCycle();
            return false;
        }
    }
    runCycle();
    m_state = State::Closed;
    m_current.reset();
    m_hasBefore = m_hasAfter = false;
    m_record = EditorRecord();
    m_modified = false;
    return true;
}

std::optional<qint64> EditorLogic::currentId() const
{
    if (m_state == State::Insert)
        return std::nullopt;
    return m_record.id;
}

// Discards whatever was typed, so a pending change must have been saved or given up before.
// Without a current row the fields end blank.
void EditorLogic::loadCurrent()
{
    m_record = EditorRecord();
    if (!m_current)
        return;
    const Reminder &r = *m_current;
    m_record.id = r.id;
    m_record.dateText = formatDateTime(r.data);
    m_record.note = r.note;
    m_record.tipo = r.tipo;
    m_record.ggantText = QString::number(r.ggant);
    m_record.visto = r.visto;
    m_record.fatto = r.fatto;
    m_record.ggIniziale = r.ggIniziale;
}

void EditorLogic::beginEdit()
{
    if (m_state != State::Browse)
        return;
    if (!m_current) {
        // An empty table has no record to edit: a write starts a new one.
        m_state = State::Insert;
        m_record = EditorRecord();
        m_record.dateText = formatDateTime(m_clock.now());
        m_record.tipo = QStringLiteral("Singolo");
        m_record.ggantText = QStringLiteral("0");
        return;
    }
    m_state = State::Edit;
}

// Neither starts editing nor marks the record modified, so settleRecord() can rewrite the date of
// an untouched new record and saveOrDrop() still drops it.
void EditorLogic::setDateTextInternal(const QString &text)
{
    if (text == m_record.dateText)
        return;
    m_record.dateText = text;
    // A new date makes an existing reminder unseen for the alert cycle.
    if (m_state == State::Edit)
        m_record.visto = false;
}

void EditorLogic::setDateText(const QString &text)
{
    if (!isOpen() || text == m_record.dateText)
        return;
    // This comes before the new value is stored: on an empty table beginEdit() replaces the whole
    // record with defaults, which would wipe it out.
    beginEdit();
    setDateTextInternal(text);
    m_modified = true;
}

void EditorLogic::setNote(const QString &text)
{
    if (!isOpen() || text == m_record.note)
        return;
    beginEdit();
    m_record.note = text;
    m_modified = true;
}

void EditorLogic::setTipo(const QString &text)
{
    if (!isOpen() || text == m_record.tipo)
        return;
    beginEdit();
    m_record.tipo = text;
    m_modified = true;
}

bool EditorLogic::setGgantText(const QString &text)
{
    if (!isOpen() || !noticeDaysFromText(text))
        return false;
    if (text == m_record.ggantText)
        return true;
    beginEdit();
    m_record.ggantText = text;
    m_modified = true;
    return true;
}

QString EditorLogic::stopRepetitionsQuestion()
{
    return tr("Il promemoria è ricorrente: spuntarlo ferma tutte le ripetizioni. Continuare?");
}

bool EditorLogic::setFatto(bool on)
{
    if (!isOpen() || on == m_record.fatto)
        return true;
    // The question comes before beginEdit(), so a No leaves the editor's state as it was.
    // Unticking, a one-off kind and a kind LookupKind() does not know are not asked about.
    const RecurrenceKind *kind = LookupKind(m_record.tipo);
    if (on && kind && !kind->isOneOff() && !ask(stopRepetitionsQuestion()))
        return false;
    beginEdit();
    m_record.fatto = on;
    m_modified = true;
    return true;
}

std::optional<DateTime> EditorLogic::recordDate() const
{
    return parseDateTime(m_record.dateText);
}

std::optional<DateTime> EditorLogic::checkedDate() const
{
    const std::optional<DateTime> date = recordDate();
    if (!date)
        warn(m_record.dateText.trimmed().isEmpty() ? missingDateMessage() : invalidDateMessage());
    return date;
}

std::optional<Reminder> EditorLogic::recordAsReminder() const
{
    const std::optional<DateTime> date = checkedDate();
    if (!date)
        return std::nullopt;
    const std::optional<int> ggant = noticeDaysFromText(m_record.ggantText);
    if (!ggant) {
        warn(invalidGgantMessage());
        return std::nullopt;
    }
    Reminder r;
    r.id = m_record.id.value_or(0);
    r.data = *date;
    r.note = m_record.note;
    r.tipo = m_record.tipo;
    r.visto = m_record.visto;
    r.fatto = m_record.fatto;
    r.ggant = *ggant;
    applyBeforePost(r);
    return r;
}

// The date cut to the whole minute and the initial day, written back through
// the date field.
bool EditorLogic::settleRecord()
{
    const std::optional<DateTime> date = checkedDate();
    if (!date)
        return false;
    // A scratch reminder with just the date and kind goes through the save rules, so the initial
    // day follows from these two and no other field is touched.
    Reminder r;
    r.data = *date;
    r.tipo = m_record.tipo;
    applyBeforePost(r);
    m_record.ggIniziale = r.ggIniziale;
    setDateTextInternal(formatDateTime(r.data));
    return true;
}

bool EditorLogic::beforeAction(NavCommand cmd)
{
    // Cancel and Delete drop the pending change, so an unreadable date must
    // not keep the user from them.
    if (isEditing() && cmd != NavCommand::Cancel && cmd != NavCommand::Delete) {
        if (!settleRecord())
            return false;
    }
    if (cmd == NavCommand::Delete && !ask(tr("Sei sicuro di voler eliminare questo record?")))
        return false;
    return true;
}

// A working-day kind saved on a day its rule does not give would be alerted
// on that day: the rule's day is offered. No keeps the record in editing.
bool EditorLogic::settleWorkingDay(DateTime *date)
{
    const RecurrenceKind *kind = LookupKind(m_record.tipo);
    if (!kind)
        return true;
    const bool saturday = m_saturdayIsHoliday ? m_saturdayIsHoliday()
                          : m_cycle           ? m_cycle->saturdayIsHoliday()
                                              : true;
    const std::optional<QDate> day = workingDayOnRule(*kind, date->date(), saturday);
    if (!day)
        return true;
    // On Yes the day moves both in the reminder about to be stored and in the date field. On No
    // write() stops, still editing.
    if (!ask(offRuleQuestion(*kind, date->date(), *day)))
        return false;
    *date = date->replaceDate(day->year(), day->month(), day->day());
    setDateTextInternal(formatDateTime(*date));
    return true;
}

bool EditorLogic::write()
{
    std::optional<Reminder> r = recordAsReminder();
    if (!r)
        return false;
    if (m_record.tipo.isEmpty()) {
        warn(tr("Manca il tipo del promemoria."));
        return false;
    }
    if (!settleWorkingDay(&r->data))
        return false;
    applyBeforePost(*r); // the day may have moved
    qint64 id = 0;
    if (m_state == State::Insert) {
        const std::optional<qint64> added = m_store.insertReminder(*r);
        if (!added) {
            warn(tr("Il promemoria non è stato salvato: ") + m_store.lastError().message());
            return false;
        }
        id = *added;
    } else {
        id = r->id;
        const StoreResult updated = m_store.updateReminder(*r);
        if (!updated.ok()) {
            warn(tr("Il promemoria non è stato salvato: ") + updated.message());
            return false;
        }
    }
    // The reminder is stored by now, so editing ends before the reread, and a failed reread only
    // warns. Were the state still Insert, the next save would add the reminder again.
    m_state = State::Browse;
    m_modified = false;
    if (!moveToId(id))
        warn(tr("Non posso rileggere i promemoria: ") + m_readError.message());
    return true;
}

bool EditorLogic::saveOrDrop()
{
    if (!isEditing())
        return true;
    // The setters mark every edit modified, so what is dropped here is a new record nobody has
    // typed into.
    if (m_modified)
        return write();
    dropEdit();
    return true;
}

bool EditorLogic::saveCurrent()
{
    if (!isEditing())
        return true;
    return settleRecord() && saveOrDrop();
}

// Goes back to m_current without reading the store. Insert leaves m_current in place, so
// cancelling a new record shows the row from before it.
void EditorLogic::dropEdit()
{
    if (m_state == State::Closed)
        return;
    m_state = State::Browse;
    m_modified = false;
    loadCurrent();
}

// Finds the row again by id, so it stays shown even if its date now sorts elsewhere; a row that is
// gone gives way to the first. With no row shown, the table is tried again from its start.
void EditorLogic::refresh()
{
    std::optional<Reminder> first;
    const bool read =
        m_current ? moveToId(m_current->id) : readRow({}, true, &first) && moveTo(first);
    if (!read)
        warn(tr("Non posso rileggere i promemoria: ") + m_readError.message());
}

bool EditorLogic::command(NavCommand cmd, Origin origin)
{
    // A refusal here returns at once, with no alert cycle; a failure further down can still reach
    // the cycle at the end.
    if (!isOpen() || !beforeAction(cmd))
        return false;

    bool ok = true;
    switch (cmd) {
    case NavCommand::First:
    case NavCommand::Prior:
    case NavCommand::Next:
    case NavCommand::Last:
        if (!saveOrDrop()) {
            ok = false;
            break;
        }
        {
            // The row next to the one shown in the table as it is now; at
            // either end the record stays.
            const bool forward = cmd == NavCommand::First || cmd == NavCommand::Next;
            // First is a step forward from no place and Last a step back from none, so one
            // readRow() call serves all four commands. Prior and Next start from the row shown.
            const bool fromEnd = cmd == NavCommand::First || cmd == NavCommand::Last;
            std::optional<Reminder> row;
            if (!fromEnd && !m_current) {
                loadCurrent();
                break;
            }
            const std::optional<EditorPlace> from =
                fromEnd ? std::nullopt
                        : std::optional(EditorPlace{m_current->data, m_current->id});
            if (!readRow(from, forward, &row) || (row && !moveTo(row))) {
                warn(tr("Non posso leggere i promemoria: ") + m_readError.message());
                loadCurrent();
                ok = false;
                break;
            }
            // Either the record was at the end already or the neighbour moveTo() saw has since
            // gone: the flag is corrected and the row stays.
            if (!row) {
                (forward ? m_hasAfter : m_hasBefore) = false;
                loadCurrent();
            }
        }
        break;
    case NavCommand::Insert:
        if (!saveOrDrop()) {
            ok = false;
            break;
        }
        m_state = State::Insert;
        m_modified = false;
        m_record = EditorRecord();
        m_record.dateText = formatDateTime(m_clock.now());
        m_record.tipo = QStringLiteral("Singolo");
        m_record.ggantText = QStringLiteral("0");
        break;
    case NavCommand::Delete:
        if (m_state == State::Insert) {
            dropEdit();
            break;
        }
        if (!m_current) {
            ok = false;
            break;
        }
        {
            // The place is copied first because it still marks where to read on once the row is
            // deleted.
            const EditorPlace at{m_current->data, m_current->id};
            const StoreResult removed = m_store.deleteReminder(at.id);
            if (!removed.ok()) {
                warn(tr("Il promemoria non è stato eliminato: ") + removed.message());
                ok = false;
                break;
            }
            m_state = State::Browse;
            m_modified = false;
            // The row after the deleted one, or the new last row.
            std::optional<Reminder> row;
            // Among rows 7, 5 and 3 in that order, deleting 5 shows 3, and deleting 3 instead
            // shows 5. With none left both reads succeed empty and moveTo() shows a blank record.
            const bool read = readRow(at, true, &row) && (row || readRow({}, false, &row));
            if (!read) {
                m_current.reset(); // the row shown is gone
                loadCurrent();
            }
            // The row is deleted already, so a failed reread warns but leaves ok true.
            if (!read || !moveTo(row))
                warn(tr("Non posso rileggere i promemoria: ") + m_readError.message());
        }
        break;
    case NavCommand::Post:
        // Post writes without looking at m_modified, so an untouched new record is stored here,
        // where the other commands would drop it.
        ok = !isEditing() || write();
        break;
    case NavCommand::Cancel:
        dropEdit();
        break;
    case NavCommand::Refresh:
        if (!saveOrDrop()) {
            ok = false;
            break;
        }
        refresh();
        break;
    }

    if (origin == Origin::User && cmd != NavCommand::Insert)
        runCycle();
    return ok;
}

NavigatorState EditorLogic::navigatorState() const
{
    NavigatorState s;
    if (!isOpen())
        return s;
    const bool rows = m_current.has_value();
    // While editing, the moves stay enabled whatever the neighbours, because each of them saves
    // first and then looks at the table afresh.
    if (isEditing()) {
        s.first = s.prior = s.next = s.last = rows;
    } else {
        s.first = s.prior = rows && m_hasBefore;
        s.next = s.last = rows && m_hasAfter;
    }
    s.insert = true;
    s.remove = hasRecord();
    s.post = s.cancel = isEditing();
    s.refresh = true;
    return s;
}

bool EditorLogic::duplicate()
{
    if (!isOpen() || !hasRecord())
        return false;
    // One alert cycle follows, also when the copy could not be made.
    const auto cycle = qScopeGuard([this] { runCycle(); });

    // A pending change is saved as any save is: settled first.
    if (isEditing() && !settleRecord())
        return false;
    // The copy is taken before the save because saveOrDrop() reloads m_record. Duplicating an
    // untouched new record drops the original and stores just the copy.
    std::optional<Reminder> copy = recordAsReminder();
    if (!copy)
        return false;
    copy->id = 0;
    copy->visto = false;

    if (!saveOrDrop())
        return false;
    const std::optional<qint64> id = m_store.insertReminder(*copy);
    if (!id) {
        warn(tr("La copia del promemoria non è stata salvata: ") + m_store.lastError().message());
        return false;
    }
    if (!moveToId(*id))
        warn(tr("Non posso rileggere i promemoria: ") + m_readError.message());
    return true;
}

EditorListModel *EditorLogic::gridModel(QObject *parent)
{
    return new EditorListModel(m_store, parent);
}

bool EditorLogic::locate(qint64 id)
{
    // Moving would reload the fields and lose what was typed. Unlike in moveToId(), an unknown id
    // leaves the record where it is.
    if (!isOpen() || isEditing())
        return false;
    std::optional<Reminder> row = m_store.reminder(id);
    if (!row)
        return false;
    moveTo(std::move(row));
    return true;
}

bool EditorLogic::idle()
{
    if (!m_cycle)
        return false;
    bool changed = false;
    // A closed editor needs no refresh, as open() reads the table anew. While editing, the flag
    // stays set and a later call picks it up.
    if (m_cycle->editorRefresh()) {
        if (!isOpen()) {
            m_cycle->setEditorRefresh(false);
        } else if (!isEditing()) {
            command(NavCommand::Refresh, Origin::Program);
            m_cycle->setEditorRefresh(false);
            changed = true;
        }
    }
    if (m_cycle->editorReload()) {
        if (isOpen()) {
            // Cancel has to come first: Refresh alone would save the pending change instead of
            // dropping it.
            command(NavCommand::Cancel, Origin::Program);
            command(NavCommand::Refresh, Origin::Program);
            changed = true;
        }
        m_cycle->setEditorReload(false);
    }
    return changed;
}

} // namespace kelvarin
