/*
 * Keeps the key that protects stored passwords, in the desktop's keyring or in a file only its
 * owner can read. The keychain store is asked first and falls back to a file store of its own,
 * both when a read yields no key and when a write fails or times out. Keychain jobs answer
 * asynchronously, so each one is turned into a blocking call with a time limit.
 */
#include "settings/keystore.h"

#include "settings/atomicsave.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;

namespace kelvarin {

namespace {
const QString kService = u"kelvarin"_s;
const QString kKeyName = u"proxy-password-key"_s;
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
} // namespace

QString KeyStore::defaultKeyFilePath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QDir::homePath() + u"/.config"_s;
    return base + u"/kelvarin/proxy.key"_s;
}

std::shared_ptr<KeyStore> KeyStore::createDefault()
{
    return std::make_shared<KeychainKeyStore>(defaultKeyFilePath());
}

FileKeyStore::FileKeyStore(QString path) : m_path(std::move(path)) {}

QByteArray FileKeyStore::loadKey()
{
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // saveKey() ends the base64 text with a line break, which is trimmed off before decoding.
    return QByteArray::fromBase64(f.readAll().trimmed());
}

bool FileKeyStore::saveKey(const QByteArray &key)
{
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    // A folder needs the execute bit for its owner, or the key file in it could not be opened.
    QFile::setPermissions(info.absolutePath(), kOwnerOnly | QFileDevice::ExeOwner);
    // Private from the first byte; a failed write keeps the old key whole.
    QString error;
    if (!saveAtomically(m_path, key.toBase64() + '\n', &error, mode_t(0600)))
        return false;
    return QFile::setPermissions(m_path, kOwnerOnly);
}

KeychainKeyStore::KeychainKeyStore(QString fallbackFilePath, int timeoutMs)
    : m_file(std::move(fallbackFilePath)), m_timeoutMs(timeoutMs)
{
}

namespace {

// Runs a keychain job to its end or to the timeout. The job deletes itself,
// also when it answers after we gave up on it.
template <typename Job, typename OnDone> bool runJob(Job *job, int timeoutMs, OnDone onDone)
{
    job->setAutoDelete(true);
    QEventLoop loop;
    bool finished = false;
    bool ok = false;
    // The lambda writes to locals of this call. With loop as the context object, the connection
    // ends with the loop, so a late answer cannot touch them.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job *j) {
        finished = true;
        ok = j->error() == QKeychain::NoError;
        if (ok)
            onDone(static_cast<Job *>(j));
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    // A job may finish inside start(). Its quit() has then gone by, and entering the loop would
    // wait out the whole timeout.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished && ok;
}

} // namespace

QByteArray KeychainKeyStore::loadKey()
{
    QByteArray key;
    auto *job = new QKeychain::ReadPasswordJob(kService);
    job->setKey(kKeyName);
    runJob(job, m_timeoutMs, [&](QKeychain::ReadPasswordJob *j) { key = j->binaryData(); });
    if (!key.isEmpty())
        return key;
    // Also reached when the keyring answers without a key, so one saved to the file in an earlier
    // session is still found.
    return m_file.loadKey();
}

bool KeychainKeyStore::saveKey(const QByteArray &key)
{
    auto *job = new QKeychain::WritePasswordJob(kService);
    job->setKey(kKeyName);
    job->setBinaryData(key);
    if (runJob(job, m_timeoutMs, [](QKeychain::WritePasswordJob *) {}))
        return true;
    return m_file.saveKey(key);
}

} // namespace kelvarin
