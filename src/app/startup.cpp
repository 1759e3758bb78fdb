#include "app/startup.h"

#include "alerts/alertcycle.h"
#include "alerts/alertnotifications.h"
#include "alerts/alertwindow.h"
#include "alerts/soundplayer.h"
#include "app/lazyeditor.h"
#include "calendar/dayagenda.h"
#include "calendar/monthcalendar.h"
#include "desktop/autostart.h"
#include "desktop/clockwatcher.h"
#include "desktop/desktopnotifier.h"
#include "editor/putofftimepicker.h"
#include "editor/remindereditor.h"
#include "netmodule/netmodule.h"
#include "options/optionswindow.h"
#include "rules/clock.h"
#include "settings/keystore.h"
#include "settings/settings.h"
#include "shell/instancechannel.h"
#include "shell/instancelock.h"
#include "shell/messagebox.h"
#include "shell/quitsignals.h"
#include "shell/traywatcher.h"
#include "shell/windowblock.h"
#include "store/datafolder.h"
#include "store/reminderstore.h"
#include "sync/syncservice.h"
#include "update/aboutbox.h"
#include "update/packageinstall.h"
#include "update/updaterules.h"
#include "update/updateservice.h"
#include "update/updatewindow.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>

namespace kelvarin {

namespace {
const QString kTitle = QStringLiteral("Kelvarin");

QString closingNote()
{
    return QStringLiteral("\n\nIl programma non può proseguire e verrà chiuso.");
}

QRect primaryScreenRect()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return screen->geometry();
    return QRect(0, 0, 1024, 768);
}
} // namespace

Startup::Startup(const Clock &clock, QString programFolder)
    : m_clock(clock), m_programFolder(std::move(programFolder))
{
}

Startup::~Startup()
{
    // The notifications refer to the alert cycle.
    m_notifications.reset();
    m_notifier.reset();
    // The editor refers to the alert cycle.
    if (m_alert)
        m_alert->setEditor(nullptr);
    // The calendars write into the editor.
    m_picker.reset();
    m_calendar.reset();
    m_agenda.reset();
    m_editor.reset();
    m_putOffPicker.reset();
    m_channel.reset();
    m_trayWatcher.reset();
    // The update check and the windows go first: they refer to everything else.
    m_updates.reset();
    m_alert.reset();
    m_cycle.reset();
    m_about.reset();
    m_updateWindow.reset();
    m_options.reset();
    m_block.reset();
    m_settings.reset();
    m_store.reset();
}

QString Startup::updatedMessage()
{
    // The version number is the About box's caption from its ninth character on.
    return QStringLiteral("Kelvarin è stato aggiornato alla versione ") + ownVersionText().mid(8) +
           u'.';
}

bool Startup::fail(const QString &text, int status)
{
    MessageBox::critical(nullptr, kTitle, text);
    m_exitStatus = status;
    return false;
}

