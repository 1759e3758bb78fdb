/*
 * Drives the settings object and its neighbouring readers against a real kelvarin.ini in a
 * temporary folder and checks both the values they return and the bytes they leave on disk. A
 * typical test builds the file text with fullFile(), stores it with put(), creates one session
 * with make(), calls readAll(), and then compares getters, a fresh IniFile or the raw bytes(). A
 * second make() over the same folder plays the next program start, so it sees just what the first
 * session saved. init() rebuilds the folders before each test and data row, while the plain
 * members of the fixture live on between them. The clock, the formats and the desktop's contrast
 * answer are fixed by the fixture, which keeps the expected text independent of the machine for
 * these.
 */
#include "rules/clock.h"
#include "../support/fakeclock.h"
#include "settings/desktopcontrast.h"
#include "settings/inifile.h"
#include "settings/keystore.h"
#include "settings/settings.h"

#include "../support/smalldisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace kelvarin;

namespace {
// Wide enough that the centred default position, worked out in alertStartupReadsItsKeys_data,
// differs from the stored and passed positions used in this class.
const QRect kScreen(0, 0, 1920, 1080);
// The position handed to readAll() and writeAll(). It differs from the x=100, y=200 of fullFile(),
// so a test can tell a stored position from one passed in.
const QPoint kAlertPos(1500, 700);
} // namespace

// A data folder and a program folder (with both default sounds) in a temporary
// folder, a fixed today (25 April 2011) and Italian formats.
class TestSettings : public QObject
{
    Q_OBJECT

private:
    // Replaced in init(); destroying the old QTemporaryDir removes its folder, so no file of one
    // row can reach the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_data;
    QString m_program;
    // Supplies "today" wherever the settings need a date: a missing DataUltimoBackup becomes
    // 25/04/2011 in the file, whatever day the test runs.
    FakeClock m_clock{DateTime::encode(2011, 4, 25, 10, 30)};
    // One store shared by the sessions of a test. Its key file lies under config/, outside m_data,
    // so it never appears beside kelvarin.ini.
    std::shared_ptr<KeyStore> m_keys;

    // The desktop's high-contrast request as the settings see it.
    bool m_desktopContrast = false;
    // Counts the calls of the contrast probe. With it a test can tell a value taken from the file
    // from an equal one asked of the desktop.
    int m_desktopAsked = 0;

