#include "app/startup.h"

#include "alerts/alertcycle.h"
#include "alerts/alertwindow.h"
#include "alerts/soundplayer.h"
#include "rules/clock.h"
#include "settings/keystore.h"
#include "settings/settings.h"
#include "shell/instancelock.h"
#include "shell/messagebox.h"
#include "shell/windowblock.h"
#include "store/datafolder.h"
#include "store/reminderstore.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>

namespace kelvarin {

namespace {
const QString kTitle = QStringLiteral("Kelvarin");
const QString kVersionCaption = QStringLiteral("Version 1.1.6");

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
    // The window goes first: it refers to everything else.
    m_alert.reset();
    m_block.reset();
    m_settings.reset();
    m_store.reset();
}

QString Startup::updatedMessage()
{
    // The version number is the About box's caption from its ninth character on.
    return QStringLiteral("Kelvarin è stato aggiornato alla versione ") + kVersionCaption.mid(8) +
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

    m_store->removeLeftovers();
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
    const AlertStartup startupKeys = m_settings->readAlertStartup(primaryScreenRect());
    startupBackup(startupKeys);

    const StoreResult opened = m_store->open();
    if (!opened.ok()) {
        fail(opened.message() + u'\n' + m_store->databasePath() + closingNote(), 2);
        return Failed;
    }
    m_store->migrate();

    m_sound = std::make_unique<EffectSoundPlayer>();
    m_block = std::make_unique<WindowBlock>();
    m_alert = std::make_unique<AlertWindow>(*m_store, *m_settings, m_clock, *m_sound);
    AlertWindow *alert = m_alert.get();
    m_block->setKeepInsideOption([this] { return m_settings->keepInsideScreen(); });
    m_block->setWritePos([this](int x, int y) { m_settings->writeposini(x, y); });
    m_block->setAlertBusy([alert] { return alert->cycle().alertBusy(); });
    m_block->setPlace(WindowKind::Alert, startupKeys.pos);
    m_block->attach(alert);
    alert->setTrayAvailable(QSystemTrayIcon::isSystemTrayAvailable());
    QObject::connect(m_sound.get(), &EffectSoundPlayer::problemFound, alert,
                     &AlertWindow::reportProblem);
    QObject::connect(alert, &AlertWindow::closed, qApp, &QApplication::quit);

    // The options: the whole file is read (or written at a first start) now,
    // before the first tick can look at any option, and before showing the
    // window can save its place (which would create the file and hide the
    // first start).
    m_settings->readAll(alert->pos());

    alert->enterTray();

    if (!arguments.isEmpty() && arguments.first() == u"/updated")
        MessageBox::information(nullptr, kTitle, updatedMessage());

    for (const QString &problem : std::as_const(m_pendingProblems))
        alert->reportProblem(problem);

    alert->cycle().start();
    return Running;
}

void Startup::reportProblem(const QString &message)
{
    if (m_alert)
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
