#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace kelvarin {

// Ed25519 signature of a release: it covers the version line and the
// installer's bytes together, so a signed old installer cannot be offered
// under a newer version line. The installer is hashed in blocks (SHA-512) and
// the signature covers "version line, LF, hash", so nothing holds the whole
// file in memory. Keys and signatures travel as base64.
class UpdateSignature
{
public:
    struct KeyPair
    {
        QByteArray publicKey; // base64, 32 bytes
        QByteArray secretKey; // base64, 64 bytes
    };

    // The release key the program trusts when the settings name none.
    static QByteArray defaultPublicKey();

    static KeyPair generateKeyPair();
    // Empty when the key or the installer cannot be read.
    static QByteArray sign(const QString &versionLine, const QString &installerPath,
                           const QByteArray &secretKeyBase64);
    static bool verify(const QString &versionLine, const QString &installerPath,
                       const QByteArray &signatureBase64, const QByteArray &publicKeyBase64);

    // The version an installer carries: the version line of the version file
    // beside it, when its signature verifies over that line and the
    // installer. A file with no valid signature has no version.
    static std::optional<QString> installerVersion(const QString &installerPath,
                                                   const QString &versionFilePath,
                                                   const QByteArray &publicKeyBase64);

private:
    static std::optional<QByteArray> signedMessage(const QString &versionLine,
                                                   const QString &installerPath);
};

} // namespace kelvarin
