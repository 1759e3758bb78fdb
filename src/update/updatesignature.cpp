/*
 * Makes and checks Ed25519 signatures over a release, with libsodium doing the cryptography.
 * Signing and verifying both build their bytes through signedMessage, so the two sides stay in
 * step; changing that layout would make existing signatures fail. installerVersion sits on top and
 * gives out a version line only after verify has accepted it. Failures come back as an empty value
 * or false, and no state is kept beyond the one-time library start.
 */
#include "update/updatesignature.h"

#include "update/updaterules.h"

#include <QFile>
#include <sodium.h>

namespace kelvarin {

namespace {
bool sodiumReady()
{
    // sodium_init returns 0 the first time, 1 when already started and -1 on failure, so both
    // non-negative results count as ready. The static runs it once, even with several threads
    // calling.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<QByteArray> fromBase64(const QByteArray &text, qsizetype size)
{
    // Trimming lets a key or signature carry a trailing line break; a bad character inside fails
    // the whole decode instead of being skipped.
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    // The exact size matters because libsodium takes bare pointers and reads a fixed length: 32
    // bytes for a public key, 64 for a signature.
    if (!decoded || decoded.decoded.size() != size)
        return std::nullopt;
    return decoded.decoded;
}
} // namespace

QByteArray UpdateSignature::defaultPublicKey()
{
    return QByteArrayLiteral("iuG+hvEvn3C5OPA6SxQtNNUKOrAldxd+oJXx3diDOvQ=");
}

UpdateSignature::KeyPair UpdateSignature::generateKeyPair()
{
    KeyPair pair;
    // Without the library both fields of the pair stay empty.
    if (!sodiumReady())
        return pair;
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    pair.publicKey = QByteArray(reinterpret_cast<const char *>(pk), sizeof pk).toBase64();
    pair.secretKey = QByteArray(reinterpret_cast<const char *>(sk), sizeof sk).toBase64();
    sodium_memzero(sk, sizeof sk);
    return pair;
}

std::optional<QByteArray> UpdateSignature::signedMessage(const QString &versionLine,
                                                         const QString &installerPath)
{
    QFile file(installerPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    char block[64 * 1024];
    for (;;) {
        const qint64 n = file.read(block, sizeof block);
        // A read error must not pass for the end of the file, or the hash would cover only part of
        // the installer.
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        crypto_hash_sha512_update(&state, reinterpret_cast<const unsigned char *>(block),
                                  static_cast<unsigned long long>(n));
    }
    unsigned char digest[crypto_hash_sha512_BYTES];
    crypto_hash_sha512_final(&state, digest);
    // The digest goes in raw, not as hex: the version line "1.2" gives 3 + 1 + 64 = 68 bytes to
    // sign.
    QByteArray message = versionLine.toUtf8();
    message += '\n';
    message += QByteArray(reinterpret_cast<const char *>(digest), sizeof digest);
    return message;
}

QByteArray UpdateSignature::sign(const QString &versionLine, const QString &installerPath,
                                 const QByteArray &secretKeyBase64)
{
    if (!sodiumReady())
        return {};
    const auto sk = fromBase64(secretKeyBase64, crypto_sign_SECRETKEYBYTES);
    const auto message = signedMessage(versionLine, installerPath);
    if (!sk || !message)
        return {};
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char *>(message->constData()),
                         static_cast<unsigned long long>(message->size()),
                         reinterpret_cast<const unsigned char *>(sk->constData()));
    return QByteArray(reinterpret_cast<const char *>(sig), sizeof sig).toBase64();
}

bool UpdateSignature::verify(const QString &versionLine, const QString &installerPath,
                             const QByteArray &signatureBase64, const QByteArray &publicKeyBase64)
{
    if (!sodiumReady())
        return false;
    const auto pk = fromBase64(publicKeyBase64, crypto_sign_PUBLICKEYBYTES);
    const auto sig = fromBase64(signatureBase64, crypto_sign_BYTES);
    if (!pk || !sig)
        return false;
    const auto message = signedMessage(versionLine, installerPath);
    if (!message)
        return false;
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char *>(sig->constData()),
               reinterpret_cast<const unsigned char *>(message->constData()),
               static_cast<unsigned long long>(message->size()),
               reinterpret_cast<const unsigned char *>(pk->constData())) == 0;
}

std::optional<QString> UpdateSignature::installerVersion(const QString &installerPath,
                                                         const QString &versionFilePath,
                                                         const QByteArray &publicKeyBase64)
{
    if (!QFile::exists(installerPath))
        return std::nullopt;
    const auto file = readVersionFile(versionFilePath);
    if (!file || !versionNumber(file->versionLine))
        return std::nullopt;
    // Characters outside Latin-1 become '?', which the base64 decoding rejects, so a garbled
    // signature line simply fails to verify.
    if (!verify(file->versionLine, installerPath, file->signatureLine.toLatin1(), publicKeyBase64))
        return std::nullopt;
    return file->versionLine;
}

} // namespace kelvarin