    // Each call is a new session over the same file, with nothing read yet: the caller decides
    // when readAll() runs, and may install further probes or fill the disk before it.
    std::unique_ptr<Settings> make()
    {
        auto s = std::make_unique<Settings>(m_data, m_program, m_clock, m_keys,
                                            QLocale(QLocale::Italian, QLocale::Italy));
        // The lambda reads the members at the time it is called, so m_desktopContrast may be set
        // before or after make(), as long as it is set before the settings ask. It captures this,
        // so the returned object must not outlive the fixture.
        s->setDesktopHighContrastProbe([this] {
            ++m_desktopAsked;
            return m_desktopContrast;
        });
        return s;
    }
    QString iniPath() const { return m_data + u"/kelvarin.ini"_s; }
    // Replaces the whole file, since WriteOnly truncates. The QFile closes at the end of the
    // scope, so the bytes are flushed before a test creates its reader.
    void put(const QByteArray &bytes)
    {
        QFile f(iniPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Returns the raw bytes, so line ends, encoding and letter case can be checked, which a read
    // through IniFile would hide. A missing file gives an empty array, the same as an empty one.
    QByteArray bytes() const
    {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // An empty file is enough: the fallback tests depend on whether a sound exists at its path,
    // not on its content.
    static void touch(const QString &path)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // A complete file as the program writes it, with one key left out or changed.
    QByteArray fullFile(const QByteArray &drop = {}, const QByteArray &add = {}) const
    {
        // The text leaves out AltoContrasto, NotificheDesktop, DataUltimaRicerca, Sito and the
        // sync section. Tests that need one of them append it, and the others see how a missing
        // key is treated.
        QByteArray text =
            "[Suono]\nAbilitato=1\nAudio file=" + m_program.toUtf8() +
            "/avviso.wav\n"
            "Snooze file=" +
            m_program.toUtf8() +
            "/rewind.wav\n"
            "[Snooze]\nAbilitato=1\nMinuti=10\nOra=09:30:00\nInterval_ck=1\nTime_ck=0\n"
            "[AutoBackup]\nAbilitato=1\nBackup file=" +
            m_data.toUtf8() +
            "\n"
            "DataUltimoBackup=20/04/2011\n"
            "[Pos]\nx=100\ny=200\n"
            "[Aggiornamenti]\nAttivo=1\nForce=0\nModo=2\ndownload_dir=" +
            m_data.toUtf8() +
            "\n"
            "Tipo_conn=0\nUser=\nPassword=\n"
            "[Calendario]\nSabato=1\nLune=1\nRiepilogo=1\n"
            "[Varie]\nAgendaDelGiorno=0\nFinestreDentroSchermo=0\n";
        if (!drop.isEmpty()) {
            QList<QByteArray> lines = text.split('\n');
            // The match is by line prefix in all sections: "Abilitato=1" removes the switch of
            // Suono, Snooze and AutoBackup at once, while "Minuti" removes a single line. A
            // section header can be dropped the same way, which hands its keys to the section
            // above.
            lines.removeIf([&](const QByteArray &l) { return l.startsWith(drop); });
            text = lines.join('\n');
        }
        // The text ends in a newline, which split and join preserve, so the addition starts on its
        // own line. It lands inside [Varie]; keys of another section need their own header, and
        // the reader then meets that section twice in the file.
        return text + add;
    }

    // Lets a data row name the getter to check and give its expected value as text. Booleans come
    // out as "1" or "0". An unknown name gives "?", which matches no expected value, so a misspelt
    // row fails instead of passing.
    static QString probe(const Settings &s, const QString &what)
    {
        if (what == u"keepInsideScreen")
            return QString::number(s.keepInsideScreen());
        if (what == u"saturdayHoliday")
            return QString::number(s.saturdayHoliday());
        if (what == u"snoozeMode")
            return s.snoozeMode() == SnoozeMode::TimeOfDay ? u"time"_s : u"interval"_s;
        if (what == u"snoozeIntervalMs")
            return QString::number(s.snoozeIntervalMs());
        if (what == u"snoozeMinutes")
            return QString::number(s.snoozeMinutes());
        if (what == u"snoozeTime")
            return s.snoozeTime().toString(u"HH:mm:ss");
        if (what == u"soundOn")
            return QString::number(s.soundOn());
        if (what == u"updateMode")
            return QString::number(s.updateMode());
        if (what == u"agendaAtStart")
            return QString::number(s.agendaAtStart());
        if (what == u"moonPhases")
            return QString::number(s.moonPhases());
        if (what == u"snoozeOn")
            return QString::number(s.snoozeOn());
        return u"?"_s;
    }

private Q_SLOTS:
    // The folders come first because touch() cannot create them. Both default sounds must exist as
    // well: with either missing from the program folder, a start that falls back to it turns the
    // sound off, and the first-start values would differ.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_data = m_dir->filePath(u"Kelvarin_data"_s);
        m_program = m_dir->filePath(u"program"_s);
        QVERIFY(QDir().mkpath(m_data));
        QVERIFY(QDir().mkpath(m_program));
        touch(m_program + u"/avviso.wav"_s);
        touch(m_program + u"/rewind.wav"_s);
        m_keys = std::make_shared<FileKeyStore>(m_dir->filePath(u"config/kelvarin/proxy.key"_s));
    }

    // Walks through two starts. The first finds no file, writes one and returns true from
    // readAll(); the second finds that file and returns false.
    void firstStartWritesTheFirstStartValues()
    {
        auto s = make();
        QVERIFY(s->readAll(kAlertPos));
        const QByteArray p = m_program.toUtf8();
        const QByteArray d = m_data.toUtf8();
        // Compares the whole file byte for byte, which fixes the order of sections and keys, the
        // blank line between sections and the plain LF line ends. The position comes from the
        // argument of readAll(), the backup date from the clock.
        QCOMPARE(bytes(), QByteArray("[Suono]\nAbilitato=1\nAudio file=" + p +
                                     "/avviso.wav\n"
                                     "Snooze file=" +
                                     p +
                                     "/rewind.wav\n\n"
                                     "[Snooze]\nAbilitato=0\nMinuti=5\nOra=15:00:00\n"
                                     "Interval_ck=1\nTime_ck=0\n\n"
                                     "[AutoBackup]\nAbilitato=1\nBackup file=" +
                                     d +
                                     "\n"
                                     "DataUltimoBackup=25/04/2011\n\n"
                                     "[Pos]\nx=1500\ny=700\n\n"
                                     "[Aggiornamenti]\nAttivo=1\nForce=0\nModo=2\n"
                                     "download_dir=" +
                                     d +
                                     "\nTipo_conn=0\nUser=\nPassword=\n\n"
                                     "[Calendario]\nSabato=1\nLune=1\nRiepilogo=1\n\n"
                                     "[Varie]\nAgendaDelGiorno=2\nFinestreDentroSchermo=0\n"
                                     "AltoContrasto=0\nNotificheDesktop=0\n"));
        // The file just written holds no DataUltimaRicerca, and a missing date reads as 1 January
        // 2008 rather than as a null date, so callers can compare it directly.
        QVERIFY(!s->readLastUpdateCheck().isNull());
        QCOMPARE(s->readLastUpdateCheck(), QDate(2008, 1, 1));

        // The next start reads back what the first one wrote.
        auto again = make();
        // The stored numbers come back as their enum values: AgendaDelGiorno=2 is AgendaNever and
        // Modo=2 is DownloadAndInstall.
        QVERIFY(!again->readAll(kAlertPos));
        QCOMPARE(again->soundOn(), true);
        QCOMPARE(again->agendaAtStart(), int(AgendaNever));
        QCOMPARE(again->updateMode(), int(DownloadAndInstall));
        QCOMPARE(again->snoozeTime(), QTime(15, 0, 0));
        QCOMPARE(again->keepInsideScreen(), false);
        QCOMPARE(again->saturdayHoliday(), true);
    }

    // Each row starts from the complete file, removes the lines beginning with drop, appends add,
    // and names one getter with its expected text. Changing a key therefore takes both: drop the
    // old line, then add the new one under its section header.
    void readsWithDefaultsAndFallbacks_data()
    {
        QTest::addColumn<QByteArray>("drop");
        QTest::addColumn<QByteArray>("add");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("expected");
        // A key missing from an existing file is not treated like a first start. A first start
        // writes FinestreDentroSchermo=0, Sabato=1 and AgendaDelGiorno=2, while the missing keys
        // read as 1, 0 and 1.
        QTest::newRow("missing FinestreDentroSchermo turns it on")
            << QByteArray("FinestreDentroSchermo") << QByteArray() << u"keepInsideScreen"_s
            << u"1"_s;
        QTest::newRow("missing Sabato turns it off")
            << QByteArray("Sabato") << QByteArray() << u"saturdayHoliday"_s << u"0"_s;
        QTest::newRow("missing Lune turns it off")
            << QByteArray("Lune") << QByteArray() << u"moonPhases"_s << u"0"_s;
        QTest::newRow("missing AgendaDelGiorno reads 1")
            << QByteArray("AgendaDelGiorno") << QByteArray() << u"agendaAtStart"_s << u"1"_s;
        // The value 7 gives the same result as a missing key; it is not cut to the nearest allowed
        // number.
        QTest::newRow("AgendaDelGiorno out of range reads 1")
            << QByteArray("AgendaDelGiorno") << QByteArray("[Varie]\nAgendaDelGiorno=7\n")
            << u"agendaAtStart"_s << u"1"_s;
        // The prefix removes three Abilitato lines, and only the one of Snooze is put back, with a
        // word in place of a number. Hence the check on snoozeOn alone.
        QTest::newRow("unreadable boolean reads as default")
            << QByteArray("Abilitato=1") << QByteArray("[Snooze]\nAbilitato=si\n") << u"snoozeOn"_s
            << u"0"_s;
        // The complete file already has Interval_ck=1, so adding Time_ck=1 sets both choices. The
        // time wins, and the settings must still end up with exactly one mode.
        QTest::newRow("both snooze choices 1 choose the time")
            << QByteArray("Time_ck") << QByteArray("[Snooze]\nTime_ck=1\n") << u"snoozeMode"_s
            << u"time"_s;
        QTest::newRow("time mode looks at the clock each minute")
            << QByteArray("Time_ck") << QByteArray("[Snooze]\nTime_ck=1\n") << u"snoozeIntervalMs"_s
            << u"60000"_s;
        // Time_ck=0 is still in the file, so neither choice is set and the interval is the
        // fallback.
        QTest::newRow("both snooze choices 0 choose the interval")
            << QByteArray("Interval_ck") << QByteArray("[Snooze]\nInterval_ck=0\n")
            << u"snoozeMode"_s << u"interval"_s;
        // The unchanged file has Minuti=10, and 10 × 60 × 1000 gives 600000 milliseconds. In time
        // mode the minutes play no part, and the interval is a fixed 60000.
        QTest::newRow("interval mode repeats every Minuti")
            << QByteArray() << QByteArray() << u"snoozeIntervalMs"_s << u"600000"_s;
        // A number that is not a multiple of 5 is kept as it stands; only 0, a missing key and
        // unreadable text lead to 5.
        QTest::newRow("Minuti 7 kept") << QByteArray("Minuti") << QByteArray("[Snooze]\nMinuti=7\n")
                                       << u"snoozeMinutes"_s << u"7"_s;
        QTest::newRow("Minuti missing reads 5")
            << QByteArray("Minuti") << QByteArray() << u"snoozeMinutes"_s << u"5"_s;
        QTest::newRow("Minuti malformed reads 5")
            << QByteArray("Minuti") << QByteArray("[Snooze]\nMinuti=dieci\n") << u"snoozeMinutes"_s
            << u"5"_s;
        QTest::newRow("Minuti 0 kept at the lowest step")
            << QByteArray("Minuti") << QByteArray("[Snooze]\nMinuti=0\n") << u"snoozeMinutes"_s
            << u"5"_s;
        QTest::newRow("Ora missing reads 15:00:00")
            << QByteArray("Ora") << QByteArray() << u"snoozeTime"_s << u"15:00:00"_s;
        QTest::newRow("Ora malformed reads 15:00:00")
            << QByteArray("Ora") << QByteArray("[Snooze]\nOra=presto\n") << u"snoozeTime"_s
            << u"15:00:00"_s;
        // One unreadable value must not stop the reading: Lune stands in a later section than Ora
        // and still comes out as 1.
        QTest::newRow("Ora malformed, the rest still read")
            << QByteArray("Ora") << QByteArray("[Snooze]\nOra=presto\n") << u"moonPhases"_s
            << u"1"_s;
        QTest::newRow("Ora without seconds")
            << QByteArray("Ora") << QByteArray("[Snooze]\nOra=7:05\n") << u"snoozeTime"_s
            << u"07:05:00"_s;
        QTest::newRow("Modo out of range reads 0")
            << QByteArray("Modo") << QByteArray("[Aggiornamenti]\nModo=5\n") << u"updateMode"_s
            << u"0"_s;
        // With the [Varie] header gone, its two original keys fall under [Calendario] and no
        // longer count. The expected 0 can then come only from the lower-case key in [VARIE],
        // because a key not found would read as 1.
        QTest::newRow("names in other letter cases")
            << QByteArray("[Varie]")
            << QByteArray("[VARIE]\nagendadelgiorno=0\nfinestredentroschermo=0\n")
            << u"keepInsideScreen"_s << u"0"_s;
    }
    void readsWithDefaultsAndFallbacks()
    {
        QFETCH(QByteArray, drop);
        QFETCH(QByteArray, add);
        QFETCH(QString, what);
        QFETCH(QString, expected);
        // The file must be in place before readAll(), which would otherwise take this for a first
        // start, write its own values and return true.
        put(fullFile(drop, add));
        auto s = make();
        QVERIFY(!s->readAll(kAlertPos));
        QCOMPARE(probe(*s, what), expected);
    }

    // Varie/AltoContrasto: the user's choice when the file holds one, the
    // desktop's request otherwise (a first start included).
    void highContrastKey_data()
    {
        QTest::addColumn<QByteArray>("stored"); // "-": no file; empty: no key
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<bool>("expected");
        // Tells whether the probe is called at all. A readable choice in the file settles the
        // matter without asking the desktop.
        QTest::addColumn<bool>("asked");
        QTest::newRow("first start, plain desktop") << QByteArray("-") << false << false << true;
        QTest::newRow("first start, desktop asks") << QByteArray("-") << true << true << true;
        QTest::newRow("missing key, desktop asks") << QByteArray() << true << true << true;
        QTest::newRow("missing key, plain desktop") << QByteArray() << false << false << true;
        QTest::newRow("the user's 0 over a desktop asking")
            << QByteArray("0") << true << false << false;
        QTest::newRow("the user's 1 on a plain desktop")
            << QByteArray("1") << false << true << false;
        // A value that is no boolean counts as no choice, so the desktop decides just as for a
        // missing key.
        QTest::newRow("unreadable value, desktop asks") << QByteArray("si") << true << true << true;
    }

    void highContrastKey()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, desktop);
        QFETCH(bool, expected);
        QFETCH(bool, asked);
        // The same test object runs all rows, so the answer and the counter still hold the
        // previous row's values and must be set again here.
        m_desktopContrast = desktop;
        m_desktopAsked = 0;
        if (stored != "-")
            // The file ends in [Varie].
            put(fullFile(QByteArray(),
                         stored.isEmpty() ? QByteArray() : "AltoContrasto=" + stored + "\n"));
        auto s = make();
        s->readAll(kAlertPos);
        QCOMPARE(s->highContrast(), expected);
        // Only whether the desktop was asked matters, not how often, so the settings are free to
        // ask more than once.
        QCOMPARE(m_desktopAsked > 0, asked);
        // Written as a boolean of the file, with the others.
        QVERIFY(s->writeAll(kAlertPos));
        QCOMPARE(IniFile(iniPath()).readString(u"Varie", u"AltoContrasto"),
                 expected ? u"1"_s : u"0"_s);
        // Created after the reading and the first write, so the count belongs to the setter alone.
        // In the row "unreadable value, desktop asks" the file first gets 1, then the setter turns
        // the choice to 0, which signals once and is stored as 0.
        QSignalSpy changed(s.get(), &Settings::changed);
        s->setHighContrast(!expected);
        QCOMPARE(changed.count(), 1);
        QVERIFY(s->writeAll(kAlertPos));
        QCOMPARE(IniFile(iniPath()).readString(u"Varie", u"AltoContrasto"),
                 expected ? u"0"_s : u"1"_s);
    }

