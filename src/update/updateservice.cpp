/*
 * Runs update checks one at a time on a worker thread and carries out, on its own thread, the
 * steps of a check that touch the window, settings, timer or connection. A timer tick or a search
 * leads to startCheck(), the worker calls back through the host methods, and workerEnded() frees
 * it. A page the check asked for leads to documentComplete() once both the page and the thread are
 * done, in whichever order they end. Both that path and install() go through runInstaller(), which
 * verifies the installer again, launches it and quits the program. m_thread marks a running check,
 * and m_checkedThisSession keeps the timer off once a check has settled.
 */
#include "update/updateservice.h"

#include "netmodule/netmodule.h"
#include "rules/clock.h"
#include "settings/settings.h"
#include "shell/messagebox.h"
#include "update/aboutbox.h"
#include "update/connectionlayer.h"
#include "update/packageinstall.h"
#include "update/updatecheck.h"
#include "update/updaterules.h"
#include "update/updatesignature.h"
#include "update/updatewindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>

namespace kelvarin {

namespace {
const QString kTitle = QStringLiteral("Kelvarin");
const QString kBalloonTitle = QStringLiteral("Avviso importante!");
const QString kNewVersionBalloon = QStringLiteral(
    "Un nuova versione di Kelvarin è disponibile on line. Visita il sito internet per "
    "ulterioni informazioni.");
const QString kInstallerWaitingBalloon = QStringLiteral(
    "Kelvarin ha scaricato un aggiornamento. Per installarlo, da \"Opzioni\" seleziona "
    "\"Aggiornamenti\" e clicca su \"Installa\".");
constexpr int kBalloonMs = 10'000;
// search() stores this old date as the last check, so timerTick() counts the days from 2008 and
// finds a check due.
const QDate kNoCheck(2008, 1, 1);
} // namespace

// Wraps a window and an About box that already exist. Only references to them are captured, so
// both must outlive the service's use of them.
UpdateService::UpdateService(Settings &settings, const Clock &clock, UpdateWindow &window,
                             AboutBox &about, QString programFolder, QObject *parent)
    : UpdateService(
          settings, clock, [&window]() -> UpdateWindow & { return window; },
          [&about] { return &about; }, std::move(programFolder), parent)
{
    // Connects the signals and the close guard at once; with the other constructor this waits for
    // the first use of the window.
    this->window();
}

UpdateService::UpdateService(Settings &settings, const Clock &clock,
                             std::function<UpdateWindow &()> window,
                             std::function<AboutBox *()> about, QString programFolder,
                             QObject *parent)
    : QObject(parent), m_settings(settings), m_clock(clock), m_makeWindow(std::move(window)),
      m_about(std::move(about)),
      m_programFolder(std::move(programFolder)),
      m_launch([](const QString &program, const QStringList &arguments,
                  const QProcessEnvironment &environment) {
          // Started detached because the installer has to outlive this process. A true result
          // means only that the process started, not that the installation worked.
          QProcess process;
          process.setProgram(program);
          process.setArguments(arguments);
          process.setProcessEnvironment(environment);
          return process.startDetached();
      }),
      m_quit([](int status) { QCoreApplication::exit(status); })
{
    // Created stopped: setUpdatesOn() starts it, and it repeats until something stops it.
    m_timer = new QTimer(this);
    m_timer->setInterval(TimerIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &UpdateService::timerTick);
}

// Makes the window on the first call and wires it exactly once; later calls return the same one.
// Code that must not create a window tests m_window instead.
UpdateWindow &UpdateService::window()
{
    if (m_window)
        return *m_window;
    m_window = &m_makeWindow();
    connect(m_window, &UpdateWindow::closed, this, [this] { Q_EMIT searchEnabledChanged(true); });
    connect(m_window, &UpdateWindow::pageLoaded, this, &UpdateService::pageLoaded);
    // Closed by the user while a check runs: the check stops its transfer,
    // says so and closes the window itself.
    m_window->setCloseGuard([this] {
        // True lets the window close: no check is running, or closeWindow() is closing it for the
        // check. Otherwise the user's close becomes an abort request and the window stays up until
        // the check closes it.
        if (!m_thread || m_checkClosing)
            return true;
        m_check->abortByUser();
        return false;
    });
    return *m_window;
}

UpdateService::~UpdateService()
{
    // cancel() must come first: the worker may be waiting for a step on this very thread, which is
    // about to block in wait(), and neither would go on. The check is deleted only after its
    // thread has ended.
    if (m_thread) {
        m_check->cancel();
        m_thread->quit();
        m_thread->wait();
        delete m_check;
        delete m_thread;
    }
}

QByteArray UpdateService::publicKey() const
{
    const QString key = m_settings.updatePublicKey();
    return key.isEmpty() ? UpdateSignature::defaultPublicKey() : key.toLatin1();
}

void UpdateService::setTray(std::function<bool()> trayVisible,
                            std::function<void(const QString &, const QString &, int)> balloon)
{
    m_trayVisible = std::move(trayVisible);
    m_balloon = std::move(balloon);
}

void UpdateService::setAboutModal(std::function<void()> showAboutModal)
{
    m_showAboutModal = std::move(showAboutModal);
}

void UpdateService::setEditor(std::function<bool()> isEditing, std::function<void()> closeSaving)
{
    m_editorEditing = std::move(isEditing);
    m_closeEditor = std::move(closeSaving);
}

void UpdateService::setConnectionLayer(std::unique_ptr<ConnectionLayer> layer)
{
    m_connection = std::move(layer);
}

QString UpdateService::installerPath() const
{
    return QDir(m_settings.downloadDir()).filePath(UpdateCheck::installerFileName());
}

QString UpdateService::versionFilePath() const
{
    return QDir(m_settings.downloadDir()).filePath(UpdateCheck::versionFileName());
}

std::optional<QString> UpdateService::installerVersion() const
{
    // The version file kept with the installer; a download made before it
    // was kept has only "ver.txt".
    // No installer, nothing to verify: the key (read from the settings file)
    // is not needed, so a start-up without one reads the file no extra time.
    if (!QFileInfo(installerPath()).isFile())
        return std::nullopt;
    const QByteArray key = publicKey();
    const QString kept =
        QDir(m_settings.downloadDir()).filePath(UpdateCheck::installerInfoFileName());
    // Tried first because "ver.txt" may by now describe a later release than the installer on
    // disk.
    if (const auto version = UpdateSignature::installerVersion(installerPath(), kept, key))
        return version;
    return UpdateSignature::installerVersion(installerPath(), versionFilePath(), key);
}

// Fixes the answer by hand: with m_packaged filled, isPackaged() no longer asks the probe. The
// signal makes listeners recompute, since a packaged install has no installer to offer.
void UpdateService::setPackaged(bool packaged)
{
    m_packaged = packaged;
    if (AboutBox *about = m_about())
        about->setPackaged(packaged);
    Q_EMIT installAvailabilityChanged(installAvailable());
}

void UpdateService::setPackagedProbe(std::function<bool()> probe)
{
    m_packagedProbe = std::move(probe);
    // Forgets the cached answer, so the next isPackaged() asks the new probe.
    m_packaged.reset();
}

bool UpdateService::isPackaged() const
{
    // Asked once and cached, a false answer included. Without a probe the program counts as not
    // packaged.
    if (!m_packaged)
        m_packaged = m_packagedProbe && m_packagedProbe();
    return *m_packaged;
}

// The balloon for a newer version in the version file: a packaged install
// says which one and where to get it.
QString UpdateService::newVersionBalloon() const
{
    if (!isPackaged())
        return kNewVersionBalloon;
    const auto file = readVersionFile(versionFilePath());
    return packagedUpdateText(file ? file->versionLine : QString(),
                              Settings::downloadPage(m_settings.siteAddress()).toString());
}

bool UpdateService::isTimerActive() const
{
    return m_timer->isActive();
}

void UpdateService::setUpdatesOn(bool on)
{
    // After a settled check, switching updates on again does not restart the timer in this run. A
    // timer already running is left alone, because start() would begin its interval anew.
    if (on && !m_checkedThisSession) {
        if (!m_timer->isActive())
            m_timer->start();
    } else if (!on) {
        m_timer->stop();
    }
}

// When a check is due the timer keeps running, so a check that ends without settle() is tried
// again at a later tick. When none is due the timer stops for the rest of the run.
void UpdateService::timerTick()
{
    const QDate last = m_settings.readLastUpdateCheck();
    if (last.daysTo(m_clock.now().date()) >= DaysBetweenChecks) {
        startCheck();
        return;
    }
    m_timer->stop();
    m_checkedThisSession = true;
}

void UpdateService::search()
{
    // The old date stays stored until writeLastCheck() replaces it, so a search that never gets
    // that far leaves a check due.
    if (m_settings.fileExists())
        m_settings.writeLastUpdateCheck(kNoCheck);
    timerTick();
}

void UpdateService::startCheck()
{
    // m_reportingNoNet covers the pause in noNetwork(), when a check is being reported but no
    // thread exists.
    if (m_thread || m_reportingNoNet)
        return; // one check at a time
    // The network module is opened at the first check, not at start.
    QString problem;
    if (!m_net) {
        // On failure m_net stays null and the next check tries again; the problem text goes to the
        // window.
        const auto get = reinterpret_cast<GetUpdateNet>(NetModule::resolve(kUpdateNet, &problem));
        if (get)
            m_net = get();
    }
    // Search is enabled again by the window's closed signal, see window().
    Q_EMIT searchEnabledChanged(false);
    // Clears what an earlier check left, so a late page load is not taken for this one's.
    m_pagePending = false;
    m_pageDone = false;
    window().show();
    if (!m_net) {
        noNetwork(problem);
        return;
    }
    // A layer given through setConnectionLayer() is kept; otherwise one is made here and reused by
    // later checks.
    if (!m_connection)
        m_connection.reset(m_net->makeConnection());
    if (!window().hasPageFetch())
        window().setPageFetch(std::unique_ptr<PageFetch>(m_net->makePageFetch()));

    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("UpdateCheck"));
    m_check = m_net->makeCheck(*this, this, m_timings);
    m_check->object()->moveToThread(m_thread);
    // With the check's object as context the lambda runs on the worker thread, where run() blocks
    // until the check ends. quit() then ends the thread's event loop, which brings workerEnded()
    // on this thread.
    connect(m_thread, &QThread::started, m_check->object(), [check = m_check] {
        check->run();
        QThread::currentThread()->quit();
    });
    connect(m_thread, &QThread::finished, this, &UpdateService::workerEnded);
    m_thread->start();
}