Startup::Outcome Startup::run(const QStringList &arguments)
{
    m_dataFolder = PathToMyDocuments();
    m_store = std::make_unique<ReminderStore>(m_dataFolder);

    if (!QFileInfo::exists(m_dataFolder) && !createDataFolder(m_dataFolder).ok()) {
        fail(QStringLiteral("Non posso creare la directory! Il programma non può proseguire e "
                            "verrà chiuso"),
             1);
        return Failed;
    }

    // Held for the process's life: a second instance started under another
    // name, which the process scan cannot see, gives way here.
    m_lock = std::make_unique<InstanceLock>(m_dataFolder + QStringLiteral("/kelvarin.lock"));
    switch (m_lock->acquire()) {
    case InstanceLock::Result::Acquired:
        break;
    case InstanceLock::Result::HeldElsewhere:
        m_exitStatus = 0;
        return GiveWay;
    case InstanceLock::Result::Unavailable:
        // An unwritable lock must not keep the user from the reminders.
        m_lock.reset();
        break;
    }

    if (!m_store->databaseExists()) {
        const StoreResult created =
            m_store->createDatabase(m_programFolder + QStringLiteral("/Zol.mdb"));
        if (!created.ok()) {
            fail(created.message() + closingNote(), 2);
            return Failed;
        }
    }

    m_keyStore = KeyStore::createDefault();
    m_settings = std::make_unique<Settings>(m_dataFolder, m_programFolder, m_clock, m_keyStore);
    QObject::connect(m_settings.get(), &Settings::saveFailed, m_settings.get(),
                     [this](const QString &message) { reportProblem(message); });
    m_settings->removeLeftovers();
    // kelvarin.ini is read once and saved at most once, after the alert window is up.
    m_settings->beginStartup();
    const AlertStartup startupKeys = m_settings->readAlertStartup(primaryScreenRect());
    // Copies of a compaction or backup cut off go now, before the next backup
    // (which may be a week away). Without the lock another instance may be
    // making them.
    if (m_lock)
        m_store->removeLeftovers(startupKeys.fileExists ? startupKeys.backupFolder : QString());
    startupBackup(startupKeys);

    const StoreResult opened = m_store->open();
    if (!opened.ok()) {
        m_settings->commitStartup();
        fail(opened.message() + u'\n' + m_store->databasePath() + closingNote(), 2);
        return Failed;
    }
    m_store->migrate();

    buildAlertWindow(startupKeys);
    AlertWindow *alert = m_alert.get();

    // The editor (a whole window over the table) waits for its first use.
    m_editor = std::make_unique<LazyEditor>([this] { return makeEditor(); });
    alert->setEditor(m_editor.get());
    // "Rimanda" › "Scegli l'ora..." uses the editor's time picker.
    alert->setTimeChooser([this](QRect anchor, QTime initial, std::function<void(QTime)> chosen) {
        if (!m_putOffPicker)
            m_putOffPicker = std::make_unique<PutOffTimePicker>(m_clock, m_block.get());
        m_putOffPicker->choose(anchor, initial, std::move(chosen));
    });

    // The options: the whole file is read (or written at a first start) now,
    // before the first tick can look at any option, and before showing the
    // window can save its place (which would create the file and hide the
    // first start).
    m_notifier = std::make_unique<DesktopNotifier>();
    DesktopNotifier *notifier = m_notifier.get();
    m_settings->setNotificationServerProbe([notifier] { return notifier->serverAvailable(); });
    m_settings->readAll(alert->pos());
    m_notifications = std::make_unique<AlertNotifications>(alert->cycle(), *notifier, *m_store,
                                                           m_clock);
    AlertNotifications *notifications = m_notifications.get();
    notifications->setEnabled(m_settings->desktopNotifications());
    QObject::connect(m_settings.get(), &Settings::changed, notifications, [this, notifications] {
        notifications->setEnabled(m_settings->desktopNotifications());
    });
    QObject::connect(notifications, &AlertNotifications::actionFailed, alert,
                     [alert](const QString &message) {
                         MessageBox::warning(alert, kTitle, message);
                     });

    // The options window, the month calendar and the day agenda are made when
    // first shown: a start builds only what the alert window needs.
    alert->setOptions([this] { return static_cast<QWidget *>(optionsWindow()); },
                      [this] {
                          OptionsWindow *options = optionsWindow();
                          options->show();
                          options->raise();
                          options->activateWindow();
                      });
    buildCalendars();
    buildUpdates();
    buildSync();

    alert->setFirstStart(!startupKeys.fileExists);
    alert->enterTray();
    m_updates->announceAtStartup();

    // A second start shows this program's due list instead of nothing.
    m_channel = std::make_unique<InstanceChannel>();
    m_channel->listen();
    QObject::connect(m_channel.get(), &InstanceChannel::showRequested, alert,
                     &AlertWindow::showDueList);
    // The session's end and termination signals quit as "Esci" does.
    m_quitSignals = std::make_unique<QuitSignals>();
    QObject::connect(m_quitSignals.get(), &QuitSignals::quitRequested, alert,
                     &AlertWindow::quitProgram);
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, alert,
                     [alert] { alert->prepareToQuit(); });

    m_settings->commitStartup();

    if (!arguments.isEmpty() && arguments.first() == u"/updated")
        MessageBox::information(nullptr, kTitle, updatedMessage());

    // Today's agenda; the options' "All'avvio:" choice decides whether it shows.
    if (startupKeys.agendaAtStart < AgendaNever)
        dayAgenda()->mostra(true, m_clock.now());

    startTicking();
    // Asked once the cycle runs, so a reminder due meanwhile still alerts. A
    // first start has just written the settings file: the next does not ask.
    if (!startupKeys.fileExists)
        askStartAtLogin();
    return Running;
}

