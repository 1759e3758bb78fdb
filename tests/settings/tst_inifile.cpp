/*
 * Exercises IniFile against real files in a temporary folder, from tolerant reading to saves that
 * must not lose data. Most tests write raw bytes with put(), act through an IniFile and compare
 * the result byte for byte with bytes(), since comments, order, line ends and unknown keys have to
 * survive. Both helpers work on m_path, which init() resets before each run. Single writes are
 * saved at once, while a batch holds them back until commitBatch().
 */
#include "settings/inifile.h"

#include "../support/smalldisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace kelvarin;

class TestIniFile : public QObject
{
    Q_OBJECT

private:
    // The file that put() and bytes() work on. The full-disk test points it into another folder,
    // and init() sets it back for the next run.
    QString m_path;
    // Replacing the pointer destroys the previous QTemporaryDir, which deletes its folder, so no
    // file passes from one run to the next.
    std::unique_ptr<QTemporaryDir> m_dir;

    // Replaces the whole file, as WriteOnly truncates. A failed QVERIFY here leaves just this
    // helper: the test is marked as failed, but its remaining lines still run.
    void put(const QByteArray &bytes)
    {
        QFile f(m_path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // An unreadable or missing file gives an empty array, the same as an empty file, so tests
    // about existence ask exists() instead.
    QByteArray bytes() const
    {
        QFile f(m_path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    // QtTest calls this slot by its name before every test function and again for each data row.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_path = m_dir->filePath(u"kelvarin.ini"_s);
    }

    void readsNamesInAnyCase_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exact names") << u"Suono"_s << u"Audio file"_s << u"/a b/x.wav"_s;
        QTest::newRow("lower case") << u"suono"_s << u"audio file"_s << u"/a b/x.wav"_s;
        QTest::newRow("upper case") << u"SUONO"_s << u"AUDIO FILE"_s << u"/a b/x.wav"_s;
        QTest::newRow("key in the second section") << u"snooze"_s << u"abilitato"_s << u"0"_s;
        // "Minuti" is present under [Snooze] only. A null QString in the expected column stands
        // for "no such value".
        QTest::newRow("same key, other section") << u"Suono"_s << u"Minuti"_s << QString();
        QTest::newRow("commented key is no key") << u"Snooze"_s << u"Ora"_s << QString();
        QTest::newRow("missing section") << u"Varie"_s << u"Abilitato"_s << QString();
    }
    void readsNamesInAnyCase()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // The blanks are part of the test: those around section names, keys and values are
        // dropped, while the ones inside "Audio File" and "/a b/x.wav" stay.
        put("; settings\n[suono]\nABILITATO=1\n  Audio File = /a b/x.wav \n"
            "[ Snooze ]\nAbilitato=0\nMinuti=5\n;Ora=10:00:00\n");
        const IniFile ini(m_path);
        const auto v = ini.value(section, key);
        // isNull() rather than isEmpty(), so that a missing key stays distinct from a key with an
        // empty value.
        QCOMPARE(v.has_value(), !expected.isNull());
        if (v)
            QCOMPARE(*v, expected);
    }

    void numbersAndBooleans_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("asBool");
        QTest::addColumn<int>("asInt");
        QTest::newRow("one") << QByteArray("1") << true << 1;
        QTest::newRow("zero") << QByteArray("0") << false << 0;
        QTest::newRow("any non-zero is true") << QByteArray("2") << true << 2;
        QTest::newRow("negative is true") << QByteArray("-1") << true << -1;
        // The true in this row is the default passed by the test, not a reading of the word; 42 in
        // the next column shows the same fallback.
        QTest::newRow("word reads as default") << QByteArray("yes") << true << 42;
        QTest::newRow("trailing text reads as default") << QByteArray("1x") << true << 42;
        QTest::newRow("empty reads as default") << QByteArray("") << true << 42;
    }
    void numbersAndBooleans()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, asBool);
        QFETCH(int, asInt);
        put("[S]\nk=" + stored + "\n");
        const IniFile ini(m_path);
        // Default true for the bool, 42 for the int: a fallback shows as such.
        QCOMPARE(ini.readBool(u"S", u"k", true), asBool);
        QCOMPARE(ini.readInt(u"S", u"k", 42), asInt);
        // A default of false for a missing key shows that the fallback is the caller's, not a
        // fixed true.
        QCOMPARE(ini.readBool(u"S", u"missing", false), false);
    }

    void writeKeepsTheRestOfTheFile()
    {
        put("; top comment\n[Suono]\nabilitato=0\nAudio file=/x.wav\n\n"
            "; about snooze\n[Snooze]\nMinuti=5\n\n[Altro]\nignoto=valore\n");
        IniFile ini(m_path);
        QVERIFY(ini.write(u"SUONO", u"Abilitato", u"1"_s));       // replaced in place
        QVERIFY(ini.write(u"Snooze", u"Ora", u"15:00:00"_s));     // appended to its section
        QVERIFY(ini.write(u"Varie", u"AgendaDelGiorno", u"2"_s)); // new section at the end
        // Names match in any case, but the spelling on disk wins: writing SUONO/Abilitato leaves
        // [Suono] and "abilitato" as they were. "Ora" goes directly after the last key of its
        // section, before the blank line, and the new section gets a blank line in front.
        QCOMPARE(bytes(), QByteArray("; top comment\n[Suono]\nabilitato=1\nAudio file=/x.wav\n\n"
                                     "; about snooze\n[Snooze]\nMinuti=5\nOra=15:00:00\n\n"
                                     "[Altro]\nignoto=valore\n\n[Varie]\nAgendaDelGiorno=2\n"));
    }

    void batchLandsInOneSave()
    {
        put("[Suono]\nAbilitato=0\n");
        IniFile ini(m_path);
        QVERIFY(ini.beginBatch());
        QVERIFY(ini.write(u"Suono", u"Abilitato", u"1"_s));
        QVERIFY(ini.write(u"Varie", u"AgendaDelGiorno", u"2"_s));
        // Pending writes are read back but not yet on disk.
        QCOMPARE(ini.readInt(u"Varie", u"AgendaDelGiorno", 9), 2);
        // Reads bypass the IniFile here, so the old content proves that nothing was saved before
        // the commit.
        QCOMPARE(bytes(), QByteArray("[Suono]\nAbilitato=0\n"));
        QVERIFY(ini.commitBatch());
        QCOMPARE(bytes(), QByteArray("[Suono]\nAbilitato=1\n\n[Varie]\nAgendaDelGiorno=2\n"));
        // After the batch every write is saved at once again.
        QVERIFY(ini.write(u"Suono", u"Abilitato", u"0"_s));
        QVERIFY(bytes().startsWith("[Suono]\nAbilitato=0\n"));
        // The batch ended with the first commit, so a second one has nothing open to commit and
        // reports failure.
        QVERIFY(!ini.commitBatch());
    }

    void writeCreatesTheFile()
    {
        IniFile ini(m_path);
        QVERIFY(!ini.exists());
        QVERIFY(ini.write(u"Pos", u"x", u"10"_s));
        QVERIFY(ini.writeInt(u"Pos", u"y", -20));
        // The first section of a new file gets no blank line before it, unlike a section added to
        // existing content.
        QCOMPARE(bytes(), QByteArray("[Pos]\nx=10\ny=-20\n"));
        QCOMPARE(ini.readInt(u"pos", u"Y", 0), -20);
    }

    void writeFailsWithoutFolder()
    {
        // The parent folder does not exist. A save creates the file but not its folder, so the
        // write returns false.
        IniFile ini(m_dir->filePath(u"missing/kelvarin.ini"_s));
        QVERIFY(!ini.write(u"Pos", u"x", u"10"_s));
        QVERIFY(!ini.exists());
    }

    // A full disk fails the save, which must say so and keep the old file
    // whole: no empty or cut file, no temporary file left.
    void fullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<bool>("batch");
        QTest::newRow("one key") << false;
        QTest::newRow("full write in one save") << true;
    }
    void fullDiskKeepsTheOldFile()
    {
        QFETCH(bool, batch);
        const QString folder = m_dir->filePath(u"disk"_s);
        test::SmallDisk disk(folder);
        m_path = folder + u"/kelvarin.ini"_s;
        QByteArray old = "[Pos]\nx=10\ny=20\n[AutoBackup]\nAbilitato=1\nBackup file=";
        old += QByteArray(200, 'b') + "\nDataUltimoBackup=15/12/2026\n";
        // The old file has to be stored before fill() takes up the room, or there would be nothing
        // to keep.
        put(old);
        IniFile ini(m_path);
        QStringList told;
        // The observer is told the outcome of a save: the error text on failure, an empty string
        // on success.
        ini.setSaveObserver([&](const QString &error) { told.append(error); });
        disk.fill();
        if (batch) {
            QVERIFY(ini.beginBatch());
            // Writes inside a batch succeed even on the full disk, because they only change what
            // is held in memory. The failure shows at the commit.
            QVERIFY(ini.write(u"Pos", u"x", u"11"_s));
            QVERIFY(ini.write(u"Suono", u"Abilitato", u"1"_s));
            QVERIFY(!ini.commitBatch());
        } else {
            QVERIFY(!ini.write(u"Pos", u"x", u"11"_s));
        }
        QCOMPARE(bytes(), old);
        QVERIFY(!ini.lastError().isEmpty());
        // Exactly one notice in both rows: the two pending writes of the batch must not report
        // anything of their own.
        QCOMPARE(told, QStringList{ini.lastError()});
        // The trailing wildcard and the Hidden flag would also list a temporary file named after
        // the ini file, so a single entry means it was cleaned up.
        QCOMPARE(QDir(folder).entryList({u"kelvarin.ini*"_s}, QDir::Files | QDir::Hidden),
                 QStringList{u"kelvarin.ini"_s});

        // Room again: the next save goes through and says so.
        disk.release();
        QVERIFY(ini.write(u"Pos", u"x", u"12"_s));
        QVERIFY(ini.lastError().isEmpty());
        QCOMPARE(told.last(), QString());
        QCOMPARE(ini.readInt(u"Pos", u"x", 0), 12);
    }

    void permissionsKeptAndLinkFollowed()
    {
        put("[Pos]\nx=1\n");
        QVERIFY(QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner));
        const QString link = m_dir->filePath(u"link.ini"_s);
        QVERIFY(QFile::link(m_path, link));
        IniFile ini(link);
        QVERIFY(ini.write(u"Pos", u"x", u"2"_s));
        // A save that put a new file in place of the path it was given would turn the link into a
        // plain file and leave the target with the old value.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(bytes(), QByteArray("[Pos]\nx=2\n"));
        // Owner, group and other bits (the "user" ones repeat the owner's).
        QCOMPARE(int(QFile::permissions(m_path)) & 0xF0FF,
                 int(QFile::ReadOwner | QFile::WriteOwner));
    }

    // Temporary files of a save that was cut off go; files a person named go not.
    void leftoversRemoved()
    {
        put("[Pos]\nx=1\n");
        // A leftover has a suffix of exactly six letters or digits that does not look like a word:
        // digits, or a capital somewhere past the first letter, mark it as generated.
        const QStringList leftovers{u"kelvarin.ini.a1B2c3"_s, u"kelvarin.ini.QwErTy"_s,
                                    u"kelvarin.ini.x9y8z7"_s, u"kelvarin.ini.aBcdef"_s,
                                    u"kelvarin.ini.123456"_s};
        // Near misses: suffixes of five or seven characters, one with a dash, another base name,
        // and six-letter ones written as a word is, all lower case, all capitals or with just the
        // first capital.
        const QStringList kept{u"kelvarin.ini.backup"_s, u"kelvarin.ini.Backup"_s,
                               u"kelvarin.ini.BACKUP"_s, u"kelvarin.ini.bak"_s,
                               u"kelvarin.ini.1234567"_s, u"altro.ini.a1B2c3"_s,
                               u"kelvarin.ini.ab-123"_s, u"kelvarin.ini.abcdef"_s,
                               u"kelvarin.ini.ABCDEF"_s, u"kelvarin.ini.12345"_s};
        for (const QString &name : leftovers + kept) {
            QFile f(m_dir->filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // The suffix of this name fits a leftover, but it is a folder, and only files may be
        // removed.
        QVERIFY(QDir().mkdir(m_dir->filePath(u"kelvarin.ini.D1r3ct"_s)));
        IniFile(m_path).removeLeftovers();
        for (const QString &name : leftovers)
            QVERIFY2(!QFile::exists(m_dir->filePath(name)), qPrintable(name));
        for (const QString &name : kept)
            QVERIFY2(QFile::exists(m_dir->filePath(name)), qPrintable(name));
        QVERIFY(QFileInfo(m_dir->filePath(u"kelvarin.ini.D1r3ct"_s)).isDir());
        QCOMPARE(bytes(), QByteArray("[Pos]\nx=1\n"));
    }

    void windowsFileReadAsCp1252AndWrittenAsUtf8()
    {
        // "Attività" with 0xE0 for "à", the euro sign as 0x80, CRLF line ends.
        put("[AutoBackup]\r\nBackup file=C:\\Dati\\Attivit\xE0\r\n"
            "[Note]\r\nprezzo=5 \x80\r\n");
        // A lone 0xE0 before a line end is not valid UTF-8, which is what tells this file from a
        // UTF-8 one.
        IniFile ini(m_path);
        QCOMPARE(ini.readString(u"AutoBackup", u"Backup file"),
                 QString::fromUtf8("C:\\Dati\\Attività"));
        QCOMPARE(ini.readString(u"Note", u"prezzo"), QString::fromUtf8("5 €"));
        QVERIFY(ini.write(u"AutoBackup", u"Abilitato", u"1"_s));
        // One write converts the whole file, including the untouched [Note] section, where 0x80
        // becomes the three bytes E2 82 AC. The added key takes over the CRLF line ends.
        QCOMPARE(bytes(), QByteArray("[AutoBackup]\r\nBackup file=C:\\Dati\\Attivit\xC3\xA0\r\n"
                                     "Abilitato=1\r\n[Note]\r\nprezzo=5 \xE2\x82\xAC\r\n"));
    }

    void utf8FileStaysUtf8()
    {
        put("[S]\nk=Attivit\xC3\xA0\n");
        const IniFile ini(m_path);
        // Read as Windows-1252, the bytes C3 A0 would give two characters instead of one "à", so
        // UTF-8 has to be tried first.
        QCOMPARE(ini.readString(u"S", u"k"), QString::fromUtf8("Attività"));
    }

    void lineBreakInValueCannotAddKeys_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("LF") << u"x\nInjected=1"_s;
        QTest::newRow("CRLF") << u"x\r\nInjected=1"_s;
        QTest::newRow("CR") << u"x\rInjected=1"_s;
        // Aims at a section that the test itself creates afterwards, which is why "Injected" is
        // looked up under [Varie] as well.
        QTest::newRow("new section") << u"x\n[Varie]\nInjected=1"_s;
        QTest::newRow("unicode line separator") << QString(u"x" + QChar(0x2028) + u"Injected=1");
    }
    void lineBreakInValueCannotAddKeys()
    {
        QFETCH(QString, value);
        IniFile ini(m_path);
        QVERIFY(ini.write(u"Aggiornamenti", u"User", value));
        QVERIFY(ini.write(u"Varie", u"Other", u"0"_s));
        QVERIFY(!ini.value(u"Aggiornamenti", u"Injected"));
        QVERIFY(!ini.value(u"Varie", u"Injected"));
        // The break turns into a blank and the rest of the value stays on the same line, so
        // "Injected=1" remains text of the "User" value.
        QVERIFY(ini.readString(u"Aggiornamenti", u"User").startsWith(u"x "));
        // Splitting at LF also yields an empty piece after the final break, hence two empty pieces
        // for one blank line.
        QCOMPARE(bytes().split('\n').count(QByteArray()), 2); // one blank line, one final break
        QCOMPARE(bytes().count('\n'), 5); // two headers, two keys, the blank line between
    }
};

// Runs the tests under a QCoreApplication, without a GUI. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