void UpdateService::noNetwork(const QString &problem)
{
    // Told in the window as a failed check is.
    m_reportingNoNet = true;
    window().setOkEnabled(false);
    window().clearLog();
    window().addLine(problem);
    // A timer rather than a sleep, so the window stays responsive. If the user has closed it
    // meanwhile, closeWindow() does nothing and the check is still reported as finished.
    QTimer::singleShot(m_timings.failurePauseMs, this, [this] {
        closeWindow();
        m_reportingNoNet = false;
        Q_EMIT checkFinished();
    });
}

void UpdateService::workerEnded()
{
    // finished() is emitted just before the thread really ends, and a QThread must not be deleted
    // while running.
    m_thread->wait();
    delete m_check;
    delete m_thread;
    // Cleared before the signal, so a slot that starts a new check is not refused.
    m_check = nullptr;
    m_thread = nullptr;
    Q_EMIT checkFinished();
    // The page loaded while the worker was still running; pageLoaded() left the rest to this
    // point.
    if (m_pagePending && m_pageDone)
        documentComplete();
}

void UpdateService::pageLoaded()
{
    // Loads the check did not ask for are ignored.
    if (!m_pagePending)
        return;
    m_pageDone = true;
    // The page handler runs once the check has done its part.
    if (!m_thread)
        documentComplete();
}