void Startup::buildAlertWindow(const AlertStartup &startupKeys)
{
    m_sound = std::make_unique<EffectSoundPlayer>(m_programFolder);
    m_block = std::make_unique<WindowBlock>();
    m_cycle = std::make_unique<AlertCycle>(*m_store, *m_settings, m_clock, *m_sound);
    m_alert = std::make_unique<AlertWindow>(*m_store, *m_settings, m_clock, *m_cycle);
    AlertWindow *alert = m_alert.get();
    m_block->setKeepInsideOption([this] { return m_settings->keepInsideScreen(); });
    m_block->setWritePos([this](int x, int y) { m_settings->writeposini(x, y); });
    m_block->setAlertBusy(
        [alert] { return alert->cycle().alertBusy() || alert->isRaisingItself(); });
    m_block->setPlace(WindowKind::Alert, startupKeys.pos);
    m_block->attach(alert);
    // A panel that starts after the program, or restarts, is followed.
    m_trayWatcher = std::make_unique<TrayWatcher>();
    alert->setTrayAvailable(m_trayWatcher->isAvailable());
    QObject::connect(m_trayWatcher.get(), &TrayWatcher::availabilityChanged, alert,
                     &AlertWindow::trayAvailabilityChanged);
    QObject::connect(m_sound.get(), &EffectSoundPlayer::problemFound, alert,
                     &AlertWindow::reportProblem);
    // Quitting closes every window; the options window's close must not pass
    // for a confirmation then. Nothing of the settings is written at the end:
    // each option was saved when its window was confirmed, the place when the
    // window moved.
    QObject::connect(alert, &AlertWindow::closed, qApp, [this] {
        if (m_options)
            m_options->setEnding();
        QApplication::quit();
    });
}

void Startup::startTicking()
{
    m_cycle->start();
    // A resume, a clock set or a new time zone ticks at once instead of at
    // the timer's old second 1, which may be an hour away or long past.
    m_clockWatcher = std::make_unique<ClockWatcher>();
    for (auto changed :
         {&ClockWatcher::resumed, &ClockWatcher::clockChanged, &ClockWatcher::timeZoneChanged})
        QObject::connect(m_clockWatcher.get(), changed, m_cycle.get(), &AlertCycle::clockChanged);
    QObject::connect(m_clockWatcher.get(), &ClockWatcher::resumed, m_sync.get(),
                     &SyncService::resumed);
    m_clockWatcher->start();
    m_sync->start();
    // Problems of the start itself go on the message line after the first
    // tick, which would otherwise clear them as soon as it reads well.
    m_started = true;
    // One text, so that a second problem (a full disk fails the backup and
    // the settings save alike) does not replace the first on the line.
    if (!m_pendingProblems.isEmpty())
        m_alert->reportProblem(m_pendingProblems.join(u'\n'));
    m_pendingProblems.clear();
}

ReminderEditor *Startup::editor()
{
    return m_editor->made();
}

bool Startup::editorMade() const
{
    return m_editor && m_editor->editor();
}

std::unique_ptr<ReminderEditor> Startup::makeEditor()
{
    // What the ticks asked of an editor that did not exist yet is done: a new
    // one reads its table when it opens.
    m_cycle->setEditorRefresh(false);
    m_cycle->setEditorReload(false);
    auto editor = std::make_unique<ReminderEditor>(*m_store, m_clock, m_cycle.get());
    ReminderEditor *made = editor.get();
    m_block->attach(made);
    // The date picker is made at the first use of its button, then reused.
    made->setDatePicker(
        [this, made] {
            if (!m_picker)
                m_picker = calendar()->makePicker(made);
            m_picker->showPicker();
        },
        [this] {
            if (m_picker && m_picker->isVisible())
                m_picker->close();
        });
    return editor;
}

