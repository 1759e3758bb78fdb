#pragma once

#include "update/updatehost.h"
#include "update/updatenet.h"
#include "update/updaterules.h"

#include <QObject>
#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QElapsedTimer;
class QFile;
class QNetworkAccessManager;
class QNetworkProxy;
class QTemporaryFile;
class QNetworkReply;

namespace kelvarin {

// One update check, run on a thread of its own: fetch the version file,
// compare, download the installer in 1024-byte blocks straight to the file,
// check its digest and signature. Every step that touches the user interface
// goes through the host on the thread of uiContext, and the check waits.
class UpdateCheck final : public QObject, public UpdateRun
{
    Q_OBJECT

public:
    static constexpr qint64 MaxVersionFileBytes = 64 * 1024;
    static constexpr qint64 MaxInstallerBytes = qint64(1) << 30;

    UpdateCheck(UpdateHost &host, QObject *uiContext, UpdateTimings timings);

    QObject *object() override { return this; }
    // The whole check; returns when it has ended.
    void run() override;
    // From any thread: stop waiting for the interface and abort transfers.
    void cancel() override;
    // From any thread: the user closed the window. The transfer in progress
    // (or the next one) ends, and the check says so before it closes.
    void abortByUser() override;

    static QString versionFileName() { return QStringLiteral("ver.txt"); }
    static QString installerFileName() { return QStringLiteral("agg_kelvarin.exe"); }
    // The version file the kept installer was verified with; it stays with the
    // installer while later checks replace or delete "ver.txt".
    static QString installerInfoFileName() { return QStringLiteral("agg_kelvarin.ver"); }

Q_SIGNALS:
    void finished();

private:
    enum class Transfer
    {
        Ok,
        NoResponse,  // nothing came back: refused, unreachable, proxy refused
        Failed,      // the transfer broke off, timed out or was redirected away
        FileError,   // the file could not be created or written
        BadLength,   // the announced length is missing, not a number or 0
        TooLarge,    // more than any installer needs
        NoSpace,     // more than the download folder can hold
        WrongLength, // more or fewer bytes than announced
        TooSlow,     // past the deadline for its length
        Redirected,  // a redirect answer: the target is asked next
        Aborted,     // the user closed the window
        Cancelled,
    };

    bool ui(const std::function<void()> &step);
    void report(const QString &line); // line, pause, window closed
    void pause();
    Transfer fetch(QUrl url, QFile &file, bool installer);
    static Transfer installerLength(const QNetworkReply &reply, const QFile &file, qint64 *length);
    Transfer fetchOnce(const QUrl &url, QFile &file, bool installer, const QElapsedTimer &started,
                       QUrl *redirect);
    bool isConfiguredProxy(const QNetworkProxy &proxy) const;
    QUrl resource(const QString &path) const;
    void runLan();
    void runModem();
    bool checkVersion();     // false when the check has ended
    bool downloadInstaller(); // false unless a verified installer is kept
    void lanEnding();
    static QString transferProblem(Transfer transfer);
    bool keepInstaller(QTemporaryFile &downloaded);

    UpdateHost &m_host;
    QPointer<QObject> m_uiContext;
    UpdateTimings m_timings;
    UpdateSnapshot m_snap;
    QNetworkAccessManager *m_nam = nullptr;
    QPointer<QNetworkReply> m_reply;
    int m_proxyAttempts = 0;
    bool m_withCredentials = false;
    QUrl m_requestUrl;      // the address asked now, for the proxy it goes through
    VersionFile m_offered;  // the version file of this check, as received
    QByteArray m_offeredBytes;

    // Shared with the steps queued to the interface, which may run after
    // a cancelled check is gone.
    struct Waiting
    {
        std::mutex mutex;
        std::condition_variable wake;
        bool cancelled = false;
    };
    std::shared_ptr<Waiting> m_waiting = std::make_shared<Waiting>();
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_aborted{false};
};

// The update commands' network side, as the network module offers it.
const UpdateNet &linkedUpdateNet();

} // namespace kelvarin
