#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace kelvarin {

// What a check reads once, on the user-interface thread, when it starts.
struct UpdateSnapshot
{
    int connectionType = 0; // 0 modem (the system's connection), 1 proxy or LAN
    bool forceConnect = false;
    QString downloadDir;
    QString ownVersion;
    int mode = 0; // 0 announce, 1 download, 2 download and install
    QString proxyUser;
    QString proxyPassword;
    QUrl site;            // scheme and host of the maker's web site; invalid when unusable
    QByteArray publicKey; // base64 Ed25519 key releases are signed with
    // Installed from the system's package: a newer version is announced with
    // where to get it, never downloaded (mode is then 0).
    bool packaged = false;
    QString downloadPage; // the site's download page; empty when unusable
};

// The steps of a check that touch windows, settings or program-wide state.
// The check calls them on the user-interface thread and waits for each.
class UpdateHost
{
public:
    virtual ~UpdateHost() = default;

    virtual UpdateSnapshot snapshot() = 0;
    virtual void clearLog() = 0;
    virtual void addLine(const QString &line) = 0;
    virtual void replaceLastLine(const QString &line) = 0;
    virtual void setOkEnabled(bool enabled) = 0;
    virtual void closeWindow() = 0;
    virtual bool isWindowVisible() const = 0;
    virtual void loadPage(const QUrl &url) = 0;
    // Stops the update timer and remembers that this run has settled a check.
    virtual void settle() = 0;
    // Today into Aggiornamenti/DataUltimaRicerca, only when the file exists.
    virtual void writeLastCheck() = 0;
    virtual void refreshInstallButton() = 0;
    // A newer version in announce-only mode: balloon or About box (modal).
    virtual void announce() = 0;
    virtual bool isConnected() = 0;
    virtual bool dial() = 0;
    virtual void hangUp() = 0;
};

} // namespace kelvarin
