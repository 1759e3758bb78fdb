#include "update/updatecheck.h"

#include "update/connectionlayer.h"
#include "update/packageinstall.h"
#include "update/pagefetch.h"
#include "update/updaterules.h"
#include "update/updatesignature.h"

#include <QAuthenticator>
#include <QElapsedTimer>
#include <QTemporaryFile>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QStorageInfo>
#include <QThread>
#include <QTimer>

namespace kelvarin {

namespace {
const QString kSearching = QStringLiteral("Ricerca aggiornamenti...");
const QString kFailed = QStringLiteral("...fallita!");
const QString kFetched = QStringLiteral("...riuscita!");
const QString kReadError = QStringLiteral("Errore lettura versione!");
const QString kBadVersionFile = QStringLiteral("Errore sul file di versione!");
const QString kUpToDate = QStringLiteral("Programma già aggiornato.");
const QString kDownloading = QStringLiteral("Download in corso...");
const QString kCheckingMd5 = QStringLiteral("Verifica MD5...");
const QString kMd5Good = QStringLiteral("...MD5 corretto!");
const QString kMd5Bad = QStringLiteral("...MD5 errato!");
const QString kSignatureBad = QStringLiteral("...firma digitale non valida!");
const QString kDone = QStringLiteral("Download terminato con successo!");
const QString kDownloadFailed = QStringLiteral("Attenzione! Download fallito.");
const QString kSearchAborted = QStringLiteral("Ricerca annullata.");
const QString kDownloadAborted = QStringLiteral("Download annullato.");
const QString kModeOneMessage = QStringLiteral(
    "E' stata scaricata una nuova versione del programma. Per installarla, selezionare il "
    "pulsante \"Installa\" dal tab \"Aggiornamenti\" del form \"Opzioni\".");

// The system's proxy settings (the environment's http_proxy and no_proxy).
class SystemProxies final : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        return systemProxyForQuery(query);
    }
};

// HTTP answers (a 404 page, a server error) still carry a body to save; the
// network and proxy errors below 200 mean the transfer itself failed.
bool isHttpAnswer(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::NoError || error >= QNetworkReply::ContentAccessDenied;
}
} // namespace

UpdateCheck::UpdateCheck(UpdateHost &host, QObject *uiContext, UpdateTimings timings)
    : m_host(host), m_uiContext(uiContext), m_timings(timings)
{
}

void UpdateCheck::abortByUser()
{
    m_aborted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_reply)
                m_reply->abort();
        },
        Qt::QueuedConnection);
}

bool UpdateCheck::isConfiguredProxy(const QNetworkProxy &proxy) const
{
    if (proxy.type() != QNetworkProxy::HttpProxy && proxy.type() != QNetworkProxy::HttpCachingProxy)
        return false;
    const QList<QNetworkProxy> configured =
        QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(m_requestUrl));
    return std::any_of(configured.begin(), configured.end(), [&](const QNetworkProxy &p) {
        return p.type() != QNetworkProxy::NoProxy && p.type() != QNetworkProxy::DefaultProxy &&
               !p.hostName().isEmpty() &&
               p.hostName().compare(proxy.hostName(), Qt::CaseInsensitive) == 0 &&
               p.port() == proxy.port();
    });
}

void UpdateCheck::cancel()
{
    {
        std::lock_guard lock(m_waiting->mutex);
        m_waiting->cancelled = true;
        m_cancelled = true;
    }
    m_waiting->wake.notify_all();
    // Aborts a transfer in progress on the check's own thread.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_reply)
                m_reply->abort();
        },
        Qt::QueuedConnection);
}

