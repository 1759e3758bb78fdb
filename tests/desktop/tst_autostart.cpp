/*
 * Turns start at login on and off through a desktop entry file and checks both the file and the
 * answer isEnabled gives. Each test builds its own Autostart on a new temporary directory, so no
 * state passes between them. Some put an entry in place by hand and read it back through
 * Autostart, others let setEnabled write it and inspect the result.
 */
#include "desktop/autostart.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvarin;
using namespace Qt::StringLiterals;

class TestAutostart : public QObject
{
    Q_OBJECT

private:
    // Opening with WriteOnly empties an existing file, and the destructor closes it, so the bytes
    // are on disk before the caller goes on. A failed QVERIFY leaves only this helper: the test is
    // marked failed, but its remaining lines still run.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

private Q_SLOTS:
    void enabledFollowsTheEntry_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("enabled");
        // Empty contents mean that no file is written at all, not that an empty file exists.
        QTest::newRow("no entry") << QByteArray() << false;
        QTest::newRow("plain entry") << QByteArray("[Desktop Entry]\nExec=kelvarin\n") << true;
        QTest::newRow("GNOME turned it off")
            << QByteArray("[Desktop Entry]\nExec=kelvarin\nX-GNOME-Autostart-enabled=false\n")
            << false;
        // The spaces around the equals sign and the capital F must both be accepted for this row
        // to read as off.
        QTest::newRow("GNOME key in any case")
            << QByteArray("[Desktop Entry]\nX-GNOME-Autostart-enabled = False\n") << false;
        QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nHidden=true\n") << false;
        // Hidden=true comes after a second group header, so a plain search of the whole file would
        // wrongly give off.
        QTest::newRow("key in another group does not count")
            << QByteArray("[Desktop Entry]\nExec=kelvarin\n[Desktop Action x]\nHidden=true\n")
            << true;
    }
    void enabledFollowsTheEntry()
    {
        QFETCH(QByteArray, contents);
        QFETCH(bool, enabled);
        QTemporaryDir dir;
        Autostart autostart(dir.path());
        if (!contents.isEmpty())
            write(autostart.entryPath(), contents);
        QCOMPARE(autostart.isEnabled(), enabled);
    }

    // The Exec line must start the program even from a folder with spaces
    // and shell characters, as a desktop session reads it.
    void enablingWritesAnEntryThatStartsTheProgram()
    {
        QTemporaryDir dir;
        // The folder does not exist yet, so setEnabled has to create it before it can write the
        // entry.
        const QString folder = dir.filePath(u"auto start"_s);
        Autostart autostart(folder);
        const QString program = dir.filePath(u"my $programs \"x\"/kelvarin"_s);
        QString error;
        QVERIFY2(autostart.setEnabled(true, program, &error), qPrintable(error));
        QVERIFY(autostart.isEnabled());

        QFile file(autostart.entryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The five characters of "Exec=" are cut off. With several such lines the last would win.
        QByteArray exec;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (line.startsWith("Exec="))
                exec = line.mid(5);
        // Undo the string-level escapes, then let a POSIX shell split it as
        // the desktop entry quoting rules allow.
        QString value = QString::fromUtf8(exec);
        // The C++ literals stand for two backslashes and one. Two backslashes before a dollar sign
        // become one, which inside double quotes makes the shell take the dollar as text.
        value.replace(u"\\\\"_s, u"\\"_s);
        QProcess sh;
        // The value is appended unquoted so that the shell applies the quoting found in the entry.
        // printf repeats its format for each argument without a separator, so a path split at a
        // space would come out with that space missing and fail the comparison.
        sh.start(u"/bin/sh"_s, {u"-c"_s, u"printf '%s' " + value});
        QVERIFY(sh.waitForFinished());
        QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()), program);
    }

    void enablingTurnsBackOnAnEntryTheDesktopTurnedOff()
    {
        QTemporaryDir dir;
        Autostart autostart(dir.path());
        write(autostart.entryPath(), "[Desktop Entry]\nExec=kelvarin\nX-GNOME-Autostart-enabled=false\n");
        QVERIFY(!autostart.isEnabled());
        QVERIFY(autostart.setEnabled(true, u"/usr/bin/kelvarin"_s, nullptr));
        QVERIFY(autostart.isEnabled());
    }

    void disablingRemovesTheEntry()
    {
        QTemporaryDir dir;
        Autostart autostart(dir.path());
        QVERIFY(autostart.setEnabled(true, u"/usr/bin/kelvarin"_s, nullptr));
        QVERIFY(QFile::exists(autostart.entryPath()));
        QVERIFY(autostart.setEnabled(false, {}, nullptr));
        QVERIFY(!QFile::exists(autostart.entryPath()));
        QVERIFY(!autostart.isEnabled());
        // Nothing to remove is no failure.
        QVERIFY(autostart.setEnabled(false, {}, nullptr));
    }

    void aFolderThatCannotBeMadeIsSaid()
    {
        QTemporaryDir dir;
        // A regular file in the place of a parent folder makes creation fail whatever the user's
        // permissions are, even for root.
        write(dir.filePath(u"blocker"_s), "a file, not a folder");
        Autostart autostart(dir.filePath(u"blocker/autostart"_s));
        QString error;
        QVERIFY(!autostart.setEnabled(true, u"/usr/bin/kelvarin"_s, &error));
        QVERIFY2(error.startsWith(u"Impossibile creare la cartella"_s), qPrintable(error));
        QVERIFY(!autostart.isEnabled());
    }
};

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
