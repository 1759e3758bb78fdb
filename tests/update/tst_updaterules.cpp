/*
 * Checks the update rules and signature code against fixed tables, real temporary files and random
 * input. The table tests pin what each parser accepts and what it gives for unusable input. The
 * signature test makes its own keys, so it needs no stored ones. The fuzz test then chains the
 * same functions: a mutated file goes through parseVersionFile, its first line through
 * CompareVersion, and its first bytes through parseContentLength and progressText.
 */
#include "update/updaterules.h"
#include "update/updatesignature.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <array>

using namespace kelvarin;
using namespace Qt::StringLiterals;

// Qt Test runs the private slots as tests. A slot ending in _data runs first and fills the table
// for the slot of the same name, which is then called once per row. QFETCH finds a value by its
// column name and type, so both must match addColumn.
class TestUpdateRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void compareVersion_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("candidate");
        // 0 means not newer, which covers equal and older alike; 1 means newer; 2 means the
        // candidate is not a version text.
        QTest::addColumn<int>("result");
        QTest::newRow("same version") << u"Version 1.1.6"_s << u"Version 1.1.6"_s << 0;
        QTest::newRow("newer release") << u"Version 1.1.6"_s << u"Version 1.1.7"_s << 1;
        QTest::newRow("1.1.10 is newer than 1.1.6") << u"Version 1.1.6"_s << u"Version 1.1.10"_s << 1;
        QTest::newRow("older") << u"Version 1.1.6"_s << u"Version 1.0.9"_s << 0;
        // The last part carries into the middle one at 256: 1.0.256 weighs as much as 1.1.0, so it
        // is not newer, while 1.0.257 is one step above.
        QTest::newRow("1.0.256 equals 1.1.0") << u"Version 1.1.0"_s << u"Version 1.0.256"_s << 0;
        QTest::newRow("1.0.257 newer than 1.1.0") << u"Version 1.1.0"_s << u"Version 1.0.257"_s << 1;
        QTest::newRow("major step") << u"Version 1.1.6"_s << u"Version 2.0.0"_s << 1;
        QTest::newRow("lower-case word") << u"Version 1.1.6"_s << u"version 9.9.9"_s << 2;
        QTest::newRow("no space") << u"Version 1.1.6"_s << u"Version1.1.7"_s << 2;
        QTest::newRow("empty") << u"Version 1.1.6"_s << QString() << 2;
        QTest::newRow("html page") << u"Version 1.1.6"_s << u"<html><body>404</body>"_s << 2;
        QTest::newRow("two parts") << u"Version 1.1.6"_s << u"Version 1.2"_s << 2;
        QTest::newRow("letters") << u"Version 1.1.6"_s << u"Version 1.x.7"_s << 2;
        QTest::newRow("trailing blank") << u"Version 1.1.6"_s << u"Version 1.1.7 "_s << 2;
        QTest::newRow("sign") << u"Version 1.1.6"_s << u"Version 1.1.-7"_s << 2;
        // Twenty digits are more than a 64-bit integer holds; the text must be refused, not
        // wrapped into some smaller number.
        QTest::newRow("huge part") << u"Version 1.1.6"_s << u"Version 99999999999999999999.0.0"_s << 2;
        QTest::newRow("four parts") << u"Version 1.1.6"_s << u"Version 1.1.7.1"_s << 2;
        // Only the candidate can give 2. A current text that does not parse ranks below even
        // 0.0.1, so the candidate counts as newer.
        QTest::newRow("current not tested") << u"garbage"_s << u"Version 0.0.1"_s << 1;
    }
    void compareVersion()
    {
        QFETCH(QString, current);
        QFETCH(QString, candidate);
        QFETCH(int, result);
        QCOMPARE(CompareVersion(current, candidate), result);
    }

    void ownVersionIsTheReleaseVersion()
    {
        // This literal moves with each release. The fuzz seeds sit around it too, with 1.1.7 as
        // the newer one and 1.1.6 as the equal one.
        QCOMPARE(ownVersionText(), u"Version 1.1.6"_s);
    }

    void versionFileLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Always three entries: version, MD5 and signature line. Lines the file lacks come back
        // empty, and the case of the MD5 is left as it was.
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("CR LF") << "Version 1.1.7\r\nABC\r\nSIG\r\n"_ba
                               << QStringList{u"Version 1.1.7"_s, u"ABC"_s, u"SIG"_s};
        QTest::newRow("LF, no last line end") << "Version 1.1.7\nabc\nSIG"_ba
                                              << QStringList{u"Version 1.1.7"_s, u"abc"_s, u"SIG"_s};
        QTest::newRow("one line") << "Version 1.1.7"_ba
                                  << QStringList{u"Version 1.1.7"_s, QString(), QString()};
        QTest::newRow("extra lines ignored") << "V\nM\nS\nmore\n"_ba
                                             << QStringList{u"V"_s, u"M"_s, u"S"_s};
        // Just the line end is cut off, not blanks. That lets the comparison see and refuse
        // "Version 1.1.7 " with its trailing blank.
        QTest::newRow("trailing blank kept") << "V\nM \n"_ba
                                             << QStringList{u"V"_s, u"M "_s, QString()};
        QTest::newRow("empty") << QByteArray() << QStringList{QString(), QString(), QString()};
    }
    void versionFileLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        const VersionFile v = parseVersionFile(bytes);
        QCOMPARE((QStringList{v.versionLine, v.md5Line, v.signatureLine}), lines);
    }

    void contentLength_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<qint64>("length"); // -1: not usable
        QTest::newRow("plain") << "300000"_ba << qint64(300000);
        QTest::newRow("blanks around") << " 12 "_ba << qint64(12);
        QTest::newRow("zero") << "0"_ba << qint64(-1);
        QTest::newRow("missing") << QByteArray() << qint64(-1);
        QTest::newRow("not a number") << "abc"_ba << qint64(-1);
        QTest::newRow("negative") << "-5"_ba << qint64(-1);
        QTest::newRow("two numbers") << "5, 5"_ba << qint64(-1);
        // Above the 32-bit range, so the length has to stay 64-bit all the way.
        QTest::newRow("10 GB") << "10737418240"_ba << qint64(10737418240);
        QTest::newRow("overflow") << "99999999999999999999999"_ba << qint64(-1);
    }
    void contentLength()
    {
        QFETCH(QByteArray, header);
        QFETCH(qint64, length);
        // An absent result is folded into -1 so that one column can hold both outcomes. A parsed
        // -5 would still show up as a mismatch.
        QCOMPARE(parseContentLength(header).value_or(-1), length);
    }

    void progress_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << qint64(0) << qint64(300000) << u"0% completato"_s;
        // 1024 of 300000 is 0.34 percent and shows as 0; 1500 in the next row is exactly 0.5
        // percent and shows as 1.
        QTest::newRow("rounded down") << qint64(1024) << qint64(300000) << u"0% completato"_s;
        QTest::newRow("half rounds up") << qint64(1500) << qint64(300000) << u"1% completato"_s;
        QTest::newRow("end of 300 000") << qint64(300000) << qint64(300000) << u"100% completato"_s;
        QTest::newRow("large file") << qint64(1) << qint64(1) << u"100% completato"_s;
    }
    void progress()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, length);
        QFETCH(QString, text);
        QCOMPARE(progressText(total, length), text);
    }

    void fileMd5()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"f"_s);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("The quick brown fox jumps over the lazy dog");
        // Closing flushes the buffered bytes; FileMD5 opens the path by itself and would otherwise
        // hash an incomplete file.
        f.close();
        // The digest is expected in upper case. A file that cannot be read gives an empty text,
        // which the signing tool uses as its error sign.
        QCOMPARE(FileMD5(path), u"9E107D9D372BB6826BD81D3542A419D6"_s);
        QCOMPARE(FileMD5(dir.filePath(u"missing"_s)), QString());
    }

    void signatureCoversVersionAndBytes()
    {
        QTemporaryDir dir;
        const QString installer = dir.filePath(u"setup"_s);
        QFile f(installer);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(5000, 'x'));
        f.close();
        const auto keys = UpdateSignature::generateKeyPair();
        const auto other = UpdateSignature::generateKeyPair();
        const QByteArray sig = UpdateSignature::sign(u"Version 1.1.7"_s, installer, keys.secretKey);
        QVERIFY(!sig.isEmpty());
        QVERIFY(UpdateSignature::verify(u"Version 1.1.7"_s, installer, sig, keys.publicKey));
        // From here on one input at a time differs from the accepted call: the version, the key,
        // the signature, then a key too short to hold an Ed25519 public key. Each must give false.
        QVERIFY(!UpdateSignature::verify(u"Version 1.1.8"_s, installer, sig, keys.publicKey));
        QVERIFY(!UpdateSignature::verify(u"Version 1.1.7"_s, installer, sig, other.publicKey));
        QVERIFY(!UpdateSignature::verify(u"Version 1.1.7"_s, installer, "bm90IGEgc2ln"_ba,
                                         keys.publicKey));
        QVERIFY(!UpdateSignature::verify(u"Version 1.1.7"_s, installer, sig, "short"_ba));
        // One byte more in the installer, with the version, signature and key that passed above,
        // must break the signature.
        QVERIFY(f.open(QIODevice::Append));
        f.write("y");
        f.close();
        QVERIFY(!UpdateSignature::verify(u"Version 1.1.7"_s, installer, sig, keys.publicKey));
    }

    // Mutated version files and length headers through the parsing and the
    // comparison: nothing crashes or hangs, and every file ends in one of the
    // three outcomes the check knows.
    void fuzzVersionFiles()
    {
        // A fixed seed repeats the same inputs on each run, so a failure can be reproduced.
        QRandomGenerator rng(20261215);
        const QList<QByteArray> seeds{
            "Version 1.1.7\r\n0123456789ABCDEF0123456789ABCDEF\r\nc2ln\r\n"_ba,
            "Version 1.1.6\n0123456789abcdef0123456789abcdef\n"_ba,
            "version 2.0.0\r\n"_ba,
            "Version 1.0.256\r\nX\r\n"_ba,
            "<html><body><h1>404 Not Found</h1></body></html>"_ba,
            "300000"_ba,
        };
        // Mostly characters that version files and numbers are made of, which keeps many mutants
        // close to valid. The _ba literal knows its length, so the zero byte inside does not end
        // it.
        const QByteArray alphabet = "Version .0123456789\r\n\t-+xX\0\xff"_ba;
        constexpr int runs = 20000;
        std::array<int, 3> outcomes{};
        for (int i = 0; i < runs; ++i) {
            QByteArray bytes = seeds[rng.bounded(int(seeds.size()))];
            const int edits = 1 + rng.bounded(8);
            for (int e = 0; e < edits; ++e) {
                // Ranges from 0 to the size inclusive. At the size itself the inserts append,
                // while replace and delete have nothing to act on and skip.
                const int pos = bytes.isEmpty() ? 0 : rng.bounded(int(bytes.size()) + 1);
                switch (rng.bounded(5)) {
                case 0: // replace
                    if (pos < bytes.size())
                        bytes[pos] = alphabet[rng.bounded(int(alphabet.size()))];
                    break;
                case 1: // insert
                    bytes.insert(pos, alphabet[rng.bounded(int(alphabet.size()))]);
                    break;
                case 2: // delete
                    if (pos < bytes.size())
                        bytes.remove(pos, 1 + rng.bounded(4));
                    break;
                case 3: // random byte
                    bytes.insert(pos, char(rng.bounded(256)));
                    break;
                default: // repeat a slice
                    bytes.insert(pos, bytes.mid(rng.bounded(int(bytes.size()) + 1), 12));
                    break;
                }
            }
            const VersionFile v = parseVersionFile(bytes);
            const int result = CompareVersion(ownVersionText(), v.versionLine);
            // Must come before the count below, which uses the result as an index. The bytes are
            // printed as hex because they may hold zero or unprintable bytes.
            QVERIFY2(result >= 0 && result <= 2, bytes.toHex().constData());
            ++outcomes.at(std::size_t(result));
            // A version text the comparison accepts is exactly the form it reads.
            if (result != 2)
                QVERIFY(QRegularExpression(u"^Version \\d{1,9}\\.\\d{1,9}\\.\\d{1,9}$"_s)
                            .match(v.versionLine)
                            .hasMatch());
            // Reuses the start of the mutated file as a length header; the seed "300000" makes
            // usable numbers likely. Without a length, progressText gets 1, so its divisor is
            // never zero, though the total may exceed it, as in 999 of 1.
            const auto length = parseContentLength(bytes.left(24));
            if (length) {
                QVERIFY(*length > 0);
                QCOMPARE(bytes.left(24).trimmed().toLongLong(), *length);
            }
            (void)progressText(rng.bounded(1000), length.value_or(1));
        }
        qInfo("fuzz: %d mutated version files: %d not newer, %d newer, %d not a version file",
              runs, outcomes[0], outcomes[1], outcomes[2]);
        // Guards the test itself: if the mutations stopped reaching one of the outcomes, the
        // checks above would pass without covering it.
        QVERIFY(outcomes[0] > 0 && outcomes[1] > 0 && outcomes[2] > 0);
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class lives in this source file.
QTEST_GUILESS_MAIN(TestUpdateRules)
#include "tst_updaterules.moc"
