#include "update/updatecheck.h"

#include "update/updaterules.h"
#include "update/updatesignature.h"

#include <QAuthenticator>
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
            [this](const QNetworkProxy &, QAuthenticator *auth) {
                // The proxy credentials go to the proxy only, once per request;
                // the site itself never receives them.
                if (!m_withCredentials || m_snap.proxyUser.isEmpty() || m_proxyAttempts++ > 0)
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
    downloadInstaller();
    // After a good download the page-load handler hangs up and enables OK.
    if (!QFile::exists(QDir(m_snap.downloadDir).filePath(installerFileName())))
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
    case Transfer::Ok:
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

bool UpdateCheck::checkVersion()
{
    const QString verPath = QDir(m_snap.downloadDir).filePath(versionFileName());
    if (!m_snap.site.isValid()) {
        report(kFailed);
        return false;
    }
    const Transfer got = fetch(resource(QStringLiteral("/software/version/ver.txt")), verPath, false);
    if (got == Transfer::Cancelled)
        return false;
    if (got == Transfer::FileError) {
        QFile::remove(verPath);
        report(kReadError);
        return false;
    }
    if (got != Transfer::Ok) {
        // A version file cut short is no version file.
        QFile::remove(verPath);
        report(kFailed);
        return false;
    }
    ui([&] { m_host.addLine(kFetched); });

    const auto file = readVersionFile(verPath);
    if (!file) {
        report(kReadError);
        return false;
    }
    switch (CompareVersion(m_snap.ownVersion, file->versionLine)) {
    case 2:
        QFile::remove(verPath);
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
    if (m_snap.mode == 0) {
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

void UpdateCheck::downloadInstaller()
{
    const QDir dir(m_snap.downloadDir);
    const QString installer = dir.filePath(installerFileName());
    ui([&] {
        m_host.addLine(kDownloading);
        m_host.addLine(progressText(0, 1));
    });
    const Transfer got =
        fetch(resource(QStringLiteral("/software/Kelvarin_setup.exe")), installer, true);
    if (got == Transfer::Cancelled)
        return;
    if (got != Transfer::Ok) {
        // A partial installer is of no use to anyone.
        QFile::remove(installer);
        const QString why = transferProblem(got);
        if (!why.isEmpty())
            ui([&] { m_host.addLine(why); });
        report(kDownloadFailed);
        return;
    }

    const auto file = readVersionFile(dir.filePath(versionFileName()));
    if (QFile::exists(installer)) {
        ui([&] { m_host.addLine(kCheckingMd5); });
        const QString expected = file ? file->md5Line.toUpper() : QString();
        if (FileMD5(installer) == expected) {
            ui([&] { m_host.addLine(kMd5Good); });
            if (!file || !UpdateSignature::verify(file->versionLine, installer,
                                                  file->signatureLine.toLatin1(),
                                                  m_snap.publicKey)) {
                // Nothing unsigned is kept where "Installa" could run it.
                QFile::remove(installer);
                ui([&] { m_host.addLine(kSignatureBad); });
            }
        } else {
            QFile::remove(installer);
            ui([&] { m_host.addLine(kMd5Bad); });
        }
    }
    if (!QFile::exists(installer)) {
        report(kDownloadFailed);
        return;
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
}

UpdateCheck::Transfer UpdateCheck::fetch(const QUrl &url, const QString &path, bool installer)
{
    if (m_cancelled)
        return Transfer::Cancelled;
    QFile file(path);
    // Unbuffered: each block goes to the file as it arrives.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return Transfer::FileError;

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Kelvarin"));
    m_proxyAttempts = 0;
    QNetworkReply *reply = m_nam->get(request);
    m_reply = reply;
    // Qt holds no more than a few blocks ahead of what was written.
    reply->setReadBufferSize(16 * 1024);

    Transfer result = Transfer::Ok;
    bool headersSeen = false;
    qint64 announced = -1;
    qint64 total = 0;
    QString lastProgress = progressText(0, 1);
    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(m_timings.readTimeoutMs);

    const auto stop = [&](Transfer why) {
        if (result == Transfer::Ok)
            result = why;
        reply->abort();
    };
    const auto onHeaders = [&] {
        if (headersSeen)
            return;
        headersSeen = true;
        if (!installer)
            return;
        if (!reply->hasRawHeader("Content-Length")) {
            stop(Transfer::BadLength);
            return;
        }
        const auto length = parseContentLength(reply->rawHeader("Content-Length"));
        if (!length) {
            stop(Transfer::BadLength);
            return;
        }
        const QStorageInfo storage(QFileInfo(path).absolutePath());
        if (*length > MaxInstallerBytes) {
            stop(Transfer::TooLarge);
            return;
        }
        if (storage.isValid() && *length > storage.bytesAvailable()) {
            stop(Transfer::NoSpace);
            return;
        }
        announced = *length;
    };
    const auto onData = [&] {
        idle.start();
        onHeaders();
        char block[1024];
        while (result == Transfer::Ok && reply->bytesAvailable() > 0) {
            const qint64 n = reply->read(block, sizeof block);
            if (n <= 0)
                break;
            const qint64 limit = installer ? announced : MaxVersionFileBytes;
            if (total + n > limit) {
                stop(installer ? Transfer::WrongLength : Transfer::Failed);
                return;
            }
            if (file.write(block, n) != n) {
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
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
            !reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid())
            onHeaders();
    });
    connect(reply, &QNetworkReply::readyRead, &loop, onData);
    connect(reply, &QNetworkReply::downloadProgress, &loop, [&] { idle.start(); });
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    connect(&idle, &QTimer::timeout, &loop, [&] { stop(Transfer::Failed); });
    idle.start();
    if (!reply->isFinished())
        loop.exec();
    if (result == Transfer::Ok)
        onData();

    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A proxy that refuses us is no answer from the site.
    const bool answered = status.isValid() && status.toInt() != 407;
    m_reply = nullptr;
    reply->deleteLater();

    if (m_cancelled)
        return Transfer::Cancelled;
    if (result == Transfer::Ok) {
        if (!answered)
            result = Transfer::NoResponse;
        else if (!isHttpAnswer(error))
            result = Transfer::Failed;
        else if (installer && !headersSeen)
            result = Transfer::BadLength;
        else if (installer && total != announced)
            result = Transfer::WrongLength;
    }
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        if (result == Transfer::Ok)
            result = Transfer::FileError;
    }
    file.close();
    return result;
}

} // namespace kelvarin