void UpdateService::documentComplete()
{
    // Cleared first, so one page is handled once even if another load signal arrives while a
    // question is open.
    m_pagePending = false;
    m_pageDone = false;
    // The type is the one the check ran with, since the setting may have changed meanwhile.
    // Hanging up waits until here because the page needs the line to load.
    if (m_checkConnectionType == Modem && m_settings.forceConnect() && m_connection)
        m_connection->hangUp();
    window().setOkEnabled(true);
    // The options as they are now, not as the check found them.
    if (m_settings.updateMode() != DownloadAndInstall)
        return;
    if (m_editorEditing && m_editorEditing()) {
        const bool close = MessageBox::question(
            nullptr, tr("Aggiornamento pronto per l'installazione..."),
            tr("E' appena stato scaricato un aggiornamento per la cui installazione è necessario "
               "chiudere temporaneamente Kelvarin. Dal momento che si stanno apportando delle "
               "modifiche ai dati, si desidera chiudere l'applicazione salvando il record "
               "corrente? Se si risponde negativamente si dovrà procedere all'installazione "
               "manuale in un secondo momento."));
        if (!close) {
            MessageBox::information(
                nullptr, tr("Installare manualmente..."),
                tr("Per installare manualmente l'aggiornamento, selezionare il pulsante "
                   "\"Installa\" dal tab \"Aggiornamenti\" del form \"Opzioni\"."));
            return;
        }
        if (m_closeEditor)
            m_closeEditor();
        // No check is running by now, so the close guard lets this through.
        if (m_window && m_window->isVisible())
            m_window->close();
    }
    runInstaller(false);
}

