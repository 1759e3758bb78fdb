#include "sync/syncservice.h"

#include "rules/clock.h"
#include "store/reminderstore.h"
#include "netmodule/netmodule.h"
#include "sync/davclient.h"

#include <QStringBuilder>
#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace kelvarin {

QUrl findCalendar(DavClient &client, const QUrl &server, const QString &calendarText,
                  QString *error)
{
    if (!calendarText.isEmpty())
        return server.resolved(QUrl(calendarText));
    // No calendar chosen yet: Kelvarin's own, when the server has it.
    const auto found = client.discover();
    if (!found) {
        *error = u"sincronizzazione non riuscita: "_s % client.lastError();
        return {};
    }
    QStringList names;
    QUrl calendar;
    for (const DavCalendar &c : *found) {
        if (c.displayName == u"Kelvarin"_s)
            calendar = c.url;
        names << c.displayName;
    }
    if (!calendar.isValid())
        *error = u"scegliere il calendario nelle opzioni (Calendario nella sezione "
                 "[Sincronizzazione] di kelvarin.ini); sul server: "_s
                 % (names.isEmpty() ? u"nessun calendario"_s : names.join(u", "_s));
    return calendar;
}

namespace {

struct Job
{
    QString dataFolder;
    SyncConfig config;
    SyncOptions options;
    int timeoutMs = 60'000;
};

// The network module's side of the sync, opened at the first sync.
const SyncNet *syncNet(QString *error)
{
    const auto get = reinterpret_cast<GetSyncNet>(NetModule::resolve(kSyncNet, error));
    return get ? get() : nullptr;
}

// A client for the address of config, or the reason there is none.
std::unique_ptr<DavClient> clientFor(const SyncConfig &config, int timeoutMs, QString *error)
{
    const QUrl server(config.server, QUrl::StrictMode);
    if (config.server.isEmpty()) {
        *error = u"manca l'indirizzo del server"_s;
        return nullptr;
    }
    const SyncNet *net = syncNet(error);
    if (!net)
        return nullptr;
    if (const QString problem = net->addressProblem(server); !problem.isEmpty()) {
        *error = problem % u": "_s % server.toString(QUrl::RemoveUserInfo);
        return nullptr;
    }
    std::unique_ptr<DavClient> client(net->makeClient(server, config.user, config.password));
    client->setTimeout(timeoutMs);
    return client;
}

// Runs on the sync thread: everything it makes (the database connection,
// the network access) is made, used and dropped there.
SyncResult runJob(const Job &job)
{
    SyncResult result;
    const auto client = clientFor(job.config, job.timeoutMs, &result.error);
    if (!client)
        return result;
    ReminderStore store(job.dataFolder);
    if (const StoreResult opened = store.open(); !opened.ok()) {
        result.error = opened.message();
        result.busy = opened.error == StoreError::Busy;
        return result;
    }
    const QUrl server(job.config.server, QUrl::StrictMode);
    const QUrl calendar = findCalendar(*client, server, job.config.calendar, &result.error);
    if (calendar.isValid()) {
        // The module is open: the client came from it.
        SyncEngine engine(store, *client, calendar, *syncNet(&result.error)->codec);
        result = engine.run(job.options);
    }
    store.close();
    return result;
}

QString countsText(const SyncResult &r, const QString &time)
{
    // The engine's one line, with the time the user sees it was done.
    QString s = r.summary();
    const QString head = u"Sincronizzato:"_s;
    if (s.startsWith(head))
        s = u"Sincronizzato alle "_s % time % u':' % s.mid(head.size());
    return s;
}

} // namespace

SyncService::SyncService(QString dataFolder, const Clock &clock, QObject *parent)
    : QObject(parent), m_dataFolder(std::move(dataFolder)), m_clock(clock)
{
    m_thread.setObjectName(u"sync"_s);
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);

    m_debounce.setSingleShot(true);
    m_periodic.setSingleShot(true);
    m_retryTimer.setSingleShot(true);
    // Minutes-long timers need no precision; coarse ones wake the CPU less.
    m_periodic.setTimerType(Qt::VeryCoarseTimer);
    m_retryTimer.setTimerType(Qt::CoarseTimer);
    connect(&m_debounce, &QTimer::timeout, this, [this] { request(Trigger::Automatic); });
    connect(&m_periodic, &QTimer::timeout, this, [this] { request(Trigger::Automatic); });
    connect(&m_retryTimer, &QTimer::timeout, this, [this] { request(Trigger::Automatic); });
}

SyncService::~SyncService()
{
    if (!m_thread.isRunning()) {
        delete m_worker;
        return;
    }
    // A request under way ends at once: the thread's quit leaves every
    // local event loop the client waits in.
    m_thread.quit();
    m_thread.wait();
}

void SyncService::setConfig(const SyncConfig &config)
{
    if (config == m_config)
        return;
    m_config = config;
    ++m_generation;
    m_failures = 0;
    m_question.clear();
    m_retryTimer.stop();
    m_debounce.stop();
    m_periodic.stop();
    setMessage({});
    if (!isConfigured() || !m_started)
        return;
    armPeriodic();
    // New settings are tried soon, not at the next period.
    m_debounce.start(m_timings.debounceMs);
}

void SyncService::noteLocalChange()
{
    if (!isConfigured() || m_changePosted)
        return;
    // Called for every row written: one posted event, one debounce.
    m_changePosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_changePosted = false;
            if (isConfigured())
                m_debounce.start(m_timings.debounceMs);
        },
        Qt::QueuedConnection);
}

void SyncService::start()
{
    m_started = true;
    if (!isConfigured())
        return;
    armPeriodic();
    request(Trigger::Automatic);
}