    // Varie/NotificheDesktop: the user's choice when the file holds one; else
    // on exactly when a notification server answers.
    void desktopNotificationsKey_data()
    {
        QTest::addColumn<QByteArray>("stored"); // "-": no file; empty: no key
        QTest::addColumn<bool>("server");
        QTest::addColumn<bool>("expected");
        QTest::newRow("first start, server answers") << QByteArray("-") << true << true;
        QTest::newRow("first start, no server") << QByteArray("-") << false << false;
        QTest::newRow("missing key, server answers") << QByteArray() << true << true;
        QTest::newRow("missing key, no server") << QByteArray() << false << false;
        QTest::newRow("the user's 0 over a server") << QByteArray("0") << true << false;
        QTest::newRow("the user's 1 without a server") << QByteArray("1") << false << true;
        QTest::newRow("unreadable value, server answers") << QByteArray("si") << true << true;
    }
    void desktopNotificationsKey()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, server);
        QFETCH(bool, expected);
        if (stored != "-")
            put(fullFile(QByteArray(),
                         stored.isEmpty() ? QByteArray() : "NotificheDesktop=" + stored + "\n"));
        auto s = make();
        // Must come before readAll(), which settles the value when the file has no readable
        // choice. The answer is captured by value, so the probe does not depend on the local
        // variable.
        s->setNotificationServerProbe([server] { return server; });
        s->readAll(kAlertPos);
        QCOMPARE(s->desktopNotifications(), expected);
        QVERIFY(s->writeAll(kAlertPos));
        // The answer of the server is stored as if the user had chosen it: after this write the
        // key exists, and by the rule above the next start goes by the file.
        QCOMPARE(IniFile(iniPath()).readString(u"Varie", u"NotificheDesktop"),
                 expected ? u"1"_s : u"0"_s);
        QSignalSpy changed(s.get(), &Settings::changed);
        s->setDesktopNotifications(!expected);
        QCOMPARE(changed.count(), 1);
        QVERIFY(s->writeAll(kAlertPos));
        QCOMPARE(IniFile(iniPath()).readString(u"Varie", u"NotificheDesktop"),
                 expected ? u"0"_s : u"1"_s);
    }

    // What counts as the desktop asking: a high-contrast GTK theme named by
    // GTK_THEME or by GTK 3's settings.ini.
    void desktopHighContrast_data()
    {
        // An empty gtkTheme stands for a desktop that names no theme in the environment, and an
        // empty settingsIni for one without the GTK 3 file.
        QTest::addColumn<QByteArray>("gtkTheme");
        QTest::addColumn<QByteArray>("settingsIni");
        QTest::addColumn<bool>("asks");
        QTest::newRow("nothing said") << QByteArray() << QByteArray() << false;
        QTest::newRow("GTK_THEME HighContrast")
            << QByteArray("HighContrast") << QByteArray() << true;
        QTest::newRow("GTK_THEME HighContrastInverse")
            << QByteArray("HighContrastInverse") << QByteArray() << true;
        // GTK takes the part after the colon as the theme's variant. It must not hide the
        // high-contrast name, nor does a dark variant by itself count as high contrast, as the
        // Adwaita row shows.
        QTest::newRow("GTK_THEME with a variant")
            << QByteArray("HighContrast:dark") << QByteArray() << true;
        QTest::newRow("GTK_THEME Adwaita") << QByteArray("Adwaita:dark") << QByteArray() << false;
        QTest::newRow("settings.ini high contrast")
            << QByteArray() << QByteArray("[Settings]\ngtk-theme-name=HighContrast\n") << true;
        QTest::newRow("settings.ini another theme")
            << QByteArray() << QByteArray("[Settings]\ngtk-theme-name=Adwaita\n") << false;
    }

    void desktopHighContrast()
    {
        QFETCH(QByteArray, gtkTheme);
        QFETCH(QByteArray, settingsIni);
        QFETCH(bool, asks);
        // The environment belongs to the whole process, so the old values are kept here and put
        // back below; otherwise later tests would run with this row's theme.
        const QByteArray oldTheme = qgetenv("GTK_THEME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        const QByteArray oldBackend = qgetenv("GSETTINGS_BACKEND");
        const QString config = m_dir->filePath(u"config"_s);
        // GTK 3 looks for gtk-3.0/settings.ini under XDG_CONFIG_HOME. The folder is made even when
        // the row has no such file, so the lookup meets an empty folder and never the user's own
        // configuration.
        QDir().mkpath(config + u"/gtk-3.0"_s);
        if (!settingsIni.isEmpty()) {
            QFile f(config + u"/gtk-3.0/settings.ini"_s);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(settingsIni);
        }
        // Set even when the row's value is empty, so that a theme named in the tester's own
        // environment cannot answer for the row.
        qputenv("GTK_THEME", gtkTheme);
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        // gsettings answers its schemas' defaults, not this machine's desktop.
        qputenv("GSETTINGS_BACKEND", "memory");
        // The answer is kept in a variable and compared only after the environment is restored,
        // because a failing QCOMPARE returns from the function at once.
        const bool got = desktopAsksHighContrast();
        qputenv("GTK_THEME", oldTheme);
        qputenv("XDG_CONFIG_HOME", oldConfig);
        qputenv("GSETTINGS_BACKEND", oldBackend);
        QCOMPARE(got, asks);
    }

    void sectionAndKeyNamesInOtherCases()
    {
        const QByteArray p = m_program.toUtf8();
        // A missing Sabato reads as off, so a true value below proves that the lower-case section
        // and the upper-case key were matched and not replaced by a default.
        put("[SUONO]\nabilitato=1\naudio FILE=" + p + "/avviso.wav\nSNOOZE FILE=" + p +
            "/rewind.wav\n"
            "[calendario]\nSABATO=1\n[aggiornamenti]\nMODO=1\nATTIVO=1\nDOWNLOAD_DIR=" +
            m_data.toUtf8() + "\n");
        auto s = make();
        s->readAll(kAlertPos);
        QCOMPARE(s->soundOn(), true);
        QCOMPARE(s->saturdayHoliday(), true);
        QCOMPARE(s->updateMode(), int(DownloadOnly));
        // The write-back lands on the existing lines, no second copy appears.
        QCOMPARE(bytes().toLower().count("audio file="), 1);
        QCOMPARE(bytes().toLower().count("snooze file="), 1);
        QCOMPARE(bytes().toLower().count("download_dir"), 1);
    }

    void soundFilesFallBack_data()
    {
        QTest::addColumn<bool>("audioStored");   // the stored alert sound exists
        QTest::addColumn<bool>("programAvviso"); // avviso.wav in the program folder
        QTest::addColumn<bool>("programRewind"); // rewind.wav in the program folder
        QTest::addColumn<bool>("expectSoundOn");
        QTest::addColumn<bool>("expectProgramAudio");
        QTest::newRow("stored file exists") << true << true << true << true << false;
        QTest::newRow("missing file, program folder's used")
            << false << true << true << true << true;
        // The path still changes to the program's avviso.wav although that file is gone as well;
        // the sound is then switched off instead of keeping a path that cannot be played.
        QTest::newRow("missing file, program's missing: sound off")
            << false << false << true << false << true;
        // The alert sound is fine here, yet one unusable sound is enough to switch off both.
        QTest::newRow("snooze sound missing everywhere: sound off")
            << true << true << false << false << false;
    }
    // The row's alert sound may or may not exist, while the snooze sound always points to a
    // missing path and so takes the program's rewind.wav in every row. Without a playable
    // replacement soundOn() turns false in memory.
    void soundFilesFallBack()
    {
        QFETCH(bool, audioStored);
        QFETCH(bool, programAvviso);
        QFETCH(bool, programRewind);
        QFETCH(bool, expectSoundOn);
        QFETCH(bool, expectProgramAudio);
        const QString stored = m_dir->filePath(u"mine/ding.wav"_s);
        // The folder is made in every row, so a row without the stored sound differs only in the
        // file itself.
        QDir().mkpath(m_dir->filePath(u"mine"_s));
        if (audioStored)
            touch(stored);
        if (!programAvviso)
            QFile::remove(m_program + u"/avviso.wav"_s);
        if (!programRewind)
            QFile::remove(m_program + u"/rewind.wav"_s);
        put("[Suono]\nAbilitato=1\nAudio file=" + stored.toUtf8() +
            "\nSnooze file=/nowhere/rewind.wav\n");
        auto s = make();
        s->readAll(kAlertPos);
        const QString expectAudio = expectProgramAudio ? m_program + u"/avviso.wav"_s : stored;
        QCOMPARE(s->audioFile(), expectAudio);
        QCOMPARE(s->snoozeFile(), m_program + u"/rewind.wav"_s);
        QCOMPARE(s->soundOn(), expectSoundOn);
        // The corrected paths are in the file at once.
        const IniFile ini(iniPath());
        QCOMPARE(ini.readString(u"Suono", u"Audio file"), expectAudio);
        QCOMPARE(ini.readString(u"Suono", u"Snooze file"), m_program + u"/rewind.wav"_s);
        QCOMPARE(ini.readBool(u"Suono", u"Abilitato", false),
                 true); // switch is written on close only
    }

    // A missing folder found at the start is replaced by the data folder and the feature stays on.
    // The backup path is changed by a repeated [AutoBackup] section, the download path in its
    // original line, so both forms pass through the correction and are stored by readAll() itself.
    void missingFoldersFallBackToTheDataFolder()
    {
        put(fullFile("Backup file", "[AutoBackup]\nBackup file=/nowhere/backup\n")
                .replace(QByteArray("download_dir=" + m_data.toUtf8()),
                         QByteArray("download_dir=/nowhere/dl")));
        auto s = make();
        s->readAll(kAlertPos);
        QCOMPARE(s->backupFolder(), m_data);
        QCOMPARE(s->backupOn(), true);
        QCOMPARE(s->downloadDir(), m_data);
        QCOMPARE(s->updateMode(), int(DownloadAndInstall)); // the data folder exists: mode kept
        const IniFile ini(iniPath());
        QCOMPARE(ini.readString(u"AutoBackup", u"Backup file"), m_data);
        QCOMPARE(ini.readString(u"Aggiornamenti", u"download_dir"), m_data);
    }

    // At close a missing path switches its feature off, unlike at the start, where a replacement
    // is looked for. The first start leaves sound and backup on and the update mode at
    // DownloadAndInstall, so all three values below come from correctBeforeClose().
    void checksBeforeClose()
    {
        auto s = make();
        s->readAll(kAlertPos);
        s->setAudioFile(u"/nowhere/a.wav"_s);
        s->setBackupFolder(u"/nowhere/backup"_s);
        s->setDownloadDir(u"/nowhere/dl"_s);
        s->correctBeforeClose();
        QCOMPARE(s->soundOn(), false);
        QCOMPARE(s->backupOn(), false);
        QCOMPARE(s->updateMode(), int(NotifyOnly));
    }

    void windowsFileInCp1252WithCrlf()
    {
        const QString folder = m_dir->filePath(QString::fromUtf8("Attività"));
        QVERIFY(QDir().mkpath(folder));
        // The byte 0xE0 is "à" in Windows-1252 and does not form valid UTF-8 before the line end.
        // The path names the folder made above only if it is decoded that way; a wrong decoding
        // would name a missing folder and give back the data folder.
        QByteArray path = m_dir->path().toLatin1() + "/Attivit\xE0";
        put("[AutoBackup]\r\nAbilitato=1\r\nBackup file=" + path +
            "\r\n"
            "[Varie]\r\nAgendaDelGiorno=0\r\n");
        auto s = make();
        s->readAll(kAlertPos);
        QCOMPARE(s->backupFolder(), folder);
        QCOMPARE(s->backupOn(), true);
        const QByteArray after = bytes();
        // readAll() alone has already rewritten the file: the path is now UTF-8, where "à" is the
        // two bytes C3 A0, so no 0xE0 may be left. The line keeps its CRLF.
        QVERIFY(after.contains(QByteArray("Backup file=" + folder.toUtf8() + "\r\n")));
        QVERIFY(!after.contains("\xE0"));
        // Equal counts mean that each newline belongs to a CRLF pair. A line added with a bare LF
        // would raise only the first count.
        QCOMPARE(after.count('\n'), after.count("\r\n"));
    }

    // A close of the options that changed nothing leaves the file as it is,
    // whatever form an earlier build gave its values.
    void unchangedValuesAreNotRewritten_data()
    {
        QTest::addColumn<QByteArray>("from"); // a line of the program's file
        QTest::addColumn<QByteArray>("to");   // the same value as another build wrote it
        QTest::newRow("as the program writes it") << QByteArray() << QByteArray();
        // Values are compared by what they mean, not by their text: -1 and 1 are both true, and
        // 9.30.00 is the same time as 09:30:00.
        QTest::newRow("true as -1") << QByteArray("Sabato=1") << QByteArray("Sabato=-1");
        QTest::newRow("number with a plus sign") << QByteArray("Minuti=10") << QByteArray("Minuti=+10");
        QTest::newRow("time in another form") << QByteArray("Ora=09:30:00") << QByteArray("Ora=9.30.00");
    }
    void unchangedValuesAreNotRewritten()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        // Both keys are missing from fullFile(), and a full write would add them. Present from the
        // start, they leave the write nothing to add.
        QByteArray text = fullFile({}, "AltoContrasto=0\nNotificheDesktop=0\n");
        if (!from.isEmpty()) {
            // Guards the row itself: if fullFile() no longer held this line, replace() would do
            // nothing and the row would pass without testing its form.
            QVERIFY(text.contains(from));
            text.replace(from, to);
        }
        put(text);
        auto s = make();
        s->readAll(kAlertPos);
        // Taken after readAll(), so anything the start itself saves is not blamed on the write
        // that follows.
        const QByteArray before = bytes();
        // The position has to equal the stored x=100, y=200; with any other one the [Pos] lines
        // would rightly change.
        QVERIFY(s->writeAll(QPoint(100, 200)));
        QCOMPARE(bytes(), before);
        // A value that did change is written, and only that one.
        s->setMoonPhases(false);
        QVERIFY(s->writeAll(QPoint(100, 200)));
        // Only the moon line may differ. In the row "true as -1", for example, Sabato=-1 must
        // still be there after this write.
        QByteArray expected = before;
        expected.replace("Lune=1", "Lune=0");
        QCOMPARE(bytes(), expected);
    }

    void fullWriteLeavesTheDates_data()
    {
        QTest::addColumn<QByteArray>("drop");
        QTest::addColumn<QByteArray>("add");
        QTest::addColumn<QString>("backupDate");
        // The complete file holds 20/04/2011 and the clock says 25/04/2011, so a date overwritten
        // by mistake shows at once.
        QTest::newRow("backup date present stays")
            << QByteArray() << QByteArray() << u"20/04/2011"_s;
        QTest::newRow("backup date missing becomes today")
            << QByteArray("DataUltimoBackup") << QByteArray() << u"25/04/2011"_s;
        QTest::newRow("backup date unreadable becomes today")
            << QByteArray("DataUltimoBackup") << QByteArray("[AutoBackup]\nDataUltimoBackup=ieri\n")
            << u"25/04/2011"_s;
    }
    void fullWriteLeavesTheDates()
    {
        QFETCH(QByteArray, drop);
        QFETCH(QByteArray, add);
        QFETCH(QString, backupDate);
        // The update date goes last, under its own header. An addition of a row must therefore end
        // in a newline, or this header would be glued to its last value.
        put(fullFile(drop, add + "[Aggiornamenti]\nDataUltimaRicerca=01/03/2011\n"));
        auto s = make();
        s->readAll(kAlertPos);
        QVERIFY(s->writeAll(QPoint(1, 2)));
        const IniFile ini(iniPath());
        QCOMPARE(ini.readString(u"AutoBackup", u"DataUltimoBackup"), backupDate);
        QCOMPARE(ini.readString(u"Aggiornamenti", u"DataUltimaRicerca"), u"01/03/2011"_s);
        // The complete file had x=100, so the 1 proves that a full write really took place and
        // that the dates above outlived it.
        QCOMPARE(ini.readInt(u"Pos", u"x", 0), 1);
    }

    // A full disk: every save of a start fails, the file stays whole, and
    // the user hears of it once, not once per key.
    void fullDiskIsToldOnceAndKeepsTheFile()
    {
        // Set up on the data folder before put(), so that kelvarin.ini itself lies on the small
        // disk. The settings object is created while there is still room; the disk is filled just
        // before the reading begins.
        test::SmallDisk disk(m_data);
        put(fullFile());
        const QByteArray before = bytes();
        auto s = make();
        QSignalSpy failed(s.get(), &Settings::saveFailed);
        disk.fill();
        s->readAll(kAlertPos);
        // Each writer reports its own failure through its return value; only the saveFailed signal
        // is held back after the first time.
        QVERIFY(!s->writeAll(kAlertPos));
        QVERIFY(!s->writeposini(1, 2));
        QVERIFY(!s->writeLastBackupDate(QDate(2011, 4, 25)));
        QCOMPARE(bytes(), before);
        QCOMPARE(failed.count(), 1);
        QVERIFY(failed.first().first().toString().contains(u"kelvarin.ini"_s));

        // After a save that works, the next failure is told again.
        disk.release();
        // The success ends the silence. The save of 5,6 then fails and signals a second time, and
        // the position read at the end is still 3,4, so the failed save left the stored values
        // alone.
        QVERIFY(s->writeposini(3, 4));
        disk.fill();
        QVERIFY(!s->writeposini(5, 6));
        QCOMPARE(failed.count(), 2);
        disk.release();
        QCOMPARE(s->readAlertStartup(kScreen).pos, QPoint(3, 4));
    }

    // The update date is left to writeLastUpdateCheck(). If a full write stored the default for a
    // missing key, 1 January 2008 would look like the date of a real check.
    void fullWriteNeverAddsTheUpdateDate()
    {
        put(fullFile());
        auto s = make();
        s->readAll(kAlertPos);
        s->writeAll(kAlertPos);
        QVERIFY(!bytes().contains("DataUltimaRicerca"));
    }

    void lineBreakInUserNameCannotSetAnOption()
    {
        put(fullFile());
        auto s = make();
        s->readAll(kAlertPos);
        // Written as it stands, the name would end at the first line break, and the next start
        // would read the rest as a [Varie] section with its own key. The file has
        // FinestreDentroSchermo=0, so a true value below would betray it. The break is turned into
        // a space.
        s->setProxyUser(u"mario\n[Varie]\nFinestreDentroSchermo=1"_s);
        s->writeAll(kAlertPos);
        auto again = make();
        again->readAll(kAlertPos);
        QCOMPARE(again->keepInsideScreen(), false);
        QVERIFY(again->proxyUser().startsWith(u"mario "));
    }

    void separateWritersAndDates()
    {
        auto s = make();
        // Without a file only writeposini writes (and so creates the file).
        QVERIFY(!s->writeLastUpdateCheck(QDate(2011, 4, 25)));
        QVERIFY(!s->writeLastBackupDate(QDate(2011, 4, 25)));
        QVERIFY(!s->fileExists());
        // A negative coordinate is stored as it is. The new file holds only [Pos], without the
        // first-start values of the other sections, so a later start finds an existing file with
        // most keys missing.
        QVERIFY(s->writeposini(-5, 40));
        QCOMPARE(bytes(), QByteArray("[Pos]\nx=-5\ny=40\n"));

        QCOMPARE(s->readLastUpdateCheck(), QDate(2008, 1, 1));
        // Succeeds now because the file exists, and adds a section that was not there before.
        QVERIFY(s->writeLastUpdateCheck(QDate(2011, 4, 25)));
        QCOMPARE(s->readLastUpdateCheck(), QDate(2011, 4, 25));
        QVERIFY(s->writeLastBackupDate(QDate(2011, 12, 3)));
        QCOMPARE(s->readAlertStartup(kScreen).lastBackup, QDate(2011, 12, 3));
        QVERIFY(bytes().contains("DataUltimaRicerca=25/04/2011\n"));
    }

    // Gives the locale a row names, so the result does not depend on LANG.
    static QLocale localeNamed(const QString &name)
    {
        return name == u"C" ? QLocale::c() : QLocale(name);
    }

    // Under every locale the file gets one form, and what is written reads
    // back the same; dates with day and month both below 13 catch a swap.
    void datesAndTimesRoundTripUnderEveryLocale_data()
    {
        QTest::addColumn<QString>("locale");
        for (const char *name : {"C", "en_US", "it_IT", "de_DE", "sq_AL", "ar_EG"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void datesAndTimesRoundTripUnderEveryLocale()
    {
        QFETCH(QString, locale);
        put(fullFile());
        // Built directly because make() fixes the Italian formats, and the locale is what varies
        // here.
        auto s =
            std::make_unique<Settings>(m_data, m_program, m_clock, m_keys, localeNamed(locale));
        QVERIFY(s->readAll(kAlertPos) == false);
        // Hour, minute and second all differ, so exchanged fields show. One-digit minutes and
        // seconds also check the leading zeros.
        s->setSnoozeTime(QTime(21, 5, 7));
        QVERIFY(s->writeAll(kAlertPos));
        QVERIFY(s->writeLastBackupDate(QDate(2027, 2, 3)));
        QVERIFY(s->writeLastUpdateCheck(QDate(2026, 12, 15)));

        const QByteArray text = bytes();
        // The newlines on both sides demand the whole line. Under ar_EG this also proves that
        // plain digits are written and not the locale's own. The text is passed as the message, so
        // a failure names the missing line.
        for (const char *line : {"\nOra=21:05:07\n", "\nDataUltimoBackup=03/02/2027\n",
                                 "\nDataUltimaRicerca=15/12/2026\n"})
            QVERIFY2(text.contains(line), line);

        auto again =
            std::make_unique<Settings>(m_data, m_program, m_clock, m_keys, localeNamed(locale));
        again->readAll(kAlertPos);
        QCOMPARE(again->snoozeTime(), QTime(21, 5, 7));
        QCOMPARE(again->readAlertStartup(kScreen).lastBackup, QDate(2027, 2, 3));
        QCOMPARE(again->readLastUpdateCheck(), QDate(2026, 12, 15));
    }

    // What this program and earlier builds wrote under various locales, read
    // under the same locale or after LANG changed.
    void datesReadInOtherForms_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("expected");
        QTest::newRow("four-digit year") << u"it_IT"_s << u"25/04/2011"_s << QDate(2011, 4, 25);
        // The year 11 becomes 2011, where QDate taken literally would mean the year 11.
        QTest::newRow("two-digit year is this century")
            << u"it_IT"_s << u"25/04/11"_s << QDate(2011, 4, 25);
        QTest::newRow("one-digit day and month")
            << u"it_IT"_s << u"5/4/2011"_s << QDate(2011, 4, 5);
        QTest::newRow("ISO") << u"it_IT"_s << u"2011-04-25"_s << QDate(2011, 4, 25);
        QTest::newRow("unreadable") << u"it_IT"_s << u"ieri"_s << QDate();
        // An impossible day gives a null date; it is not carried over into March.
        QTest::newRow("no such day") << u"it_IT"_s << u"31/02/2011"_s << QDate();
        QTest::newRow("C month name") << u"C"_s << u"15 Dec 2026"_s << QDate(2026, 12, 15);
        // English month names are understood under every locale here, because a file written under
        // C may be read after the language changed.
        QTest::newRow("C month name read in Italy")
            << u"it_IT"_s << u"3 Feb 2027"_s << QDate(2027, 2, 3);
        QTest::newRow("not a month") << u"C"_s << u"15 Foo 2026"_s << QDate();
        // The order comes from the locale here: 2/3/2027 is month 2, day 3. Two rows below, the
        // fixed form 03/02/2027 is day 3, month 2 even under en_US, so both texts must give 3
        // February.
        QTest::newRow("en_US month first") << u"en_US"_s << u"2/3/2027"_s << QDate(2027, 2, 3);
        QTest::newRow("en_US day past 12") << u"en_US"_s << u"12/15/2026"_s << QDate(2026, 12, 15);
        QTest::newRow("fixed form under en_US")
            << u"en_US"_s << u"03/02/2027"_s << QDate(2027, 2, 3);
        // C does not put the month first, but 15 cannot be a month, so 12/15/2026 has only one
        // possible reading.
        QTest::newRow("en_US file read under C")
            << u"C"_s << u"12/15/2026"_s << QDate(2026, 12, 15);
        QTest::newRow("de_DE") << u"de_DE"_s << u"03.02.2027"_s << QDate(2027, 2, 3);
        QTest::newRow("sq_AL") << u"sq_AL"_s << u"3.2.2027"_s << QDate(2027, 2, 3);
        // Arabic-Indic digits for 3, 2 and 2027, with a right-to-left mark before each slash. The
        // digits must be converted and the marks skipped; the next row shows that this does not
        // depend on the current locale.
        QTest::newRow("ar_EG native digits")
            << u"ar_EG"_s << u"\u0663\u200F/\u0662\u200F/\u0662\u0660\u0662\u0667"_s
            << QDate(2027, 2, 3);
        QTest::newRow("ar_EG file read under C")
            << u"C"_s << u"\u0661\u0665\u200F/\u0661\u0662\u200F/\u0662\u0660\u0662\u0666"_s
            << QDate(2026, 12, 15);
        // A four-digit number in front is the year, followed by month and day. The Korean form
        // with dots and spaces follows the same order.
        QTest::newRow("year first") << u"C"_s << u"2027/2/3"_s << QDate(2027, 2, 3);
        QTest::newRow("ko_KR") << u"ko_KR"_s << u"2027. 2. 3."_s << QDate(2027, 2, 3);
        // A year of three digits is refused, since it could only be completed by guessing.
        QTest::newRow("three-digit year") << u"it_IT"_s << u"3/2/202"_s << QDate();
    }
    void datesReadInOtherForms()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(QDate, expected);
        // No file and no readAll() are needed: the text is read with the locale given to the
        // constructor.
        Settings s(m_data, m_program, m_clock, m_keys, localeNamed(locale));
        QCOMPARE(s.parseDate(text), expected);
    }

    void timesReadInOtherForms_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QTime>("expected");
        QTest::newRow("fixed form") << u"C"_s << u"15:00:00"_s << QTime(15, 0);
        QTest::newRow("no seconds") << u"it_IT"_s << u"9:30"_s << QTime(9, 30);
        QTest::newRow("dots") << u"it_IT"_s << u"15.20.05"_s << QTime(15, 20, 5);
        QTest::newRow("en_US afternoon") << u"en_US"_s << u"3:00:00 PM"_s << QTime(15, 0);
        // In the twelve-hour form 12 AM is hour 0 and 12 PM stays 12, while 3 PM gains twelve and
        // becomes 15.
        QTest::newRow("en_US midnight") << u"en_US"_s << u"12:05:00 AM"_s << QTime(0, 5);
        QTest::newRow("en_US noon") << u"en_US"_s << u"12:05:00 PM"_s << QTime(12, 5);
        QTest::newRow("en_US file read in Italy") << u"it_IT"_s << u"3:00:00 PM"_s << QTime(15, 0);
        // The locale's own afternoon mark is recognised, with its trailing comma, as is the Arabic
        // letter in the next row.
        QTest::newRow("sq_AL") << u"sq_AL"_s << u"3:00:00 E PASDITES,"_s << QTime(15, 0);
        QTest::newRow("ar_EG") << u"ar_EG"_s << u"\u0663:\u0660\u0660:\u0660\u0660 \u0645"_s
                               << QTime(15, 0);
        // The Japanese signs for hour, minute and second act as separators, so the three numbers
        // are 15, 00 and 30.
        QTest::newRow("ja_JP") << u"ja_JP"_s << u"15\u664200\u520630\u79D2"_s << QTime(15, 0, 30);
        QTest::newRow("hour 25") << u"C"_s << u"25:00:00"_s << QTime();
        // The mark contradicts the number, so the result is a null time and not 15:00. A lone
        // number is refused too, because nothing says that it is an hour.
        QTest::newRow("PM with hour 15") << u"C"_s << u"15:00 PM"_s << QTime();
        QTest::newRow("one number") << u"C"_s << u"15"_s << QTime();
        QTest::newRow("words") << u"it_IT"_s << u"alle tre"_s << QTime();
    }
    void timesReadInOtherForms()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(QTime, expected);
        Settings s(m_data, m_program, m_clock, m_keys, localeNamed(locale));
        QCOMPARE(s.parseTime(text), expected);
    }

    void alertStartupReadsItsKeys_data()
    {
        QTest::addColumn<QByteArray>("file"); // "none" for no file
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<bool>("posStored");
        QTest::addColumn<int>("agenda");
        QTest::addColumn<QDate>("lastBackup");
        // Integer division cuts the halves: 1503 / 2 is 751 and 783 / 2 is 391.
        const QPoint centre((1920 - 417) / 2, (1080 - 297) / 2);
        QTest::newRow("no file") << QByteArray("none") << centre << false << 0 << QDate(2008, 1, 1);
        QTest::newRow("complete file")
            << QByteArray() << QPoint(100, 200) << true << 0 << QDate(2011, 4, 20);
        // Without the key the agenda reads 1, while without a file it reads 0. The missing date is
        // 1 January 2008 in both cases.
        QTest::newRow("no Pos, no agenda, no date")
            << QByteArray("[Suono]\nAbilitato=1\n") << centre << false << 1 << QDate(2008, 1, 1);
        // The coordinates fall back one by one: x takes the centred 751 and y keeps its 30.
        // posStored is false all the same, since it takes both to make a stored position.
        QTest::newRow("malformed x keeps stored y")
            << QByteArray("[Pos]\nx=sinistra\ny=30\n") << QPoint(centre.x(), 30) << false << 1
            << QDate(2008, 1, 1);
    }
    void alertStartupReadsItsKeys()
    {
        QFETCH(QByteArray, file);
        QFETCH(QPoint, pos);
        QFETCH(bool, posStored);
        QFETCH(int, agenda);
        QFETCH(QDate, lastBackup);
        // The empty value means the complete file here, so a row that wants no file has to say
        // "none".
        if (file.isEmpty())
            put(fullFile());
        else if (file != "none")
            put(file);
        // Called without readAll(): the alert's keys are read straight from the file, so no first
        // start is triggered and nothing is written.
        const AlertStartup a = make()->readAlertStartup(kScreen);
        QCOMPARE(a.fileExists, file != "none");
        QCOMPARE(a.pos, pos);
        QCOMPARE(a.posStored, posStored);
        QCOMPARE(a.agendaAtStart, agenda);
        QCOMPARE(a.lastBackup, lastBackup);
        QVERIFY(file != "none" || !QFile::exists(iniPath())); // a reader never creates the file
    }

    void settersSignalChanges()
    {
        auto s = make();
        QSignalSpy spy(s.get(), &Settings::changed);
        s->setSaturdayHoliday(false);
        // Setting the same value again must stay silent. The first call and the change to 1000
        // minutes are the two signals counted below.
        s->setSaturdayHoliday(false);
        s->setSnoozeMinutes(1000);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(s->snoozeMinutes(), 1000);
        // Too large a number is cut to the upper limit, not refused and not replaced by the
        // default of 5.
        s->setSnoozeMinutes(99999);
        QCOMPARE(s->snoozeMinutes(), Settings::MaxSnoozeMinutes);
    }

    // The site's address is the one key that names a place to connect to:
    // only a web address with a host is taken; a missing key is the default.
    void siteAddressIsAWebAddressOrNone_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("address");
        const QString def = u"https://www.kelvarin.example"_s;
        QTest::newRow("missing") << QByteArray() << def;
        QTest::newRow("https") << QByteArray("https://agenda.example.org")
                               << u"https://agenda.example.org"_s;
        QTest::newRow("http with port")
            << QByteArray("http://127.0.0.1:8080") << u"http://127.0.0.1:8080"_s;
        // As the update check reads it: one site for the menu and the updates.
        QTest::newRow("no scheme: https") << QByteArray("www.example.org")
                                          << u"https://www.example.org"_s;
        // Refused: no address at all (the menu and the About box say so),
        // rather than quietly another site than the one written.
        QTest::newRow("credentials") << QByteArray("http://a:b@example.org") << QString();
        QTest::newRow("file") << QByteArray("file:///etc/passwd") << QString();
        QTest::newRow("script") << QByteArray("javascript:alert(1)") << QString();
        QTest::newRow("no host") << QByteArray("http://") << QString();
        // Blanks alone count as a missing key and give the default, unlike a written but unusable
        // address, which gives none.
        QTest::newRow("blank") << QByteArray("   ") << def;
    }

    void siteAddressIsAWebAddressOrNone()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, address);
        // A row without a value adds no section at all, so the key is really missing and not just
        // empty.
        put(fullFile({},
                     stored.isEmpty() ? QByteArray() : "[Aggiornamenti]\nSito=" + stored + "\n"));
        auto s = make();
        s->readAll(kAlertPos);
        QCOMPARE(s->siteAddress().toString(), address);
        // Only read: a full write leaves the key as the user wrote it.
        QVERIFY(s->writeAll(kAlertPos));
        QCOMPARE(bytes().contains("Sito="), !stored.isEmpty());
    }

    // The menu, the About box and the update check ask while the program
    // runs: a site written into the file after the start counts at once.
    void siteAddressFollowsTheFile()
    {
        put(fullFile());
        auto s = make();
        s->readAll(kAlertPos);
        QCOMPARE(s->siteAddress().toString(), u"https://www.kelvarin.example"_s);
        // A separate IniFile changes the file behind the settings object. No second readAll()
        // follows, so the address below can only come from a new look at the file when
        // siteAddress() is called.
        QVERIFY(IniFile(m_data + u"/kelvarin.ini"_s)
                    .write(u"Aggiornamenti", u"Sito", u"http://127.0.0.1:8080/base/"_s));
        QCOMPARE(s->siteAddress().toString(), u"http://127.0.0.1:8080/base/"_s);
        QVERIFY(IniFile(m_data + u"/kelvarin.ini"_s)
                    .write(u"Aggiornamenti", u"ChiavePubblica", u"abc="_s));
        // Read afresh in the same way. The value ends in "=", so only the first equals sign of the
        // line may divide key from value.
        QCOMPARE(s->updatePublicKey(), u"abc="_s);
    }

    // Both pages keep the site's scheme, host, port and path.
    void sitePages_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("program"); // empty: no address
        QTest::addColumn<QString>("download");
        QTest::newRow("default") << u"https://www.kelvarin.example"_s
                                 << u"https://www.kelvarin.example/software/kelvarin.asp"_s
                                 << u"https://www.kelvarin.example/software/download.asp"_s;
        // The folder of the site is kept, and its two trailing slashes become the single one
        // before "software".
        QTest::newRow("port and folder") << u"http://127.0.0.1:8080/base//"_s
                                         << u"http://127.0.0.1:8080/base/software/kelvarin.asp"_s
                                         << u"http://127.0.0.1:8080/base/software/download.asp"_s;
        // The refused scheme gives an empty address, and both page functions must pass that on as
        // empty instead of returning a path without a host.
        QTest::newRow("refused") << u"ftp://example.org"_s << QString() << QString();
    }

    void sitePages()
    {
        QFETCH(QString, site);
        QFETCH(QString, program);
        QFETCH(QString, download);
        const QUrl address = Settings::parseSiteAddress(site);
        QCOMPARE(Settings::programPage(address).toString(), program);
        QCOMPARE(Settings::downloadPage(address).toString(), download);
    }

    // What the command line reads of the file: a missing file is a first
    // start (Saturday a holiday), a missing key is off.
    void saturdayHolidayIn_data()
    {
        QTest::addColumn<QByteArray>("file"); // empty: no file
        QTest::addColumn<bool>("holiday");
        // Agrees with the first start, which writes Sabato=1. As soon as a file exists, the
        // missing key means off, as in readAll().
        QTest::newRow("no file") << QByteArray() << true;
        QTest::newRow("no key") << QByteArray("[Calendario]\nLune=1\n") << false;
        QTest::newRow("off") << QByteArray("[calendario]\nsabato=0\n") << false;
        QTest::newRow("on") << QByteArray("[Calendario]\r\nSabato=1\r\n") << true;
    }

    void saturdayHolidayIn()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, holiday);
        if (!file.isEmpty())
            put(file);
        QCOMPARE(kelvarin::saturdayHolidayIn(m_data), holiday);
        // Asking must not create the file; otherwise the program's next start would no longer be a
        // first start and would miss its first-start values.
        QCOMPARE(QFileInfo::exists(m_data + u"/kelvarin.ini"_s), !file.isEmpty());
    }

    // The program (Settings) and kelvarinctl (readSyncKeys) read the sync keys
    // alike; an interval no one can mean falls back to the default, and a
    // full write adds no sync keys to a file that had none.
    void syncKeys_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("calendar");
        QTest::addColumn<int>("minutes");
        // The server has a blank on either side, and the expected value has none, so both readers
        // must trim it.
        const QByteArray all = "[Sincronizzazione]\nServer= https://dav.example/dav \nUtente=anna\n"
                               "Calendario=/anna/kelvarin/\n";
        QTest::newRow("no section") << QByteArray() << QString() << QString() << 15;
        QTest::newRow("every key")
            << all + "Minuti=30\n" << u"https://dav.example/dav"_s << u"/anna/kelvarin/"_s << 30;
        QTest::newRow("no interval key") << all << u"https://dav.example/dav"_s << u"/anna/kelvarin/"_s << 15;
        // Zero is a valid choice and must not be confused with a missing key, which reads as 15.
        QTest::newRow("only on demand") << QByteArray("[Sincronizzazione]\nMinuti=0\n") << QString()
                                        << QString() << 0;
        QTest::newRow("negative") << QByteArray("[Sincronizzazione]\nMinuti=-5\n") << QString()
                                  << QString() << 15;
        // The range ends at 1440, the minutes of a day. One more falls back to 15 and is not cut
        // to 1440; the setter, in contrast, cuts.
        QTest::newRow("past a day") << QByteArray("[Sincronizzazione]\nMinuti=1441\n")
                                    << QString() << QString() << 15;
        QTest::newRow("a whole day") << QByteArray("[Sincronizzazione]\nMinuti=1440\n")
                                     << QString() << QString() << 1440;
        QTest::newRow("not a number") << QByteArray("[Sincronizzazione]\nMinuti=spesso\n")
                                      << QString() << QString() << 15;
    }
    void syncKeys()
    {
        QFETCH(QByteArray, section);
        QFETCH(QString, server);
        QFETCH(QString, calendar);
        QFETCH(int, minutes);
        put(fullFile({}, section));
        auto s = make();
        s->readAll(kAlertPos);
        QCOMPARE(s->syncServer(), server);
        QCOMPARE(s->syncCalendar(), calendar);
        QCOMPARE(s->syncMinutes(), minutes);
        // The expected user follows from the row's own text: just the rows built on the common
        // section contain Utente.
        QCOMPARE(s->syncUser(), section.contains("Utente") ? u"anna"_s : QString());

        // The same file goes through the second reader before anything is written, so both answers
        // come from identical bytes.
        const SyncKeys keys = readSyncKeys(IniFile(iniPath()));
        QCOMPARE(keys.server, server);
        QCOMPARE(keys.calendar, calendar);
        QCOMPARE(keys.minutes, minutes);

        QVERIFY(s->writeAll(kAlertPos));
        // A row without the section must still have none after a full write, though the settings
        // hold 15 minutes in memory.
        QCOMPARE(bytes().contains("Sincronizzazione"), !section.isEmpty());
        auto again = make();
        again->readAll(kAlertPos);
        QCOMPARE(again->syncServer(), server);
        QCOMPARE(again->syncMinutes(), minutes);
    }

    // Values outside the range go to its nearest end here: -1 becomes 0 and 5000 becomes 1440. The
    // same numbers in a file would read as 15.
    void syncMinutesSetterKeepsTheRange_data()
    {
        QTest::addColumn<int>("set");
        QTest::addColumn<int>("kept");
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("negative") << -1 << 0;
        QTest::newRow("an hour") << 60 << 60;
        QTest::newRow("past a day") << 5000 << 1440;
    }
    void syncMinutesSetterKeepsTheRange()
    {
        QFETCH(int, set);
        QFETCH(int, kept);
        auto s = make();
        s->readAll(kAlertPos);
        s->setSyncMinutes(set);
        QCOMPARE(s->syncMinutes(), kept);
        QVERIFY(s->writeAll(kAlertPos));
        // Both ends, 0 and 1440, are accepted by the reader, so what the setter kept is what comes
        // back from the file.
        QCOMPARE(readSyncKeys(IniFile(iniPath())).minutes, kept);
    }
};

// Runs the tests with a QCoreApplication and so without a display; QPoint and QRect belong to
// QtCore. The moc file is included below because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