void UpdateService::install()
{
    if (m_editorEditing && m_editorEditing()) {
        const bool close = MessageBox::question(
            nullptr, tr("Installazione aggiornamento..."),
            tr("Per installare l'aggiornamento è necessario chiudere temporaneamente Kelvarin. "
               "Dal momento che si stanno apportando delle modifiche ai dati, si desidera "
               "chiudere l'applicazione salvando il record corrente? Se lo si preferisce si può "
               "ripetere l'operazione con comodo, appena salvato il record (in questo caso "
               "selezionare \"No\")."));
        if (!close)
            return;
        if (m_closeEditor)
            m_closeEditor();
    }
    runInstaller(true);
}

bool UpdateService::installAvailable() const
{
    if (isPackaged())
        return false;
    const auto version = installerVersion();
    // Only 1 will do, as 2 means an unreadable text. With own "Version 1.2.3" (66051) an installer
    // of "Version 1.3.0" (66304) is offered; after the update both are equal, the result is 0 and
    // the leftover file is not.
    return version && CompareVersion(ownVersionText(), *version) == 1;
}

// Returns true only when the installer was started and the program asked to quit; each refusal
// tells the user why and leaves the program running.
bool UpdateService::runInstaller(bool withIcons)
{
    const QString installer = installerPath();
    // The package's files are the package manager's to replace.
    if (isPackaged()) {
        MessageBox::information(nullptr, kTitle,
                                tr("Kelvarin è installato dal pacchetto del sistema: aggiornalo "
                                   "con il gestore dei pacchetti."));
        return false;
    }
    // Verified again right before the launch, because the files may have changed since the button
    // was shown.
    if (!installerVersion()) {
        MessageBox::warning(nullptr, kTitle,
                            tr("L'aggiornamento scaricato non ha una firma digitale valida e non "
                               "verrà installato."));
        return false;
    }
    QString folder = QDir::cleanPath(m_programFolder);
    // The size test keeps the root folder "/" from becoming an empty path.
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    const QFileInfo folderInfo(folder);
    const QFileInfo program(QDir(folder).filePath(QStringLiteral("kelvarin")));
    // A program file that does not exist yet is no obstacle, but an existing one must be writable
    // as well as its folder.
    if (!folderInfo.isDir() || !folderInfo.isWritable() ||
        (program.exists() && !program.isWritable())) {
        // Nothing is ever run as another user behind the user's back.
        MessageBox::warning(
            nullptr, kTitle,
            tr("Non è possibile installare l'aggiornamento: la cartella del programma \"%1\" non "
               "è scrivibile dall'utente. L'aggiornamento scaricato resta disponibile: lo si può "
               "installare con il pulsante \"Installa\" dal tab \"Aggiornamenti\" del form "
               "\"Opzioni\" quando la cartella sarà scrivibile, oppure chiedendo "
               "all'amministratore del sistema di installarlo.")
                .arg(QDir::toNativeSeparators(folder)));
        return false;
    }
    // The shell takes the first argument as the script to run and hands the others on to it.
    QStringList arguments{installer,
                          QStringLiteral("/sp-"),
                          QStringLiteral("/verysilent"),
                          QStringLiteral("/nocancel"),
                          QStringLiteral("/norestart"),
                          QStringLiteral("/suppressmsgboxes")};
    if (withIcons)
        arguments << QStringLiteral("/noicons");
    // Passed as a single list element, so a folder name with spaces needs no quotes.
    arguments << QStringLiteral("/dir=") + folder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The installer waits for this process to end before it starts the new one.
    environment.insert(QStringLiteral("KELVARIN_WAIT_PID"),
                       QString::number(QCoreApplication::applicationPid()));
    // Run through the shell: a downloaded file carries no execute permission.
    if (!m_launch(QStringLiteral("/bin/sh"), arguments, environment)) {
        MessageBox::warning(nullptr, kTitle,
                            tr("Non è stato possibile avviare l'installazione dell'aggiornamento."));
        return false;
    }
    // Only after a successful launch: the installer waits for this process to end.
    m_quit(0);
    return true;
}

