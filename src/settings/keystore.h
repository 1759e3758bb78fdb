#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace kelvarin {

// Where the per-user key that protects the proxy password lives.
class KeyStore
{
public:
    virtual ~KeyStore() = default;
    // The stored key, or an empty array when there is none or it cannot be had.
    virtual QByteArray loadKey() = 0;
    virtual bool saveKey(const QByteArray &key) = 0;

    // The program's store: the Secret Service when one answers, else a key
    // file in the user's config folder (~/.config/kelvarin/).
    static std::shared_ptr<KeyStore> createDefault();
    static QString defaultKeyFilePath();
};

// A key file readable by its owner only (0600).
class FileKeyStore final : public KeyStore
{
public:
    explicit FileKeyStore(QString path);
    QByteArray loadKey() override;
    bool saveKey(const QByteArray &key) override;
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

// The Secret Service through QtKeychain, with a key file behind it for
// sessions in which no Secret Service runs. Keychain jobs are asynchronous;
// each is waited for in a local event loop with a short timeout.
class KeychainKeyStore final : public KeyStore
{
public:
    explicit KeychainKeyStore(QString fallbackFilePath, int timeoutMs = 3000);
    QByteArray loadKey() override;
    bool saveKey(const QByteArray &key) override;

private:
    FileKeyStore m_file;
    int m_timeoutMs;
};

} // namespace kelvarin