void Startup::buildCalendars()
{
    m_alert->setCalendar([this] { return static_cast<QWidget *>(calendar()); },
                         [this] { calendar()->showPlain(); });
}

DayAgenda *Startup::dayAgenda()
{
    if (!m_agenda) {
        m_agenda = std::make_unique<DayAgenda>(*m_store, *m_settings, nullptr, monthRows());
        m_block->attach(m_agenda.get());
        // Each minute tick brings an open agenda up to date with what changed
        // meanwhile, also by another program (kelvarinctl).
        QObject::connect(m_cycle.get(), &AlertCycle::dueStateChanged, m_agenda.get(),
                         &DayAgenda::refresh);
    }
    return m_agenda.get();
}

std::shared_ptr<MonthRows> Startup::monthRows()
{
    if (!m_monthRows)
        m_monthRows = std::make_shared<MonthRows>(*m_store);
    return m_monthRows;
}

MonthCalendar *Startup::calendar()
{
    if (m_calendar)
        return m_calendar.get();
    m_calendar = std::make_unique<MonthCalendar>(MonthCalendar::Role::Main, *m_store, *m_settings,
                                                 m_clock);
    MonthCalendar *calendar = m_calendar.get();
    // The agenda is made when a day is first opened.
    calendar->setDayAgenda([this] { return dayAgenda(); }, monthRows());
    // The same rule as the time picker's: a tick raising the alert window,
    // or the moments after it, does not close the date picker.
    calendar->setAlertBusy([this] { return m_block->alertBusy(); });
    calendar->setEditor(m_editor.get());
    m_block->attach(calendar);
    QObject::connect(m_cycle.get(), &AlertCycle::dueStateChanged, calendar,
                     &MonthCalendar::refresh);
    return calendar;
}

void Startup::buildUpdates()
{
    // The update check and the sync open their module from the program folder.
    NetModule::setFolder(m_programFolder);
    AlertWindow *alert = m_alert.get();
    // The update commands; their window and the About box are made when first
    // shown.
    m_updates = std::make_unique<UpdateService>(
        *m_settings, m_clock,
        [this]() -> UpdateWindow & {
            if (!m_updateWindow) {
                m_updateWindow = std::make_unique<UpdateWindow>();
                m_block->attach(m_updateWindow.get());
            }
            return *m_updateWindow;
        },
        [this] { return m_about.get(); }, m_programFolder);
    alert->setSite([this] { return m_settings->siteAddress(); });
    alert->setAbout([this] { return static_cast<QWidget *>(aboutBox()); },
                    [this] { aboutBox()->exec(); });
    UpdateService *updates = m_updates.get();
    // A packaged program is updated by the package manager, never by itself.
    updates->setPackagedProbe(
        [] { return installedByPackage(QCoreApplication::applicationFilePath()); });
    updates->setTray([alert] { return alert->isTrayVisible(); },
                     [alert](const QString &title, const QString &text, int ms) {
                         if (alert->trayIcon())
                             alert->trayIcon()->showMessage(title, text,
                                                            QSystemTrayIcon::Information, ms);
                     });
    updates->setAboutModal([this] { aboutBox()->exec(); });
    updates->setUpdatesOn(m_settings->updatesOn());
    QObject::connect(m_settings.get(), &Settings::changed, updates,
                     [this, updates] { updates->setUpdatesOn(m_settings->updatesOn()); });

    // "Avvia Kelvarin all'accesso" is the desktop's autostart entry itself.
    m_autostart = std::make_unique<Autostart>();
    // An installation asks about a record being edited and saves it first.
    LazyEditor *editor = m_editor.get();
    updates->setEditor([editor] { return editor->isEditing(); },
                       [editor] { editor->closeEditor(); });
}

