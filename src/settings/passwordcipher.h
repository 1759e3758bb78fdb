#pragma once

#include <QString>

#include <memory>

namespace kelvarin {

class KeyStore;

// Turns the proxy password into the text stored in the settings file and back.
//
// Protected form: "enc1:" + base64(nonce | crypto_secretbox_easy(utf8)), with
// a per-user 32-byte key from the KeyStore (made on first use).
//
// Legacy form, found in files of earlier versions and still read: each UTF-8
// byte b at position i (from 0) stored as b XOR ((0xA7 + 13 * i) mod 256),
// written as two upper-case hex digits. Keyless; only ever read, never written.
class PasswordCipher
{
public:
    explicit PasswordCipher(std::shared_ptr<KeyStore> keyStore);

    // Empty for an empty password; empty as well when no key could be had
    // (the plain text is never stored).
    QString protect(const QString &plain) const;

    // Empty for a value that cannot be turned back (damaged, another user's
    // key). isLegacy, when given, tells whether the value was in the old form.
    QString reveal(const QString &stored, bool *isLegacy = nullptr) const;

    static bool isProtectedForm(const QString &stored);
    static QString legacyEncode(const QString &plain); // for tests and migration checks
    static QString legacyDecode(const QString &stored, bool *ok);

private:
    QByteArray key(bool create) const;

    std::shared_ptr<KeyStore> m_keyStore;
    bool m_sodiumReady = false;
};

} // namespace kelvarin
