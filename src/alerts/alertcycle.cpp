#include "alerts/alertcycle.h"

#include "alerts/alertrules.h"
#include "alerts/alertview.h"
#include "alerts/editorpeer.h"
#include "alerts/soundplayer.h"
#include "rules/clock.h"
#include "rules/displayformat.h"
#include "settings/settings.h"
#include "store/reminderstore.h"

namespace kelvarin {

AlertCycle::AlertCycle(ReminderStore &store, Settings &settings, const Clock &clock,
                       SoundPlayer &sound, QObject *parent)
    : QObject(parent),
      m_store(store),
      m_settings(settings),
      m_clock(clock),
      m_sound(sound),
      m_tickWriter(store),
      m_ticker(
          m_tickWriter, [this] { return m_clock.now(); },
          [this] { return m_settings.saturdayHoliday(); }, programLocale())
{
    m_minuteTimer.setTimerType(Qt::PreciseTimer);
    m_minuteTimer.setSingleShot(true);
    connect(&m_minuteTimer, &QTimer::timeout, this, &AlertCycle::minuteTimerFired);
    connect(&m_snoozer, &QTimer::timeout, this, &AlertCycle::snoozeTick);
    m_messageTimer.setInterval(MessageMs);
    connect(&m_messageTimer, &QTimer::timeout, this, &AlertCycle::clearMessage);
    m_trayTimer.setInterval(TrayStepMs);
    connect(&m_trayTimer, &QTimer::timeout, this, &AlertCycle::animateTray);
}

bool AlertCycle::saturdayIsHoliday() const
{
    return m_settings.saturdayHoliday();
}

AlertCycle::~AlertCycle() = default;

void AlertCycle::start()
{
    if (m_started)
        return;
    m_started = true;
    m_minuteTimer.start(AlertRules::firstTickDelayMs(m_clock.now().second()));
    setupSnooze();
}

bool AlertCycle::viewVisible() const
{
    return m_view && m_view->isAlertVisible();
}

bool AlertCycle::editorHasFocus() const
{
    return m_editor && m_editor->isEditorFocused();
}

void AlertCycle::restoreEditorFocus(bool hadFocus)
{
    if (hadFocus && m_editor)
        m_editor->focusEditor();
}

bool AlertCycle::editorShows(qint64 id) const
{
    return m_editor && m_editor->isEditorShown() && m_editor->editorId() == id;
}

QString AlertCycle::alertFile() const
{
    const QString f = m_settings.audioFile();
    return f.isEmpty() ? m_settings.defaultAudioFile() : f;
}

QString AlertCycle::snoozeFile() const
{
    const QString f = m_settings.snoozeFile();
    return f.isEmpty() ? m_settings.defaultSnoozeFile() : f;
}

void AlertCycle::openDueList()
{
    m_due = m_store.dueRows(m_clock.now());
    m_dueOpen = true;
    // An unreadable due list must not pass for "nothing due".
    const StoreResult read = m_store.lastError();
    if (!read.ok())
        readFailed(read.message());
    else
        m_readError.clear();
}

void AlertCycle::readFailed(const QString &message)
{
    m_readError = message;
    Q_EMIT statementFailed(message);
    reportProblem(message);
}

void AlertCycle::closeDueList()
{
    m_due = DueList();
    m_dueOpen = false;
}

QString AlertCycle::recordLabel() const
{
    return AlertRules::recordLabel(m_due.recNo(), m_due.count());
}

void AlertCycle::minuteTimerFired()
{
    // Armed afresh from the clock at every tick, so neither an extra run nor a
    // late event loop moves the ticks off second 1.
    const DateTime now = m_clock.now();
    m_minuteTimer.start(AlertRules::nextTickDelayMs(now.second() * 1000 + now.msec()));
    tick();
}

void AlertCycle::clockChanged()
{
    if (m_started)
        minuteTimerFired();
}

void AlertCycle::tick()
{
    // 1. The timer is minuteTimerFired's: an extra run must not restart it.
    m_alertBusy = true;
    const bool editorHadFocus = editorHasFocus();

    // 2.
    const ShownRows shown = shownRows();
    const bool wasVisible = shown.visible;

    // 3.
    if (m_view)
        m_view->clearTrayBalloon();
    startTrayAnimation();

    // 4.
    bool somethingNew = false;
    closeDueList();

    auto finish = [&] {
        restoreEditorFocus(editorHadFocus);
        m_alertBusy = false;
        Q_EMIT dueStateChanged();
    };

    // 5, 6.
    if (!m_firstCheck) {
        const int unseen = m_store.countDueNotSeen(m_clock.now());
        if (unseen < 0) {
            // The statement failed: nothing can be decided this minute. Said on
            // the message line, not in a box that would pile up once a minute;
            // the row shown before is dropped, so "Spunta" cannot act on it.
            readFailed(m_store.lastError().message());
            if (m_view && wasVisible)
                m_view->showCurrentRow();
            finish();
            return;
        }
        m_readError.clear();
        clearProblem();
        somethingNew = unseen > 0;
        if (unseen == 0 && !wasVisible) {
            m_firstCheck = false;
            finish();
            return;
        }
    } else {
        somethingNew = true;
    }

    // 7, 8, 9. Until the marking only the due rows' IDs and seen flags count:
    // they are taken as read, and the list is read once, after the marking.
    // The editor's reminder, when it comes due unseen now, is read again
    // there, or the editor would write its old Visto back.
    const std::optional<qint64> editorId = editorReminder();
    DueMarks marks(shown.ids, editorId);
    const bool marksRead = m_store.visitDueMarks(
        m_clock.now(), [&marks](qint64 id, bool visto) { marks.add(id, visto); });
    if (!marksRead) {
        // An unreadable due list must not pass for "nothing due"; the row
        // shown before is dropped below, so "Spunta" cannot act on it.
        readFailed(m_store.lastError().message());
    } else {
        m_readError.clear();
        clearProblem();
    }
    const bool noneDue = !marksRead || marks.isEmpty();
    if (noneDue && !wasVisible) {
        closeDueList();
        m_firstCheck = false;
        finish();
        return;
    }
    if (noneDue) {
        somethingNew = false;
        m_firstCheck = false;
        m_due = DueList();
        m_dueOpen = true; // the window shows the empty list
    }

    // 10, 11.
    const bool noNew = !noneDue && marks.noNew();
    if (AlertRules::playsAlertSound(somethingNew, m_settings.soundOn(), wasVisible, noNew)) {
        m_sound.load(alertFile());
        m_sound.play();
    }
    const bool pushForward = AlertRules::announces(somethingNew, wasVisible, noNew);

    // 12, 13.
    if (!noneDue)
        markSeen(editorId, marks.watchedSeen());

    // 14.
    m_firstCheck = false;

    // 15.
    const bool stillNoNew = !m_due.isEmpty() && AlertRules::noNewReminders(m_due, shown.ids);
    const int row = AlertRules::rowToShow(m_due, wasVisible, shown.count, shown.id, stillNoNew);
    if (row > 0)
        m_due.moveTo(row);

    // 16.
    if (m_view) {
        m_view->showAlert(pushForward);
        m_view->showCurrentRow();
    }
    Q_EMIT alertRaised(pushForward);
    Q_EMIT dueListShown();

    // 17.
    finish();
}

AlertCycle::ShownRows AlertCycle::shownRows() const
{
    ShownRows shown;
    shown.visible = viewVisible();
    if (!shown.visible || !m_dueOpen || m_due.isEmpty())
        return shown;
    shown.count = m_due.count();
    if (m_due.hasCurrent())
        shown.id = m_due.current().id;
    QList<qint64> ids;
    ids.reserve(shown.count);
    for (const DueRow &r : m_due.rows())
        ids.append(r.id);
    shown.ids = ShownIds(std::move(ids));
    return shown;
}

std::optional<qint64> AlertCycle::editorReminder() const
{
    if (m_editor && m_editor->isEditorShown())
        return m_editor->editorId();
    return std::nullopt;
}

void AlertCycle::markSeen(std::optional<qint64> editorId, bool editorSeen)
{
    const StoreResult marked = m_store.markDueSeen(m_clock.now());
    openDueList();
    if (!marked.ok()) {
        Q_EMIT statementFailed(marked.message());
        reportProblem(marked.message());
    }
    m_editorRefresh = true;
    if (editorId && AlertRules::inDueList(m_due, *editorId) && !editorSeen)
        m_editorReload = true;
}

void AlertCycle::snoozeTick()
{
    m_alertBusy = true;
    const bool editorHadFocus = editorHasFocus();
    if (viewVisible()) {
        m_view->showAlert(false);
    } else if (m_settings.snoozeMode() == SnoozeMode::TimeOfDay) {
        if (AlertRules::snoozeTimeMatches(m_clock.now().time(), m_settings.snoozeTime()))
            snoozeAlert();
    } else {
        snoozeAlert();
    }
    restoreEditorFocus(editorHadFocus);
    m_alertBusy = false;
}

void AlertCycle::snoozeAlert()
{
    closeDueList();
    openDueList();
    if (m_due.isEmpty()) {
        closeDueList();
        m_firstCheck = false;
        return;
    }
    m_sound.load(snoozeFile());
    if (m_settings.soundOn())
        m_sound.play();
    if (m_view)
        m_view->showAlert(true);
    m_firstCheck = false;
    m_due.first();
    if (m_view)
        m_view->showCurrentRow();
    Q_EMIT alertRaised(true);
    Q_EMIT dueListShown();
}

void AlertCycle::setupSnooze()
{
    m_snoozer.stop();
    m_snoozer.setInterval(m_settings.snoozeIntervalMs());
    if (m_settings.snoozeOn())
        m_snoozer.start();
}

void AlertCycle::updateSnooze()
{
    const int period = m_settings.snoozeIntervalMs();
    if (!m_settings.snoozeOn()) {
        m_snoozer.stop();
        return;
    }
    // An unchanged period keeps the running timer's rhythm.
    if (m_snoozer.isActive() && m_snoozer.interval() == period)
        return;
    m_snoozer.start(period);
}

void AlertCycle::clearMessage()
{
    m_problemShown = false;
    if (m_view)
        m_view->setMessage(QStringLiteral("   "));
    m_messageTimer.stop();
}

void AlertCycle::showMessage(const QString &text)
{
    m_problemShown = false;
    if (m_view)
        m_view->setMessage(text);
    m_messageTimer.stop();
    m_messageTimer.start();
}

void AlertCycle::reportProblem(const QString &text)
{
    m_messageTimer.stop();
    m_problemShown = true;
    if (m_view)
        m_view->setMessage(text);
}

void AlertCycle::clearProblem()
{
    if (!m_problemShown)
        return;
    m_problemShown = false;
    if (m_view)
        m_view->setMessage(QStringLiteral("   "));
}

std::optional<Reminder> AlertCycle::currentReminder()
{
    for (bool reread = false;; reread = true) {
        if (!m_dueOpen || !m_due.hasCurrent())
            return std::nullopt;
        const std::optional<Reminder> stored = m_store.reminder(m_due.current().id);
        const StoreResult read = m_store.lastError();
        if (!read.ok()) {
            reportProblem(tr("Impossibile rileggere il promemoria: %1").arg(read.message()));
            return std::nullopt;
        }
        if (stored || reread)
            return stored;
        // Deleted by another program since the list was read.
        showMessage(
            tr("Il promemoria era già stato spuntato o cambiato: l'elenco è stato riletto."));
        closeDueList();
        openDueList();
    }
}

void AlertCycle::showDueList()
{
    closeDueList();
    openDueList();
    if (m_view) {
        m_view->showAlert(false);
        m_view->showCurrentRow();
    }
}

TickResult AlertCycle::tickCurrent()
{
    if (!m_dueOpen || !m_due.hasCurrent()) {
        if (!m_readError.isEmpty())
            reportProblem(m_readError);
        return {};
    }
    return tickReminder(m_due.current().id);
}

TickResult AlertCycle::tickReminder(qint64 id)
{
    // The row on screen is a snapshot that may be stale (the editor, another
    // program, a failed read): the tick acts on what the database holds now.
    const std::optional<Reminder> stored = m_store.reminder(id);
    const StoreResult read = m_store.lastError();
    if (!read.ok()) {
        reportProblem(tr("Impossibile rileggere il promemoria: %1").arg(read.message()));
        return {};
    }
    const DateTime now = m_clock.now();
    if (!stored || !stored->isDueAt(now)) {
        showMessage(
            tr("Il promemoria era già stato spuntato o cambiato: l'elenco è stato riletto."));
        if (m_dueOpen)
            reloadDueList();
        return {};
    }

    TickResult result = m_ticker.tick(*stored);
    if (!result.ok())
        return result;
    if (result.outcome == TickResult::Outcome::Ignored) {
        // Nothing written: the user must hear why "Spunta" did nothing.
        reportProblem(result.message);
        return result;
    }
    if (!result.message.isEmpty())
        showMessage(result.message);
    if (m_dueOpen)
        reloadDueList();
    m_editorRefresh = true;
    Q_EMIT reminderDealtWith(id);
    Q_EMIT dueStateChanged();
    if (editorShows(id))
        m_editor->cancelAndReload();
    return result;
}

void AlertCycle::showReminder(qint64 id)
{
    showDueList();
    // Gone from the list (ticked meanwhile): the list from its first row.
    if (m_due.locate(id) && m_view)
        m_view->showCurrentRow();
}

TickResult AlertCycle::putOffCurrent(PutOffChoice choice, QTime at)
{
    if (!m_dueOpen || !m_due.hasCurrent()) {
        if (!m_readError.isEmpty())
            reportProblem(m_readError);
        return {};
    }
    return putOff(m_due.current().id, choice, at);
}

TickResult AlertCycle::putOff(qint64 id, PutOffChoice choice, QTime at)
{
    // As for "Spunta": what the database holds now counts, not the snapshot.
    const std::optional<Reminder> stored = m_store.reminder(id);
    const StoreResult read = m_store.lastError();
    if (!read.ok()) {
        reportProblem(tr("Impossibile rileggere il promemoria: %1").arg(read.message()));
        return {};
    }
    if (!stored || !stored->isDueAt(m_clock.now())) {
        showMessage(
            tr("Il promemoria era già stato spuntato o cambiato: l'elenco è stato riletto."));
        if (m_dueOpen)
            reloadDueList();
        return {};
    }
    TickResult result = m_ticker.putOff(*stored, choice, at);
    if (!result.ok())
        return result;
    showMessage(result.message);
    if (m_dueOpen)
        reloadDueList();
    m_editorRefresh = true;
    Q_EMIT reminderDealtWith(id);
    Q_EMIT dueStateChanged();
    // The editor would write its old Visto back and the reminder would
    // return seen, without an alert.
    if (editorShows(id))
        m_editor->cancelAndReload();
    return result;
}

void AlertCycle::reloadDueList()
{
    // Read afresh, not requery(): a failed requery would keep the stale rows.
    closeDueList();
    openDueList();
    if (m_view)
        m_view->showCurrentRow();
}

void AlertCycle::startTrayAnimation()
{
    m_trayAnimating = true;
    resumeTrayAnimation();
}

void AlertCycle::resumeTrayAnimation()
{
    // The icon animates only while it is visible; no timer runs otherwise, so
    // the program is idle between ticks.
    if (m_trayAnimating && m_view && m_view->isTrayVisible() && !m_trayTimer.isActive())
        m_trayTimer.start();
}

void AlertCycle::animateTray()
{
    if (!m_view || !m_view->isTrayVisible()) {
        m_trayTimer.stop();
        return;
    }
    if (m_trayImage == TrayImages - 1)
        m_trayAnimating = false;
    m_trayImage = (m_trayImage + 1) % TrayImages;
    m_view->setTrayImage(m_trayImage);
    if (!m_trayAnimating)
        m_trayTimer.stop();
}

} // namespace kelvarin