void SyncService::resumed()
{
    // The network is seldom back at the moment of the resume.
    if (isConfigured())
        m_debounce.start(m_timings.debounceMs);
}

void SyncService::syncNow()
{
    request(Trigger::User);
}

void SyncService::syncConfirmed()
{
    request(Trigger::Confirmed);
}

void SyncService::request(Trigger trigger)
{
    if (!isConfigured())
        return;
    // A question waits for the user: nothing automatic goes past it.
    if (trigger == Trigger::Automatic && !m_question.isEmpty())
        return;
    if (m_running) {
        m_again = true;
        m_againAllowed = m_againAllowed || trigger == Trigger::Confirmed;
        m_againByUser = m_againByUser || trigger != Trigger::Automatic;
        return;
    }
    m_byUser = trigger != Trigger::Automatic;
    launch(trigger == Trigger::Confirmed);
}

void SyncService::launch(bool allowMassDeletion)
{
    m_debounce.stop();
    m_retryTimer.stop();
    m_running = true;
    Q_EMIT syncStarted();
    Job job;
    job.dataFolder = m_dataFolder;
    job.config = m_config;
    job.options.saturdayIsHoliday = m_config.saturdayIsHoliday;
    job.options.now = m_clock.now();
    job.options.allowMassDeletion = allowMassDeletion;
    job.timeoutMs = m_timings.requestTimeoutMs;
    const int generation = m_generation;
    onSyncThread([job] { return runJob(job); },
                 [this, generation](const SyncResult &result) {
                     if (generation == m_generation)
                         finish(result);
                     else
                         finishStale();
                 });
}

template <typename Work, typename Deliver>
void SyncService::onSyncThread(Work work, Deliver deliver)
{
    // Started at the first use: a program that never syncs has no thread.
    if (!m_thread.isRunning())
        m_thread.start();
    QMetaObject::invokeMethod(
        m_worker,
        [this, work, deliver] {
            auto result = work();
            // Posted to this object: dropped if the service is gone by then.
            QMetaObject::invokeMethod(
                this, [deliver, result] { deliver(result); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}


void SyncService::findCalendars(const SyncConfig &config)
{
    const int timeoutMs = m_timings.requestTimeoutMs;
    onSyncThread(
        [config, timeoutMs] {
            std::pair<QList<DavCalendar>, QString> out;
            auto client = clientFor(config, timeoutMs, &out.second);
            if (!client)
                return out;
            if (const auto found = client->discover())
                out.first = *found;
            else
                out.second = client->lastError();
            return out;
        },
        [this](const std::pair<QList<DavCalendar>, QString> &out) {
            Q_EMIT calendarsFound(out.first, out.second);
        });
}

void SyncService::createCalendar(const SyncConfig &config)
{
    const int timeoutMs = m_timings.requestTimeoutMs;
    onSyncThread(
        [config, timeoutMs] {
            std::pair<DavCalendar, QString> out;
            auto client = clientFor(config, timeoutMs, &out.second);
            if (!client)
                return out;
            if (const auto made = client->makeCalendar(u"Kelvarin"_s))
                out.first = *made;
            else
                out.second = client->lastError();
            return out;
        },
        [this](const std::pair<DavCalendar, QString> &out) {
            Q_EMIT calendarMade(out.first, out.second);
        });
}

void SyncService::finishStale()
{
    // Settings changed meanwhile: what came back was about the old ones.
    m_running = false;
    m_again = false;
    m_againAllowed = false;
    if (isConfigured())
        launch(false);
}

void SyncService::finish(const SyncResult &result)
{
    m_running = false;
    const QString time = m_clock.now().time().toString(u"HH:mm"_s);
    if (result.needsConfirmation) {
        // Never applied by itself: told, and kept until the user answers.
        m_question = result.question;
        m_failures = 0;
        m_lastResult = u"Sincronizzazione sospesa: "_s % result.question;
        setMessage(m_lastResult % u" Per procedere: «Sincronizza ora» nelle opzioni."_s);
        if (m_byUser)
            Q_EMIT confirmationNeeded(result.question);
    } else if (!result.ok) {
        ++m_failures;
        const int shift = std::min(m_failures - 1, 20);
        const qint64 pause = qint64(m_timings.firstRetryMs) << shift;
        m_retryTimer.start(int(std::min<qint64>(pause, m_timings.maxRetryMs)));
        m_lastResult = result.summary();
        // One message for a run of failures, not one per retry.
        setMessage(m_lastResult % u" Nuovo tentativo automatico."_s);
    } else {
        m_failures = 0;
        m_question.clear();
        m_lastResult = countsText(result, time);
        setMessage({});
        if (result.conflicts > 0)
            Q_EMIT conflictsKept(m_lastResult);
        if (result.received > 0)
            Q_EMIT remoteChangesReceived();
    }
    Q_EMIT lastResultChanged(m_lastResult);
    Q_EMIT syncFinished(result);
    armPeriodic();
    if (m_again) {
        const bool allowed = m_againAllowed;
        m_byUser = m_againByUser;
        m_again = m_againAllowed = m_againByUser = false;
        if (allowed || m_question.isEmpty() || m_byUser)
            launch(allowed);
    }
}

void SyncService::setMessage(const QString &text)
{
    if (text == m_message)
        return;
    m_message = text;
    Q_EMIT messageChanged(text);
}

void SyncService::armPeriodic()
{
    // While failing, the retry's growing pause decides alone.
    if (isConfigured() && m_config.minutes > 0 && m_failures == 0)
        m_periodic.start(m_config.minutes * 60'000);
    else
        m_periodic.stop();
}

} // namespace kelvarin