bool UpdateCheck::ui(const std::function<void()> &step)
{
    if (m_cancelled || !m_uiContext)
        return false;
    QObject *context = m_uiContext.data();
    if (context->thread() == QThread::currentThread()) {
        step();
        return true;
    }
    auto done = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        context,
        [waiting = m_waiting, step, done] {
            {
                std::lock_guard lock(waiting->mutex);
                if (waiting->cancelled)
                    return;
            }
            step();
            {
                std::lock_guard lock(waiting->mutex);
                *done = true;
            }
            waiting->wake.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(m_waiting->mutex);
    m_waiting->wake.wait(lock, [&] { return *done || m_waiting->cancelled; });
    return *done;
}

void UpdateCheck::pause()
{
    // Waited on the check's thread so the interface stays responsive.
    std::unique_lock lock(m_waiting->mutex);
    m_waiting->wake.wait_for(lock, std::chrono::milliseconds(m_timings.failurePauseMs),
                             [&] { return m_waiting->cancelled; });
}

void UpdateCheck::report(const QString &line)
{
    ui([&] { m_host.addLine(line); });
    pause();
    ui([&] { m_host.closeWindow(); });
}

QUrl UpdateCheck::resource(const QString &path) const
{
    QUrl url = m_snap.site;
    QString base = url.path();
    while (base.endsWith(u'/'))
        base.chop(1);
    url.setPath(base + path);
    return url;
}

void UpdateCheck::run()
{
    QNetworkAccessManager nam;
    m_nam = &nam;
    nam.setProxyFactory(new SystemProxies);
    // Redirects are followed on the same site only.
    nam.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    nam.setAutoDeleteReplies(false);
    connect(&nam, &QNetworkAccessManager::proxyAuthenticationRequired, this,
            [this](const QNetworkProxy &proxy, QAuthenticator *auth) {
                // The proxy credentials go once per request to the proxy the
                // system names for this address. A 407 from anything else
                // (the site itself, when no proxy is in the way) gets nothing.
                if (!m_withCredentials || m_snap.proxyUser.isEmpty() || m_proxyAttempts++ > 0 ||
                    !isConfiguredProxy(proxy))
                    return;
                auth->setUser(m_snap.proxyUser);
                auth->setPassword(m_snap.proxyPassword);
            });

    ui([&] { m_snap = m_host.snapshot(); });
    ui([&] {
        m_host.setOkEnabled(false);
        m_host.clearLog();
        m_host.addLine(kSearching);
    });
    if (m_snap.connectionType == 0)
        runModem();
    else
        runLan();
    m_nam = nullptr;
    Q_EMIT finished();
}

void UpdateCheck::runModem()
{
    bool connected = false;
    ui([&] { connected = m_host.isConnected(); });
    bool dialled = false;
    if (!connected) {
        bool ok = false;
        if (m_snap.forceConnect)
            ui([&] { ok = m_host.dial(); });
        if (!ok) {
            report(kFailed);
            return;
        }
        dialled = true;
    }
    m_withCredentials = false;
    const auto ending = [&] {
        if (dialled && m_snap.forceConnect)
            ui([&] { m_host.hangUp(); });
        ui([&] {
            if (m_host.isWindowVisible())
                m_host.setOkEnabled(true);
        });
    };
    if (!checkVersion()) {
        ending();
        return;
    }
    // After a good download the page-load handler hangs up and enables OK.
    if (!downloadInstaller())
        ending();
}

void UpdateCheck::runLan()
{
    m_withCredentials = true;
    if (checkVersion())
        downloadInstaller();
    lanEnding();
}

// Why a download broke off, said before the failure line.
QString UpdateCheck::transferProblem(Transfer transfer)
{
    switch (transfer) {
    case Transfer::Failed:
        return QStringLiteral("Il trasferimento si è interrotto.");
    case Transfer::FileError:
        return QStringLiteral("Impossibile scrivere nella cartella di download!");
    case Transfer::BadLength:
        return QStringLiteral("Lunghezza del file non valida!");
    case Transfer::TooLarge:
        return QStringLiteral("Il file annunciato è troppo grande!");
    case Transfer::NoSpace:
        return QStringLiteral("Spazio insufficiente per il download!");
    case Transfer::WrongLength:
        return QStringLiteral("Il file ricevuto non ha la lunghezza annunciata!");
    case Transfer::TooSlow:
        return QStringLiteral("Il trasferimento è troppo lento!");
    case Transfer::Ok:
    case Transfer::Redirected:
    case Transfer::Aborted:
    case Transfer::NoResponse:
    case Transfer::Cancelled:
        break;
    }
    return {};
}

void UpdateCheck::lanEnding()
{
    ui([&] {
        if (m_host.isWindowVisible())
            m_host.setOkEnabled(true);
    });
}

namespace {
// A new file beside target, created exclusively (never an existing file or a
// link planted at a guessed name); removed unless it is renamed into place.
std::unique_ptr<QTemporaryFile> partFile(const QString &target)
{
    const QFileInfo info(target);
    auto file = std::make_unique<QTemporaryFile>(
        info.absoluteDir().filePath(u'.' + info.fileName() + QStringLiteral(".XXXXXX")));
    if (!file->open())
        return nullptr;
    return file;
}

// rename(2) replaces the name itself: a link at the target is replaced, not
// followed, and readers see the old file or the new one, never half of it.
bool renameOver(QTemporaryFile &file, const QString &target)
{
    file.close();
    if (::rename(QFile::encodeName(file.fileName()).constData(),
                 QFile::encodeName(target).constData()) != 0)
        return false;
    file.setAutoRemove(false);
    return true;
}
} // namespace

bool UpdateCheck::checkVersion()
{
    const QString verPath = QDir(m_snap.downloadDir).filePath(versionFileName());
    if (!m_snap.site.isValid()) {
        report(kFailed);
        return false;
    }
    // The new version file is received beside the old one, which stays until
    // a usable one has arrived.
    const auto part = partFile(verPath);
    if (!part) {
        report(kReadError);
        return false;
    }
    const Transfer got = fetch(resource(QStringLiteral("/software/version/ver.txt")), *part, false);
    if (got == Transfer::Cancelled)
        return false;
    if (got == Transfer::Aborted) {
        report(kSearchAborted);
        return false;
    }
    if (got == Transfer::FileError) {
        report(kReadError);
        return false;
    }
    if (got != Transfer::Ok) {
        report(kFailed);
        return false;
    }
    ui([&] { m_host.addLine(kFetched); });

    part->seek(0);
    m_offeredBytes = part->read(MaxVersionFileBytes);
    m_offered = parseVersionFile(m_offeredBytes);
    switch (CompareVersion(m_snap.ownVersion, m_offered.versionLine)) {
    case 2:
        // No version file (an error page, garbage): the last good one stays.
        report(kBadVersionFile);
        return false;
    case 0:
        ui([&] { m_host.settle(); });
        QFile::remove(verPath);
        ui([&] { m_host.addLine(kUpToDate); });
        ui([&] { m_host.writeLastCheck(); });
        pause();
        ui([&] { m_host.closeWindow(); });
        return false;
    default:
        break;
    }
    if (!renameOver(*part, verPath)) {
        report(kReadError);
        return false;
    }
    if (m_snap.mode == 0 || m_snap.packaged) {
        if (m_snap.packaged) {
            ui([&] {
                m_host.addLine(packagedUpdateText(m_offered.versionLine, m_snap.downloadPage));
            });
            pause();
        }
        // The version file stays, for the About box and the next start.
        ui([&] { m_host.closeWindow(); });
        ui([&] { m_host.announce(); });
        ui([&] {
            m_host.settle();
            m_host.writeLastCheck();
        });
        return false;
    }
    return true;
}

// The verified download and the version file it was verified with go into
// place together; an older verified installer stays until then.
bool UpdateCheck::keepInstaller(QTemporaryFile &downloaded)
{
    const QDir dir(m_snap.downloadDir);
    const auto info = partFile(dir.filePath(installerInfoFileName()));
    if (!info || info->write(m_offeredBytes) != m_offeredBytes.size() || !info->flush())
        return false;
    return renameOver(*info, dir.filePath(installerInfoFileName())) &&
           renameOver(downloaded, dir.filePath(installerFileName()));
}

bool UpdateCheck::downloadInstaller()
{
    const QDir dir(m_snap.downloadDir);
    const QString installer = dir.filePath(installerFileName());
    ui([&] {
        m_host.addLine(kDownloading);
        m_host.addLine(progressText(0, 1));
    });
    const auto part = partFile(installer);
    const Transfer got =
        part ? fetch(resource(QStringLiteral("/software/Kelvarin_setup.exe")), *part, true)
             : Transfer::FileError;
    if (got == Transfer::Cancelled)
        return false;
    if (got == Transfer::Aborted) {
        report(kDownloadAborted);
        return false;
    }
    if (got != Transfer::Ok) {
        // A partial installer is of no use to anyone; it goes with its file.
        const QString why = transferProblem(got);
        if (!why.isEmpty())
            ui([&] { m_host.addLine(why); });
        report(kDownloadFailed);
        return false;
    }

    ui([&] { m_host.addLine(kCheckingMd5); });
    bool good = false;
    if (FileMD5(part->fileName()) == m_offered.md5Line.toUpper()) {
        ui([&] { m_host.addLine(kMd5Good); });
        // Nothing unsigned is kept where "Installa" could run it.
        good = UpdateSignature::verify(m_offered.versionLine, part->fileName(),
                                       m_offered.signatureLine.toLatin1(), m_snap.publicKey);
        if (!good)
            ui([&] { m_host.addLine(kSignatureBad); });
    } else {
        ui([&] { m_host.addLine(kMd5Bad); });
    }
    if (!good) {
        report(kDownloadFailed);
        return false;
    }
    if (!keepInstaller(*part)) {
        ui([&] { m_host.addLine(transferProblem(Transfer::FileError)); });
        report(kDownloadFailed);
        return false;
    }
    ui([&] {
        m_host.loadPage(resource(QStringLiteral("/software/aggiornamento.asp")));
        m_host.addLine(kDone);
    });
    ui([&] {
        m_host.settle();
        m_host.writeLastCheck();
        m_host.refreshInstallButton();
    });
    if (m_snap.mode == 1)
        ui([&] {
            m_host.addLine(QString());
            m_host.addLine(kModeOneMessage);
        });
    return true;
}

namespace {
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == u"https" ? 443 : 80) == b.port(b.scheme() == u"https" ? 443 : 80);
}
constexpr int kMaxRedirects = 5;
} // namespace

