#include "rules/clock.h"
#include "../support/fakeclock.h"
#include "settings/inifile.h"
#include "settings/keystore.h"
#include "settings/passwordcipher.h"
#include "settings/settings.h"

#include "../support/smalldisk.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace kelvarin;

// The proxy password in the settings file, with the key in a key file of a
// temporary folder (never the user's keyring).
class TestPassword : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_keyFile;
    FakeClock m_clock{DateTime::encode(2011, 4, 25)};

    std::shared_ptr<KeyStore> keys(const QString &path = {})
    {
        return std::make_shared<FileKeyStore>(path.isEmpty() ? m_keyFile : path);
    }
    std::unique_ptr<Settings> make(std::shared_ptr<KeyStore> k = {})
    {
        return std::make_unique<Settings>(m_dir->path(), m_dir->path(), m_clock, k ? k : keys(),
                                          QLocale(QLocale::Italian, QLocale::Italy));
    }
    QByteArray iniBytes() const
    {
        QFile f(m_dir->filePath(u"kelvarin.ini"_s));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_keyFile = m_dir->filePath(u"config/kelvarin/proxy.key"_s);
    }

    void roundTripThroughTheFile_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("plain ascii") << u"segreto123"_s;
        QTest::newRow("accents and symbols") << QString::fromUtf8("pàss wörd=€;#[x]");
        QTest::newRow("empty") << QString();
    }
    void roundTripThroughTheFile()
    {
        QFETCH(QString, password);
        auto s = make();
        s->readAll(QPoint());
        s->setProxyPassword(password);
        QVERIFY(s->writeAll(QPoint()));

        const QString stored = IniFile(s->fileName()).readString(u"Aggiornamenti", u"Password");
        if (password.isEmpty()) {
            QCOMPARE(stored, QString());
        } else {
            QVERIFY(stored.startsWith(u"enc1:"));
            QVERIFY(!iniBytes().contains(password.toUtf8()));
            QVERIFY(!iniBytes().contains(PasswordCipher::legacyEncode(password).toLatin1()));
        }
        auto again = make();
        again->readAll(QPoint());
        QCOMPARE(again->proxyPassword(), password);
    }

    void keyFileIsPrivate()
    {
        PasswordCipher c(keys());
        QVERIFY(!c.protect(u"x"_s).isEmpty());
        const auto perms = QFile::permissions(m_keyFile);
        QVERIFY(perms.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                            QFileDevice::WriteOther | QFileDevice::ExeOther;
        QVERIFY(!(perms & others));
    }

    void sameTextGivesDifferentValues()
    {
        // A fresh nonce each time: equal passwords cannot be spotted in two files.
        PasswordCipher c(keys());
        QVERIFY(c.protect(u"abc"_s) != c.protect(u"abc"_s));
    }

    // Each protection draws a new nonce, so protecting again at every close of
    // the options would change the file although nothing changed.
    void unchangedPasswordKeepsItsStoredForm_data()
    {
        QTest::addColumn<bool>("restart"); // read the file back in a new session first
        QTest::addColumn<QString>("change"); // empty: the password stays
        QTest::newRow("same session") << false << QString();
        QTest::newRow("next session") << true << QString();
        QTest::newRow("changed and back") << false << u"altra"_s;
    }
    void unchangedPasswordKeepsItsStoredForm()
    {
        QFETCH(bool, restart);
        QFETCH(QString, change);
        auto s = make();
        s->readAll(QPoint());
        s->setProxyPassword(u"segreto"_s);
        QVERIFY(s->writeAll(QPoint()));
        auto stored = [&] {
            return IniFile(s->fileName()).readString(u"Aggiornamenti", u"Password");
        };
        const QString first = stored();
        QVERIFY(first.startsWith(u"enc1:"));
        if (restart) {
            s = make();
            s->readAll(QPoint());
            QCOMPARE(s->proxyPassword(), u"segreto"_s);
        }
        if (!change.isEmpty()) {
            s->setProxyPassword(change);
            s->setProxyPassword(u"segreto"_s);
        }
        QVERIFY(s->writeAll(QPoint()));
        QCOMPARE(stored(), first);

        // A new password is protected anew, and then kept in turn.
        s->setProxyPassword(u"nuova"_s);
        QVERIFY(s->writeAll(QPoint()));
        const QString second = stored();
        QVERIFY(second != first);
        const QByteArray file = iniBytes();
        QVERIFY(s->writeAll(QPoint()));
        QCOMPARE(iniBytes(), file);
        auto again = make();
        again->readAll(QPoint());
        QCOMPARE(again->proxyPassword(), u"nuova"_s);
    }

    void olderFormReadAndUpgraded()
    {
        const QString legacy = PasswordCipher::legacyEncode(u"vecchia"_s);
        QCOMPARE(legacy.size(), 14); // one byte per character, as hex
        QFile f(m_dir->filePath(u"kelvarin.ini"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Aggiornamenti]\nTipo_conn=1\nUser=mario\nPassword=" + legacy.toLatin1() + "\n");
        f.close();

        auto s = make();
        s->readAll(QPoint());
        QCOMPARE(s->proxyPassword(), u"vecchia"_s);
        // Upgraded at the next write, not before.
        QVERIFY(iniBytes().contains(legacy.toLatin1()));
        s->writeAll(QPoint());
        QVERIFY(!iniBytes().contains(legacy.toLatin1()));
        QVERIFY(iniBytes().contains("Password=enc1:"));
        auto again = make();
        again->readAll(QPoint());
        QCOMPARE(again->proxyPassword(), u"vecchia"_s);
    }

    void legacyFormKnownValue()
    {
        // Fixed bytes, so a change of the substitution cannot pass unnoticed:
        // 'a' (0x61) ^ 0xA7 = 0xC6, 'b' (0x62) ^ 0xB4 = 0xD6.
        bool ok = false;
        QCOMPARE(PasswordCipher::legacyDecode(u"C6D6"_s, &ok), u"ab"_s);
        QVERIFY(ok);
        QCOMPARE(PasswordCipher::legacyEncode(u"ab"_s), u"C6D6"_s);
    }

    void unreadableValueReadsEmpty_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("bad base64") << u"enc1:@@@@"_s;
        QTest::newRow("too short") << u"enc1:AAAA"_s;
        QTest::newRow("odd hex") << u"ABC"_s;
        QTest::newRow("not hex") << u"zz"_s;
        QTest::newRow("hex that is not text") << u"58"_s; // 0x58 ^ 0xA7 = 0xFF
    }
    void unreadableValueReadsEmpty()
    {
        QFETCH(QString, stored);
        PasswordCipher c(keys());
        QCOMPARE(c.reveal(stored), QString());
    }

    void damagedOrForeignValueReadsEmpty_data()
    {
        QTest::addColumn<bool>("otherKey");
        QTest::newRow("one byte flipped") << false;
        QTest::newRow("another user's key") << true;
    }
    void damagedOrForeignValueReadsEmpty()
    {
        QFETCH(bool, otherKey);
        PasswordCipher mine(keys());
        QString stored = mine.protect(u"segreto"_s);
        if (!otherKey) {
            QByteArray raw = QByteArray::fromBase64(stored.mid(5).toLatin1());
            raw[raw.size() - 1] = char(raw.at(raw.size() - 1) ^ 1);
            stored = u"enc1:"_s + QString::fromLatin1(raw.toBase64());
        }
        PasswordCipher reader(otherKey ? keys(m_dir->filePath(u"other.key"_s)) : keys());
        QCOMPARE(reader.reveal(stored), QString());

        // Through the settings: the rest of the file is still read.
        QFile f(m_dir->filePath(u"kelvarin.ini"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Aggiornamenti]\nUser=mario\nPassword=" + stored.toLatin1() +
                "\n[Varie]\nAgendaDelGiorno=0\n");
        f.close();
        auto s = make(otherKey ? keys(m_dir->filePath(u"other.key"_s)) : keys());
        s->readAll(QPoint());
        QCOMPARE(s->proxyPassword(), QString());
        QCOMPARE(s->proxyUser(), u"mario"_s);
        QCOMPARE(s->agendaAtStart(), 0);
    }

    void unreadableValueSurvivesAFullWriteUntilReplaced()
    {
        PasswordCipher mine(keys());
        const QString stored = mine.protect(u"segreto"_s);
        QFile f(m_dir->filePath(u"kelvarin.ini"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Aggiornamenti]\nPassword=" + stored.toLatin1() + "\n");
        f.close();

        // This session cannot read it (another key): empty, but not destroyed.
        auto s = make(keys(m_dir->filePath(u"other.key"_s)));
        s->readAll(QPoint());
        QCOMPARE(s->proxyPassword(), QString());
        s->setProxyPassword(QString()); // an untouched, empty password box
        QVERIFY(s->writeAll(QPoint()));
        QCOMPARE(IniFile(s->fileName()).readString(u"Aggiornamenti", u"Password"), stored);
        auto later = make(); // the right key is back
        later->readAll(QPoint());
        QCOMPARE(later->proxyPassword(), u"segreto"_s);

        // A new password replaces it.
        s->setProxyPassword(u"nuova"_s);
        QVERIFY(s->writeAll(QPoint()));
        auto after = make(keys(m_dir->filePath(u"other.key"_s)));
        after->readAll(QPoint());
        QCOMPARE(after->proxyPassword(), u"nuova"_s);
    }

    // The sync password is kept as the proxy's: protected in the file, read
    // back by the program and by kelvarinctl's reader, the proxy's untouched.
    void syncPasswordIsStoredProtected_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("plain ascii") << u"Segreto-123"_s;
        QTest::newRow("accents and symbols") << QString::fromUtf8("pàss wörd=€;#[x]");
    }
    void syncPasswordIsStoredProtected()
    {
        QFETCH(QString, password);
        auto s = make();
        s->readAll(QPoint());
        s->setProxyPassword(u"del proxy"_s);
        s->setSyncServer(u"https://dav.example/"_s);
        s->setSyncUser(u"anna"_s);
        s->setSyncPassword(password);
        QVERIFY(s->writeAll(QPoint()));

        const SyncKeys k = readSyncKeys(IniFile(s->fileName()));
        QVERIFY(k.storedPassword.startsWith(u"enc1:"));
        QVERIFY(!iniBytes().contains(password.toUtf8()));
        QCOMPARE(PasswordCipher(keys()).reveal(k.storedPassword), password);
        auto again = make();
        again->readAll(QPoint());
        QCOMPARE(again->syncPassword(), password);
        QCOMPARE(again->syncUser(), u"anna"_s);
        QCOMPARE(again->proxyPassword(), u"del proxy"_s);

        // Cleared, it is removed from the file, not kept.
        again->setSyncPassword(QString());
        QVERIFY(again->writeAll(QPoint()));
        QCOMPARE(readSyncKeys(IniFile(s->fileName())).storedPassword, QString());
    }

    void noKeyNoPlainText()
    {
        // A key store that cannot keep a key: the password is not written at all.
        struct Broken final : KeyStore
        {
            QByteArray loadKey() override { return {}; }
            bool saveKey(const QByteArray &) override { return false; }
        };
        auto s = make(std::make_shared<Broken>());
        s->readAll(QPoint());
        s->setProxyPassword(u"segreto"_s);
        s->writeAll(QPoint());
        QVERIFY(!iniBytes().contains("segreto"));
        QVERIFY(iniBytes().contains("Password=\n"));
    }

    // On a full disk the key file is never cut: an existing key stays whole
    // (every value it protects still opens), a new one is not left half made,
    // and the lost password is told.
    void keyFileOnAFullDisk()
    {
        const QString folder = m_dir->filePath(u"disk"_s);
        test::SmallDisk disk(folder);
        const QString path = folder + u"/proxy.key"_s;
        FileKeyStore store(path);
        const QByteArray first(32, 'k');
        QVERIFY(store.saveKey(first));
        disk.fill();
        QVERIFY(!store.saveKey(QByteArray(32, 'n')));
        QCOMPARE(store.loadKey(), first);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{u"proxy.key"_s});

        // The removed key's block must not make room for the new one.
        QVERIFY(QFile::remove(path));
        disk.release();
        disk.fill();
        auto s = make(std::make_shared<FileKeyStore>(path));
        QSignalSpy failed(s.get(), &Settings::saveFailed);
        s->readAll(QPoint());
        s->setProxyPassword(u"segreto"_s);
        const bool saved = s->writeAll(QPoint());
        QVERIFY(!QFile::exists(path));
        if (disk.mounted()) { // a file-size limit would fail the settings file too
            QVERIFY(saved);
            QVERIFY(iniBytes().contains("Password=\n"));
            QCOMPARE(failed.count(), 1);
        }
        QVERIFY(std::any_of(failed.cbegin(), failed.cend(), [](const QList<QVariant> &args) {
            return args.first().toString().contains(u"password"_s);
        }));

        // With room again the next save keeps a key and the password.
        disk.release();
        QVERIFY(s->writeAll(QPoint()));
        auto again = make(std::make_shared<FileKeyStore>(path));
        again->readAll(QPoint());
        QCOMPARE(again->proxyPassword(), u"segreto"_s);
    }
};

QTEST_GUILESS_MAIN(TestPassword)
#include "tst_password.moc"