void UpdateService::announceAtStartup()
{
    const QString own = ownVersionText();
    // An installer on disk settles the matter: even when it is not offered, the version file below
    // is not announced. A packaged install skips this and looks at the version file.
    if (QFile::exists(installerPath()) && !isPackaged()) {
        if (installAvailable() && m_balloon)
            m_balloon(kBalloonTitle, kInstallerWaitingBalloon, kBalloonMs);
        return;
    }
    if (!QFile::exists(versionFilePath()) || !m_settings.updatesOn())
        return;
    const auto file = readVersionFile(versionFilePath());
    if (file && CompareVersion(own, file->versionLine) == 1 && m_balloon)
        m_balloon(kBalloonTitle, newVersionBalloon(), kBalloonMs);
}

// ---- steps of a check, on this thread -----------------------------------

UpdateSnapshot UpdateService::snapshot()
{
    // Copies what the check needs, so the worker need not read the settings from its own thread.
    UpdateSnapshot s;
    s.connectionType = m_settings.connectionType();
    s.forceConnect = m_settings.forceConnect();
    s.downloadDir = m_settings.downloadDir();
    s.ownVersion = ownVersionText();
    s.packaged = isPackaged();
    s.mode = s.packaged ? int(NotifyOnly) : m_settings.updateMode();
    s.proxyUser = m_settings.proxyUser();
    s.proxyPassword = m_settings.proxyPassword();
    s.site = m_settings.siteAddress();
    s.publicKey = publicKey();
    const QUrl downloadPage = Settings::downloadPage(s.site);
    s.downloadPage = downloadPage.isValid() ? downloadPage.toString() : QString();
    // Remembered for documentComplete(), which runs after the check has ended.
    m_checkConnectionType = s.connectionType;
    return s;
}

void UpdateService::clearLog()
{
    window().clearLog();
}

void UpdateService::addLine(const QString &line)
{
    window().addLine(line);
}

void UpdateService::replaceLastLine(const QString &line)
{
    window().replaceLastLine(line);
}

void UpdateService::setOkEnabled(bool enabled)
{
    window().setOkEnabled(enabled);
}

void UpdateService::closeWindow()
{
    // Tests m_window directly, so closing never creates a window.
    if (!m_window || !m_window->isVisible())
        return;
    // Without this flag the close guard would take the check's own close for the user's and refuse
    // it.
    m_checkClosing = true;
    m_window->close();
    m_checkClosing = false;
}

bool UpdateService::isWindowVisible() const
{
    return m_window && m_window->isVisible();
}

void UpdateService::loadPage(const QUrl &url)
{
    // Set before the load starts, so a page that finishes at once is not ignored by pageLoaded().
    m_pagePending = true;
    m_pageDone = false;
    window().loadPage(url);
}

void UpdateService::settle()
{
    // Same outcome as a tick with nothing due. search() still works afterwards, since it calls
    // timerTick() directly.
    m_timer->stop();
    m_checkedThisSession = true;
}

void UpdateService::writeLastCheck()
{
    m_settings.writeLastUpdateCheck(m_clock.now().date());
}

void UpdateService::refreshInstallButton()
{
    Q_EMIT installAvailabilityChanged(installAvailable());
}

void UpdateService::announce()
{
    // With the tray visible the About box is not used, even when no balloon function is set.
    if (m_trayVisible && m_trayVisible()) {
        if (m_balloon)
            m_balloon(kBalloonTitle, newVersionBalloon(), kBalloonMs);
    } else if (m_showAboutModal) {
        m_showAboutModal();
    }
}

bool UpdateService::isConnected()
{
    // startCheck() fills m_connection before it creates the worker, which is what lets these three
    // steps use it without a test.
    return m_connection->isConnected();
}

bool UpdateService::dial()
{
    return m_connection->dial();
}

void UpdateService::hangUp()
{
    m_connection->hangUp();
}

} // namespace kelvarin