// Redirects are followed here, one request each, so the length and the
// bytes read are always those of the final answer; only on the same site.
UpdateCheck::Transfer UpdateCheck::fetch(QUrl url, QFile &file, bool installer)
{
    QElapsedTimer started;
    started.start();
    for (int redirects = 0;; ++redirects) {
        QUrl target;
        const Transfer got = fetchOnce(url, file, installer, started, &target);
        if (got != Transfer::Redirected)
            return got;
        if (redirects >= kMaxRedirects || !sameOrigin(url, target))
            return Transfer::Failed;
        url = target;
    }
}

// Straight from the site, never from a cache, with redirects followed by
// hand (same origin only).
static QNetworkRequest transferRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Kelvarin"));
    // The announced length and the digest are of the bytes on the server.
    request.setRawHeader("Accept-Encoding", "identity");
    return request;
}

// The installer's announced length: present, readable, within the limit and
// the free space of the download folder. Ok with the length in `length`.
UpdateCheck::Transfer UpdateCheck::installerLength(const QNetworkReply &reply, const QFile &file,
                                                   qint64 *length)
{
    if (!reply.hasRawHeader("Content-Length"))
        return Transfer::BadLength;
    const auto announced = parseContentLength(reply.rawHeader("Content-Length"));
    if (!announced)
        return Transfer::BadLength;
    if (*announced > MaxInstallerBytes)
        return Transfer::TooLarge;
    const QStorageInfo storage(QFileInfo(file.fileName()).absolutePath());
    if (storage.isValid() && *announced > storage.bytesAvailable())
        return Transfer::NoSpace;
    *length = *announced;
    return Transfer::Ok;
}

