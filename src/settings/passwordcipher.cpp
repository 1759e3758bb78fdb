/*
 * Encrypts a password into printable text and turns such text back, with a key from the KeyStore.
 * Both directions get the key through key(), but only protect() may have one made. Text without
 * the marker is taken for the older keyless form, which reveal() decodes and reports through
 * isLegacy. Failures come back as an empty string, so callers have to compare with what they
 * passed in.
 */
#include "settings/passwordcipher.h"

#include "settings/keystore.h"

#include <QByteArray>
#include <QStringDecoder>

#include <cctype>

#include <sodium.h>

using namespace Qt::StringLiterals;

namespace kelvarin {

namespace {
const QString kMarker = u"enc1:"_s;

// The mask depends on the position alone: index 0 gives 0xA7 (167), and index 7 gives 167 + 91 =
// 258, which wraps to 2.
unsigned char legacyMask(qsizetype i)
{
    return static_cast<unsigned char>((0xA7 + 13 * i) & 0xFF);
}
} // namespace

PasswordCipher::PasswordCipher(std::shared_ptr<KeyStore> keyStore) : m_keyStore(std::move(keyStore))
{
    // Safe to call more than once; a failure here means no randomness, and
    // then protect() writes nothing rather than the plain text.
    m_sodiumReady = sodium_init() >= 0;
}

QByteArray PasswordCipher::key(bool create) const
{
    // An empty result means no usable key, and protect() and reveal() both stop on it.
    if (!m_keyStore || !m_sodiumReady)
        return {};
    QByteArray k = m_keyStore->loadKey();
    if (k.size() == crypto_secretbox_KEYBYTES)
        return k;
    if (!create || !k.isEmpty())
        return {}; // a damaged key is not replaced: it may still open other values
    k.resize(crypto_secretbox_KEYBYTES);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char *>(k.data()));
    if (!m_keyStore->saveKey(k))
        return {};
    // Read back what was stored, so we never use a key that cannot be found again.
    return m_keyStore->loadKey() == k ? k : QByteArray();
}

bool PasswordCipher::isProtectedForm(const QString &stored)
{
    return stored.startsWith(kMarker);
}

QString PasswordCipher::protect(const QString &plain) const
{
    if (plain.isEmpty())
        return {};
    const QByteArray k = key(true);
    if (k.isEmpty())
        return {};
    const QByteArray msg = plain.toUtf8();
    // The nonce, the MAC and the ciphertext share one buffer. With a 24-byte nonce and a 16-byte
    // MAC, a 10-byte password takes 50 bytes before base64.
    QByteArray box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + msg.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(box.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(msg.constData()),
                          static_cast<unsigned long long>(msg.size()), nonce,
                          reinterpret_cast<const unsigned char *>(k.constData()));
    return kMarker + QString::fromLatin1(box.toBase64());
}

QString PasswordCipher::reveal(const QString &stored, bool *isLegacy) const
{
    if (isLegacy)
        *isLegacy = false;
    if (stored.isEmpty())
        return {};
    if (!isProtectedForm(stored)) {
        bool ok = false;
        const QString plain = legacyDecode(stored, &ok);
        if (isLegacy)
            *isLegacy = ok;
        return ok ? plain : QString();
    }
    // Strict decoding: by default fromBase64 skips foreign characters, and damaged text would get
    // as far as the decryption.
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(kMarker.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    const QByteArray &box = *decoded;
    // Without this check the length computed for msg below could be negative.
    if (box.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return {};
    const QByteArray k = key(false);
    if (k.isEmpty())
        return {};
    const auto *nonce = reinterpret_cast<const unsigned char *>(box.constData());
    const qsizetype cipherLen = box.size() - crypto_secretbox_NONCEBYTES;
    QByteArray msg(cipherLen - crypto_secretbox_MACBYTES, '\0');
    // The MAC is checked before anything is decrypted, so a wrong key or a changed byte ends here
    // and not in a garbled password.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(msg.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   static_cast<unsigned long long>(cipherLen), nonce,
                                   reinterpret_cast<const unsigned char *>(k.constData())) != 0)
        return {};
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString plain = utf8.decode(msg);
    return utf8.hasError() ? QString() : plain;
}

QString PasswordCipher::legacyEncode(const QString &plain)
{
    const QByteArray bytes = plain.toUtf8();
    QByteArray out(bytes.size(), '\0');
    // For "AB" the bytes 0x41 and 0x42 meet the masks 0xA7 and 0xB4 and give "E6F6".
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) ^ legacyMask(i));
    return QString::fromLatin1(out.toHex().toUpper());
}

QString PasswordCipher::legacyDecode(const QString &stored, bool *ok)
{
    *ok = false;
    if (stored.size() % 2 != 0)
        return {};
    // fromHex() skips characters that are not hex digits, so they are refused first. The range
    // test comes before isxdigit(), which is defined only for unsigned char values and EOF.
    for (QChar c : stored) {
        if (c.unicode() > 0x7F || !std::isxdigit(c.unicode()))
            return {};
    }
    QByteArray bytes = QByteArray::fromHex(stored.toLatin1());
    // XOR with the same mask undoes legacyEncode().
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) ^ legacyMask(i));
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString plain = utf8.decode(bytes);
    // Plain hex text that was never in this form mostly fails here, as its unmasked bytes are
    // seldom valid UTF-8.
    if (utf8.hasError())
        return {};
    *ok = true;
    return plain;
}

} // namespace kelvarin