void Startup::buildSync()
{
    AlertWindow *alert = m_alert.get();
    // The CalDAV sync runs on its own thread; the program's writes, the
    // period, a resume and the options page start it.
    m_sync = std::make_unique<SyncService>(m_dataFolder, m_clock);
    SyncService *sync = m_sync.get();
    sync->setConfig(OptionsWindow::syncConfigOf(*m_settings));
    m_store->setChangeObserver([sync] { sync->noteLocalChange(); });
    QObject::connect(sync, &SyncService::messageChanged, alert,
                     [alert, shown = false](const QString &text) mutable {
                         if (!text.isEmpty())
                             alert->reportProblem(text);
                         else if (shown)
                             alert->cycle().showMessage(
                                 QStringLiteral("Sincronizzazione di nuovo riuscita."));
                         shown = !text.isEmpty();
                     });
    QObject::connect(sync, &SyncService::conflictsKept, alert, &AlertWindow::reportProblem);
    // What arrived is shown at once: the due list, the editor's table.
    QObject::connect(sync, &SyncService::remoteChangesReceived, alert, [alert] {
        alert->cycle().setEditorRefresh(true);
        alert->cycle().clockChanged();
    });
}

AboutBox *Startup::aboutBox()
{
    if (!m_about) {
        m_about =
            std::make_unique<AboutBox>(*m_settings, [this] { return m_settings->siteAddress(); });
        m_about->setPackaged(m_updates->isPackaged());
        m_block->keepInsideAfterMoves(m_about.get());
    }
    return m_about.get();
}

OptionsWindow *Startup::optionsWindow()
{
    if (m_options)
        return m_options.get();
    // The options window edits the live settings; its close writes the file
    // and the snooze timer follows the new options.
    m_options = std::make_unique<OptionsWindow>(*m_settings);
    OptionsWindow *options = m_options.get();
    m_block->attach(options);
    QObject::connect(options, &OptionsWindow::closed, m_cycle.get(), &AlertCycle::updateSnooze);
    options->setStartAtLogin(
        [this] { return m_autostart->isEnabled(); },
        [this](bool on, QString *error) {
            return m_autostart->setEnabled(on, QCoreApplication::applicationFilePath(), error);
        });
    // The options page "Aggiornamenti" drives the update service, the page
    // "Sincronizzazione" the sync, which follows the options at each close.
    options->attachUpdates(*m_updates);
    options->attachSync(*m_sync);
    SyncService *sync = m_sync.get();
    QObject::connect(options, &OptionsWindow::closed, sync,
                     [this, sync] { sync->setConfig(OptionsWindow::syncConfigOf(*m_settings)); });
    return options;
}

bool Startup::giveWay(int waitMs)
{
    // The holder may have taken the lock a moment ago and not be listening yet.
    const QDeadlineTimer deadline(waitMs);
    while (true) {
        if (InstanceChannel::askToShow())
            return true;
        if (deadline.hasExpired())
            break;
        QThread::msleep(100);
    }
    if (m_lock)
        MessageBox::information(nullptr, kTitle, m_lock->heldMessage());
    return false;
}

void Startup::askStartAtLogin()
{
    // An entry there already (on or off) is the user's answer, given in the
    // desktop's own session settings or by an earlier install.
    if (QFileInfo::exists(m_autostart->entryPath()))
        return;
    if (!MessageBox::questionDefaultYes(nullptr, kTitle,
                                        QStringLiteral("Avviare Kelvarin all'accesso?")))
        return;
    QString error;
    if (!m_autostart->setEnabled(true, QCoreApplication::applicationFilePath(), &error))
        MessageBox::warning(nullptr, kTitle, error);
}

void Startup::reportProblem(const QString &message)
{
    if (m_alert && m_started)
        m_alert->reportProblem(message);
    else
        m_pendingProblems.append(message);
}

void Startup::startupBackup(const AlertStartup &s)
{
    BackupSettings keys;
    keys.settingsFileExists = s.fileExists;
    if (keys.settingsFileExists) {
        keys.enabled = s.backupOn;
        keys.folder = s.backupFolder;
        keys.lastBackup = s.lastBackup;
    }
    const BackupDecision decision = startupBackupCheck(keys, m_clock.now().date(), m_dataFolder);
    if (!decision.run)
        return;
    const StoreResult result = m_store->backupDatabase(decision.folder);
    if (!result.ok()) {
        // The reminders open all the same; the user hears of it in a balloon.
        reportProblem(result.message());
        return;
    }
    if (decision.writeDate)
        m_settings->writeLastBackupDate(m_clock.now().date());
}

} // namespace kelvarin