UpdateCheck::Transfer UpdateCheck::fetchOnce(const QUrl &url, QFile &file, bool installer,
                                             const QElapsedTimer &started, QUrl *redirect)
{
    if (m_cancelled)
        return Transfer::Cancelled;
    if (m_aborted)
        return Transfer::Aborted;

    m_proxyAttempts = 0;
    m_requestUrl = url;
    QNetworkReply *reply = m_nam->get(transferRequest(url));
    m_reply = reply;
    // Qt holds no more than a few blocks ahead of what was written.
    reply->setReadBufferSize(16 * 1024);

    Transfer result = Transfer::Ok;
    bool headersSeen = false;
    bool redirected = false;
    qint64 announced = -1;
    qint64 total = 0;
    QString lastProgress = progressText(0, 1);
    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(m_timings.readTimeoutMs);
    // The whole transfer's time, redirects included: what the length needs at
    // the lowest rate, plus a margin. Until the length is known, the margin.
    QTimer deadline;
    deadline.setSingleShot(true);
    const auto setDeadline = [&](qint64 length) {
        const qint64 rate = std::max<qint64>(1, m_timings.minBytesPerSecond);
        const qint64 allowed = m_timings.deadlineBaseMs + length * 1000 / rate;
        deadline.start(int(std::clamp<qint64>(allowed - started.elapsed(), 0, INT_MAX)));
    };
    setDeadline(installer ? 0 : MaxVersionFileBytes);

    const auto stop = [&](Transfer why) {
        if (result == Transfer::Ok)
            result = why;
        reply->abort();
    };
    const auto onHeaders = [&] {
        if (headersSeen)
            return;
        headersSeen = true;
        const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (target.isValid() && status >= 300 && status < 400) {
            redirected = true;
            *redirect = url.resolved(target.toUrl());
            return;
        }
        // A proxy's refusal (or a site posing as one): nothing of it is kept.
        if (status == 407) {
            stop(Transfer::NoResponse);
            return;
        }
        if (!installer)
            return;
        if (const Transfer refused = installerLength(*reply, file, &announced);
            refused != Transfer::Ok) {
            stop(refused);
            return;
        }
        setDeadline(announced);
    };
    const auto onData = [&] {
        idle.start();
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            onHeaders();
        char block[1024];
        while (result == Transfer::Ok && reply->bytesAvailable() > 0) {
            const qint64 n = reply->read(block, sizeof block);
            if (n <= 0)
                break;
            if (redirected)
                continue; // the redirect's own page is no part of the file
            const qint64 limit = installer ? announced : MaxVersionFileBytes;
            if (total + n > limit) {
                stop(installer ? Transfer::WrongLength : Transfer::Failed);
                return;
            }
            if (file.write(block, n) != n || !file.flush()) {
                stop(Transfer::FileError);
                return;
            }
            total += n;
            if (installer) {
                const QString progress = progressText(total, announced);
                if (progress != lastProgress) {
                    lastProgress = progress;
                    ui([&] { m_host.replaceLastLine(progress); });
                }
            }
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        idle.start();
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            onHeaders();
    });
    connect(reply, &QNetworkReply::readyRead, &loop, onData);
    connect(reply, &QNetworkReply::downloadProgress, &loop, [&] { idle.start(); });
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    connect(&idle, &QTimer::timeout, &loop, [&] { stop(Transfer::Failed); });
    connect(&deadline, &QTimer::timeout, &loop, [&] { stop(Transfer::TooSlow); });
    idle.start();
    if (!reply->isFinished())
        loop.exec();
    if (result == Transfer::Ok)
        onData();

    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A proxy that refuses us, or a site that pretends to be one, is no
    // answer from the site.
    const bool answered = status.isValid() && status.toInt() != 407;
    m_reply = nullptr;
    reply->deleteLater();

    if (m_cancelled)
        return Transfer::Cancelled;
    if (m_aborted)
        return Transfer::Aborted;
    if (result == Transfer::Ok) {
        if (!answered)
            result = Transfer::NoResponse;
        else if (!isHttpAnswer(error))
            result = Transfer::Failed;
        else if (redirected)
            result = Transfer::Redirected;
        else if (installer && !headersSeen)
            result = Transfer::BadLength;
        else if (installer && total != announced)
            result = Transfer::WrongLength;
    }
    if (file.error() != QFileDevice::NoError && result == Transfer::Ok)
        result = Transfer::FileError;
    return result;
}

const UpdateNet &linkedUpdateNet()
{
    static const UpdateNet net{
        [](UpdateHost &host, QObject *uiContext, const UpdateTimings &timings) -> UpdateRun * {
            return new UpdateCheck(host, uiContext, timings);
        },
        []() -> ConnectionLayer * { return new SystemConnectionLayer; },
        []() -> PageFetch * { return new NetworkPageFetch; },
    };
    return net;
}

} // namespace kelvarin
