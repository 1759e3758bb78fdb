/*
 * Runs update checks end to end against a local web server and compares the log, kept files,
 * balloons and launches with what each kind of site should lead to. initTestCase makes the keys
 * and a signed release once and starts the server; init gives each test fresh settings and
 * restores the site. makeService joins a real service, update window and About box to fakes that
 * record what would reach the system. A test sets server rules or settings first, starts a check,
 * usually through runCheck, and then reads the log and the recorded members. Site folder, keys and
 * server are shared, so init must undo what tests change there.
 */
#include "options/optionswindow.h"
#include "rules/clock.h"
#include "../support/fakeclock.h"
#include "netmodule/netmodule.h"
#include "rules/displayformat.h"
#include "settings/inifile.h"
#include "settings/settings.h"
#include "shell/messagebox.h"
#include "update/aboutbox.h"
#include "update/connectionlayer.h"
#include "update/updaterules.h"
#include "update/updateservice.h"
#include "update/updatewindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

using namespace kelvarin;
using namespace Qt::StringLiterals;

namespace {
// These texts are compared letter by letter with the window's log, message boxes and balloons. A
// message reworded in the program has to be reworded here too, down to the dots and quotes.
const QString kSearching = u"Ricerca aggiornamenti..."_s;
const QString kFailed = u"...fallita!"_s;
const QString kFetched = u"...riuscita!"_s;
const QString kReadError = u"Errore lettura versione!"_s;
const QString kBadFile = u"Errore sul file di versione!"_s;
const QString kUpToDate = u"Programma già aggiornato."_s;
const QString kDownloading = u"Download in corso..."_s;
const QString kMd5 = u"Verifica MD5..."_s;
const QString kMd5Good = u"...MD5 corretto!"_s;
const QString kMd5Bad = u"...MD5 errato!"_s;
const QString kSigBad = u"...firma digitale non valida!"_s;
const QString kDone = u"Download terminato con successo!"_s;
const QString kDownloadFailed = u"Attenzione! Download fallito."_s;
const QString kModeOne =
    u"E' stata scaricata una nuova versione del programma. Per installarla, selezionare il "
    "pulsante \"Installa\" dal tab \"Aggiornamenti\" del form \"Opzioni\"."_s;
const QString kBalloonTitle = u"Avviso importante!"_s;
const QString kNewVersionBalloon =
    u"Un nuova versione di Kelvarin è disponibile on line. Visita il sito internet per "
    "ulterioni informazioni."_s;
const QString kWaitingBalloon =
    u"Kelvarin ha scaricato un aggiornamento. Per installarlo, da \"Opzioni\" seleziona "
    "\"Aggiornamenti\" e clicca su \"Installa\"."_s;
// Other figures depend on this size: a stall after 150 000 bytes shows as 50%, a file limit of 100
// 000 bytes is hit partway, and at 300 000 bytes a second the length adds one second to the
// deadline.
constexpr int kInstallerSize = 300'000;

// The log of a complete download in DownloadOnly mode. Progress is a single line rewritten in
// place, so index 3 ends at 100% however many updates came before; the null string is the blank
// line above the closing advice.
const QStringList kGoodModeOne{kSearching, kFetched,  kDownloading, u"100% completato"_s,
                               kMd5,       kMd5Good,  kDone,        QString(),
                               kModeOne};

// A file that cannot be opened reads as empty, just like an empty one. requests() relies on this
// when the site has no log yet; where presence matters, the tests ask QFile::exists.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders first, so a path such as software/version/ver.txt works on a site
// that is still empty. WriteOnly truncates, so a short version file leaves no tail of the longer
// one it replaces.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Fills the bytes with a repeating pattern: with seed 1 they run 1, 8, 15 and so on, and byte 36
// wraps from 253 to 2. Two neighbouring seeds differ at each position, so the old and new
// installers have the same length but different digests.
QByteArray payload(int size, int seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + seed) % 251);
    return b;
}

// The system's connection as the test sets it.
struct FakeConnection final : ConnectionLayer
{
    // Starts as connected, so a modem test goes on to the transfer unless it clears this. dial()
    // counts the attempt and reports failure without changing it, like a line that cannot be
    // opened.
    bool connected = true;
    int dials = 0;
    bool isConnected() override { return connected; }
    bool dial() override
    {
        ++dials;
        return false;
    }
    void hangUp() override {}
};
} // namespace

class TestUpdateCheck : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    // Besides the served files this folder holds behaviour.json, which the tests write to steer
    // the server, and requests.log, which they read back to see what was asked.
    QString m_site;    // served folder
    QString m_keys;    // key files
    QProcess m_server; // the web site
    int m_port = 0;
    QByteArray m_installer;
    // Three lines ending in CR LF: "Version 1.1.7", the MD5 and the signature. init() writes these
    // bytes back before each test, and the rows of outcomes() are cut from them.
    QByteArray m_goodVer;     // version file of the release, from the signing tool
    QByteArray m_oldSignature; // an older installer's signature line

    // Per test.
    std::unique_ptr<QTemporaryDir> m_data;
    // A fixed noon on 15 December 2026 lets the stored check date be compared exactly, without a
    // run near midnight giving another answer.
    FakeClock m_clock{DateTime::encode(2026, 12, 15, 12, 0)};
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<UpdateWindow> m_window;
    std::unique_ptr<AboutBox> m_about;
    std::unique_ptr<UpdateService> m_service;
    // Not owned: it points to the fake held by m_service, so it is good only until the next
    // makeService() or cleanup().
    FakeConnection *m_connection = nullptr;
    // The program, its arguments and, as the last item, the process id handed over in the
    // environment. Empty means the launcher was not called, since a launch adds at least the
    // program and that last item.
    QStringList m_launched;
    // -1 means that quitting was not requested. The program asks to quit with 0 after starting an
    // installer, so the two cannot be confused.
    int m_quitStatus = -1;
    QStringList m_balloons;
    int m_aboutShown = 0;
    bool m_editing = false;
    int m_editorClosed = 0;

    QString tool() const { return QStringLiteral(KELVARIN_BIN_DIR "/kelvarin-sign"); }
    QString siteFile(const QString &rel) const { return m_site + u'/' + rel; }
    QString verOnSite() const { return siteFile(u"software/version/ver.txt"_s); }
    QString installerOnSite() const { return siteFile(u"software/Kelvarin_setup.exe"_s); }
    QString downloadDir() const { return m_settings->downloadDir(); }
    QString keptVer() const { return downloadDir() + u"/ver.txt"_s; }
    QString keptInstaller() const { return downloadDir() + u"/agg_kelvarin.exe"_s; }
    QString iniPath() const { return m_settings->fileName(); }

    // The tool reads the installer, then writes a whole version file to out. QProcess::execute
    // returns -2 when the tool cannot start and -1 when it crashes, so comparing with 0 covers
    // those cases as well as an error exit.
    bool sign(const QString &key, const QString &version, const QString &installer,
              const QString &out)
    {
        return QProcess::execute(tool(), {u"release"_s, key, version, installer, out}) == 0;
    }

    // Rules are keyed by URL path, for example a status, a length or a redirect for one file. The
    // server stays up between tests, so rewriting this file is how its behaviour changes, and an
    // empty object brings back plain serving.
    void setBehaviour(const QJsonObject &rules)
    {
        QVERIFY(writeAll(siteFile(u"behaviour.json"_s), QJsonDocument(rules).toJson()));
    }

    // The log holds one JSON object per line, in the order written. Splitting at the line ends
    // leaves an empty last piece, and a missing log gives just one empty piece; both are skipped,
    // so no requests means an empty list.
    QList<QJsonObject> requests() const
    {
        QList<QJsonObject> out;
        for (const QByteArray &line : readAll(siteFile(u"requests.log"_s)).split('\n'))
            if (!line.isEmpty())
                out << QJsonDocument::fromJson(line).object();
        return out;
    }

    QStringList lines() const { return m_window->lines(); }

    // Runs one check to its end, the page load included.
    void runCheck()
    {
        // Both spies are made before search(), so that a signal sent early is still counted. A
        // QVERIFY that fails in here returns from this helper only, and the calling test goes on
        // to its own comparisons.
        QSignalSpy finished(m_service.get(), &UpdateService::checkFinished);
        QSignalSpy page(m_window.get(), &UpdateWindow::pageLoaded);
        m_service->search();
        // search() must return with the check still under way. wait() below only accepts a signal
        // that arrives while it is waiting, so a check that finished inside search() would fail
        // there.
        QVERIFY(m_service->isCheckRunning());
        QVERIFY(finished.wait(20000));
        // The page is expected only after a complete download, which logs kDone. It may already
        // have loaded before checkFinished, in which case waiting for another signal would run
        // into the timeout.
        if (lines().contains(kDone) && page.isEmpty())
            QVERIFY(page.wait(10000));
        QCoreApplication::processEvents();
    }

    // Also stands for a restart of the program within a test: the settings, the download folder
    // and the recorded members stay, while the service and both windows are new. An empty folder
    // means the writable one that init() made.
    void makeService(const QString &programFolder = {})
    {
        // The old service goes first because it was built on the window and About box that are
        // replaced next; it must not outlive them.
        m_service.reset();
        m_window = std::make_unique<UpdateWindow>();
        // Three seconds, well under the ten the tests wait for pageLoaded, so a page that stalls
        // is given up in time.
        m_window->setPageTimeout(3000);
        m_about =
            std::make_unique<AboutBox>(*m_settings, [this] { return m_settings->siteAddress(); });
        m_service = std::make_unique<UpdateService>(*m_settings, m_clock, *m_window, *m_about,
                                                    programFolder.isEmpty()
                                                        ? m_data->filePath(u"program"_s)
                                                        : programFolder);
        auto connection = std::make_unique<FakeConnection>();
        // The raw pointer has to be taken before the move, which leaves the local unique_ptr
        // empty.
        m_connection = connection.get();
        m_service->setConnectionLayer(std::move(connection));
        // The second value is the idle timeout: a transfer that receives nothing for 1.5 s is
        // given up. It keeps the stalling rows short and must stay above the 0.2 s between bytes
        // of the dripping ones.
        m_service->setTimings({50, 1500});
        m_service->setLauncher([this](const QString &program, const QStringList &args,
                                      const QProcessEnvironment &env) {
            // Records the launch instead of running it and reports success, so the service carries
            // on as if the installer had started and asks to quit.
            m_launched = QStringList{program} + args;
            m_launched << env.value(u"KELVARIN_WAIT_PID"_s);
            return true;
        });
        m_service->setQuit([this](int status) { m_quitStatus = status; });
        m_service->setTray([] { return true; },
                           [this](const QString &title, const QString &text, int ms) {
                               // Title, text and duration are joined with bars so that one string
                               // comparison covers the whole balloon.
                               m_balloons << title + u'|' + text + u'|' + QString::number(ms);
                           });
        m_service->setAboutModal([this] { ++m_aboutShown; });
        m_service->setEditor([this] { return m_editing; }, [this] { ++m_editorClosed; });
    }

private Q_SLOTS:
    // If a check in here fails, Qt Test runs none of the test functions, so a missing signing tool
    // or server shows up once and not as a long list of odd failures.
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        m_site = m_tmp.filePath(u"site"_s);
        m_keys = m_tmp.filePath(u"keys"_s);
        QDir().mkpath(m_keys);
        // The public half of this pair goes into the settings in init(). The second pair is never
        // configured; it makes signatures that are well formed but come from a key the program
        // does not know.
        QCOMPARE(QProcess::execute(tool(), {u"keygen"_s, m_keys + u"/test.sec"_s,
                                            m_keys + u"/test.pub"_s}),
                 0);
        QCOMPARE(QProcess::execute(tool(), {u"keygen"_s, m_keys + u"/other.sec"_s,
                                            m_keys + u"/other.pub"_s}),
                 0);
        m_installer = payload(kInstallerSize, 1);
        QVERIFY(writeAll(installerOnSite(), m_installer));
        QDir().mkpath(QFileInfo(verOnSite()).absolutePath());
        QVERIFY(sign(m_keys + u"/test.sec"_s, u"1.1.7"_s, installerOnSite(), verOnSite()));
        m_goodVer = readAll(verOnSite());
        // Pins the format that later tests cut by position: the first line with its CR LF is 15
        // bytes long, so the MD5 starts at offset 15.
        QVERIFY(m_goodVer.startsWith("Version 1.1.7\r\n"));

        // An older release, correctly signed as what it is.
        const QString old = m_tmp.filePath(u"old.exe"_s);
        QVERIFY(writeAll(old, payload(kInstallerSize, 2)));
        QVERIFY(sign(m_keys + u"/test.sec"_s, u"1.1.5"_s, old, m_tmp.filePath(u"old.txt"_s)));
        // Index 2 is the signature line. Splitting at the line feed leaves its carriage return in
        // place, which trimmed() takes off.
        m_oldSignature = readAll(m_tmp.filePath(u"old.txt"_s)).split('\n').value(2).trimmed();
        QVERIFY(writeAll(siteFile(u"software/old.exe"_s), readAll(old)));
        QVERIFY(writeAll(siteFile(u"software/aggiornamento.asp"_s), "<html>grazie</html>"));
        // The same bytes as the release under another name, so a download that follows a redirect
        // here still matches the MD5 and signature.
        QVERIFY(writeAll(siteFile(u"software/moved.exe"_s), m_installer));

        // The server writes its port to this file, so no fixed port is needed and the file's
        // appearance is the sign that it is up. An empty or unreadable file converts to 0 and
        // stops the run at the check below.
        const QString portFile = m_tmp.filePath(u"port"_s);
        m_server.start(u"python3"_s, {QStringLiteral(KELVARIN_SOURCE_DIR "/tests/update/update_server.py"),
                                      m_site, portFile});
        QVERIFY(m_server.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(portFile), 10000);
        m_port = readAll(portFile).toInt();
        QVERIFY(m_port > 0);
        MessageBox::setSuppressed(true);
        // The checks run in the network module, as the program's do.
        NetModule::setFolder(QStringLiteral(KELVARIN_BIN_DIR));
    }

    void cleanupTestCase()
    {
        // The server has no end of its own here. Waiting after the kill makes sure the process is
        // gone before its QProcess and the site folder are destroyed.
        m_server.kill();
        m_server.waitForFinished();
    }

    void init()
    {
        // A new folder for each test, so that no kept installer, version file or check date is
        // carried over from the one before.
        m_data = std::make_unique<QTemporaryDir>();
        QDir().mkpath(m_data->filePath(u"program"_s));
        m_settings = std::make_unique<Settings>(m_data->path(), m_data->filePath(u"program"_s),
                                                m_clock, nullptr, programLocale());
        m_settings->readAll(QPoint(0, 0)); // a first start writes the file
        // The defaults for the tests are a LAN connection and DownloadOnly; a test for a modem or
        // another mode changes them after this.
        m_settings->setConnectionType(ProxyLan);
        m_settings->setUpdateMode(DownloadOnly);
        // Address and key are written straight into the file that readAll() has just created. The
        // service takes the address from there at check time: connectionRefused() changes it after
        // the service is made and still sees the effect.
        IniFile ini(iniPath());
        ini.write(key::Site.section, key::Site.name, u"http://127.0.0.1:%1"_s.arg(m_port));
        ini.write(key::PublicKey.section, key::PublicKey.name,
                  QString::fromLatin1(readAll(m_keys + u"/test.pub"_s).trimmed()));
        // Rules, request log, version file and installer live in the shared site folder, and tests
        // overwrite them with broken ones. Without this reset a wrong digest or a stall would leak
        // into the next test.
        setBehaviour({});
        QFile::remove(siteFile(u"requests.log"_s));
        QVERIFY(writeAll(verOnSite(), m_goodVer));
        QVERIFY(writeAll(installerOnSite(), m_installer));
        m_launched.clear();
        m_quitStatus = -1;
        m_balloons.clear();
        m_aboutShown = 0;
        m_editing = false;
        m_editorClosed = 0;
        MessageBox::reset();
        MessageBox::setSuppressed(true);
        makeService();
    }

    void cleanup()
    {
        // Taken down in reverse order of use: the service works on the other three, the About box
        // reads the settings, and the settings file lies in the temporary folder that goes last.
        m_service.reset();
        m_about.reset();
        m_window.reset();
        m_settings.reset();
        m_data.reset();
    }

    // Every outcome of a check with a hostile or broken site: its lines in
    // order, a window that can be closed, nothing run, the date not written.
    void outcomes_data()
    {
        // A row gives what the site serves and what must come of it. verText may hold a marker,
        // OTHER-KEY or OLD-MD5, that outcomes() turns into a real signature or digest, because the
        // files on the site change only when the row runs.
        QTest::addColumn<QString>("verText");     // empty: the release's own file
        QTest::addColumn<QJsonObject>("rules");   // server behaviour
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("installerKept");
        QTest::addColumn<bool>("dateWritten");

        const QString good = QString::fromLatin1(m_goodVer);
        const QStringList goodLines = good.split(u"\r\n"_s);
        // The release file splits into version, MD5 and signature at indexes 0, 1 and 2, so a row
        // can spoil one line and keep the other two genuine.
        const QString md5 = goodLines.value(1);
        const QString sig = goodLines.value(2);
        const auto ver = [](const QString &v, const QString &m, const QString &s) -> QString {
            return v + u"\r\n"_s + m + u"\r\n"_s + s + u"\r\n"_s;
        };
        const QString exe = u"/software/Kelvarin_setup.exe"_s;
        const QString verPath = u"/software/version/ver.txt"_s;
        // The digest is only known once the file is complete, so the log reaches 100% before the
        // MD5 is refused, and the signature is not looked at any more.
        const QStringList downloadedBadMd5{kSearching, kFetched, kDownloading,
                                           u"100% completato"_s, kMd5, kMd5Bad, kDownloadFailed};
        const QStringList badSignature{kSearching, kFetched, kDownloading, u"100% completato"_s,
                                       kMd5, kMd5Good, kSigBad, kDownloadFailed};
        // The announced length is judged before data counts, so progress stays at 0% and the
        // reason takes the place of the MD5 lines.
        const auto lengthFailure = [&](const QString &why) {
            return QStringList{kSearching, kFetched, kDownloading, u"0% completato"_s, why,
                               kDownloadFailed};
        };

        QTest::newRow("good download") << QString() << QJsonObject() << kGoodModeOne << true << true;
        // An error status still counts as fetched. The error page is then refused because it does
        // not read as a version file, which is why the last line is kBadFile and not kFailed.
        QTest::newRow("404 page as version file")
            << QString() << QJsonObject{{verPath, QJsonObject{{u"status"_s, 404}}}}
            << QStringList{kSearching, kFetched, kBadFile} << false << false;
        // The word "Version" is matched with its capital letter, unlike the MD5, whose case does
        // not matter.
        QTest::newRow("lower-case version") << ver(u"version 1.1.7"_s, md5, sig) << QJsonObject()
                                            << QStringList{kSearching, kFetched, kBadFile} << false
                                            << false;
        QTest::newRow("version parts not numbers")
            << ver(u"Version 1.1.x"_s, md5, sig) << QJsonObject()
            << QStringList{kSearching, kFetched, kBadFile} << false << false;
        // A settled check: the site answered, the program is current.
        QTest::newRow("same version") << ver(u"Version 1.1.6"_s, md5, sig) << QJsonObject()
                                      << QStringList{kSearching, kFetched, kUpToDate} << false
                                      << true;
        // Only a higher number leads to a download. With 1.1.6 as the running version, 1.1.5
        // settles the check just as 1.1.6 does, and the date is written in both cases.
        QTest::newRow("older version") << ver(u"Version 1.1.5"_s, md5, sig) << QJsonObject()
                                       << QStringList{kSearching, kFetched, kUpToDate} << false
                                       << true;
        QTest::newRow("MD5 wrong") << ver(u"Version 1.1.7"_s, u"0123456789ABCDEF0123456789ABCDEF"_s, sig)
                                   << QJsonObject() << downloadedBadMd5 << false << false;
        QTest::newRow("MD5 in lower case") << ver(u"Version 1.1.7"_s, md5.toLower(), sig)
                                           << QJsonObject() << kGoodModeOne << true << true;
        // Letter case is ignored but nothing is trimmed: one extra space makes the digest differ,
        // although the file itself is intact.
        QTest::newRow("MD5 with trailing space") << ver(u"Version 1.1.7"_s, md5 + u' ', sig)
                                                 << QJsonObject() << downloadedBadMd5 << false
                                                 << false;
        // A version line alone is enough to start the download; the missing digest makes the check
        // fail only after the transfer.
        QTest::newRow("MD5 line missing") << u"Version 1.1.7\r\n"_s << QJsonObject()
                                          << downloadedBadMd5 << false << false;
        QTest::newRow("signature missing") << ver(u"Version 1.1.7"_s, md5, QString())
                                           << QJsonObject() << badSignature << false << false;
        QTest::newRow("signature malformed") << ver(u"Version 1.1.7"_s, md5, u"@@not base64@@"_s)
                                             << QJsonObject() << badSignature << false << false;
        // The marker makes outcomes() sign the same installer with the second key, so the MD5 is
        // right and only the key is wrong.
        QTest::newRow("signature of another key") << u"OTHER-KEY"_s << QJsonObject()
                                                  << badSignature << false << false;
        // The old installer comes with its own genuine signature, made by the right key, and the
        // MD5 is computed to match. All that differs is the version, 1.1.7 announced and 1.1.5
        // signed, so this holds only while the signature covers the version too.
        QTest::newRow("old signed installer as a newer version")
            << ver(u"Version 1.1.7"_s, u"OLD-MD5"_s, QString::fromLatin1(m_oldSignature))
            << QJsonObject{{exe, QJsonObject{{u"status"_s, 200}}}} << badSignature << false
            << false;
        QTest::newRow("announced length 0")
            << QString() << QJsonObject{{exe, QJsonObject{{u"length"_s, u"0"_s}}}}
            << lengthFailure(u"Lunghezza del file non valida!"_s) << false << false;
        QTest::newRow("announced length missing")
            << QString() << QJsonObject{{exe, QJsonObject{{u"length"_s, QJsonValue::Null}}}}
            << lengthFailure(u"Lunghezza del file non valida!"_s) << false << false;
        QTest::newRow("announced length not a number")
            << QString() << QJsonObject{{exe, QJsonObject{{u"length"_s, u"abc"_s}}}}
            << lengthFailure(u"Lunghezza del file non valida!"_s) << false << false;
        // 10 737 418 240 does not fit in 32 bits. The length has to be read with a wider type to
        // be refused as too large and not wrapped to some smaller number.
        QTest::newRow("announced length 10 GB")
            << QString() << QJsonObject{{exe, QJsonObject{{u"length"_s, u"10737418240"_s}}}}
            << lengthFailure(u"Il file annunciato è troppo grande!"_s) << false << false;
        // The server announces 1000 bytes of a 300 000-byte file. Progress is measured against the
        // 1000 and reaches 100%, and the digest then refuses what was received.
        QTest::newRow("more sent than announced")
            << QString() << QJsonObject{{exe, QJsonObject{{u"length"_s, u"1000"_s}}}}
            << downloadedBadMd5 << false << false;
        // 150 000 of 300 000 bytes arrive, hence 50%. Then nothing more comes until the idle
        // timeout of 1.5 s ends the transfer.
        QTest::newRow("server stops mid-file")
            << QString() << QJsonObject{{exe, QJsonObject{{u"stall_after"_s, 150000}}}}
            << QStringList{kSearching, kFetched, kDownloading, u"50% completato"_s,
                           u"Il trasferimento si è interrotto."_s, kDownloadFailed}
            << false << false;
        QTest::newRow("version file redirected to another host")
            << QString()
            << QJsonObject{{verPath, QJsonObject{{u"redirect"_s,
                                                  u"http://localhost:%1/software/version/ver.txt"_s.arg(m_port)}}}}
            << QStringList{kSearching, kFailed} << false << false;
        // Five bytes are only "Versi"; an incomplete version file counts as a failed fetch and is
        // not parsed.
        QTest::newRow("version file stalls")
            << QString() << QJsonObject{{verPath, QJsonObject{{u"stall_after"_s, 5}}}}
            << QStringList{kSearching, kFailed} << false << false;
        // The redirect's own headers (its length 0) are not the installer's.
        QTest::newRow("installer moved on the same site")
            << QString()
            << QJsonObject{{exe, QJsonObject{{u"redirect"_s,
                                              u"http://127.0.0.1:%1/software/moved.exe"_s.arg(m_port)}}}}
            << kGoodModeOne << true << true;
        // The second redirect is relative to the address that sent it, so "moved.exe" after
        // /software/moved-once.exe means /software/moved.exe. Resolving it against the site's root
        // would miss the file.
        QTest::newRow("installer moved twice, relative")
            << QString()
            << QJsonObject{{exe, QJsonObject{{u"redirect"_s, u"/software/moved-once.exe"_s}}},
                           {u"/software/moved-once.exe"_s,
                            QJsonObject{{u"redirect"_s, u"moved.exe"_s}}}}
            << kGoodModeOne << true << true;
        // A site that would encode the installer if asked: the length and the
        // digest are of the bytes on the server, so it is not asked.
        QTest::newRow("installer gzip-encoded when accepted")
            << QString() << QJsonObject{{exe, QJsonObject{{u"gzip"_s, true}}}} << kGoodModeOne
            << true << true;
    }

    void outcomes()
    {
        QFETCH(QString, verText);
        QFETCH(QJsonObject, rules);
        QFETCH(QStringList, expected);
        QFETCH(bool, installerKept);
        QFETCH(bool, dateWritten);

        // Signs the installer on the site again with the second key, which replaces the whole
        // version file; the version and the MD5 stay those of the release.
        if (verText == u"OTHER-KEY") {
            QVERIFY(sign(m_keys + u"/other.sec"_s, u"1.1.7"_s, installerOnSite(), verOnSite()));
        } else if (!verText.isEmpty()) {
            if (verText.contains(u"OLD-MD5")) {
                // The old installer is put on the site first, because the digest that replaces the
                // marker is taken from the file lying there.
                QVERIFY(writeAll(installerOnSite(), readAll(siteFile(u"software/old.exe"_s))));
                verText.replace(u"OLD-MD5"_s, FileMD5(installerOnSite()));
            }
            QVERIFY(writeAll(verOnSite(), verText.toUtf8()));
        }
        setBehaviour(rules);

        runCheck();
        // Joined into one string so that a failure prints both logs whole; comparing lists would
        // show only the first item that differs.
        QCOMPARE(lines().join(u" | "_s), expected.join(u" | "_s));
        // The window is closed, or can be closed.
        QVERIFY(!m_window->isVisible() || m_window->isOkEnabled());
        QCOMPARE(QFile::exists(keptInstaller()), installerKept);
        if (installerKept)
            QCOMPARE(readAll(keptInstaller()), readAll(installerOnSite()));
        // init() chose DownloadOnly, so even a good download must neither start the installer nor
        // ask to quit.
        QVERIFY(m_launched.isEmpty());
        QCOMPARE(m_quitStatus, -1);
        // New settings hold 1 January 2008 as the last check, so today's date by the fake clock
        // can only come from this check.
        const bool written = m_settings->readLastUpdateCheck() == m_clock.now().date();
        QCOMPARE(written, dateWritten);
        // The session flag goes with the date: a check that settled something sets both, and a
        // failed one leaves both alone, so it can be tried again.
        QCOMPARE(m_service->checkedThisSession(), dateWritten);
        QCOMPARE(m_service->installAvailable(), installerKept);
    }

    // Nothing is expected to listen on port 1, so the connection is refused at once, without
    // waiting for a timeout. The check leaves no version file, and the date stays at the 2008
    // default.
    void connectionRefused()
    {
        IniFile(iniPath()).write(key::Site.section, key::Site.name, u"http://127.0.0.1:1"_s);
        runCheck();
        QCOMPARE(lines(), (QStringList{kSearching, kFailed}));
        QVERIFY(!m_window->isVisible());
        QVERIFY(!QFile::exists(keptVer()));
        QCOMPARE(m_settings->readLastUpdateCheck(), QDate(2008, 1, 1));
    }

    // Without the network module the check says so in its window, which
    // closes as after a failed check; nothing is asked of the site.
    void networkModuleMissing()
    {
        // An empty folder in place of the module's own. The guard puts the real folder back even
        // when a check below fails and returns early; the tests after this one need it.
        const QTemporaryDir empty;
        NetModule::setFolder(empty.path());
        const auto restore = qScopeGuard([] { NetModule::setFolder(QStringLiteral(KELVARIN_BIN_DIR)); });
        QSignalSpy finished(m_service.get(), &UpdateService::checkFinished);
        // runCheck() is not used because the message must be there as soon as search() returns,
        // while the window is still up. checkFinished comes later, from the event loop, and the
        // window has closed by then.
        m_service->search();
        QVERIFY(m_window->isVisible());
        QCOMPARE(lines().size(), 1);
        QVERIFY2(lines().first().startsWith(u"Modulo di rete non disponibile ("_s),
                 qPrintable(lines().first()));
        QVERIFY(finished.wait(5000));
        QVERIFY(!m_window->isVisible());
        QVERIFY(requests().isEmpty());
        QCOMPARE(m_settings->readLastUpdateCheck(), QDate(2008, 1, 1));
        QVERIFY(!m_service->checkedThisSession());

        // Back in place, the next check runs.
        NetModule::setFolder(QStringLiteral(KELVARIN_BIN_DIR));
        runCheck();
        QCOMPARE(lines(), kGoodModeOne);
    }

    // The download folder is tested before the network is touched: the log ends with a read error
    // and the server sees no request.
    void downloadFolderMissing()
    {
        m_settings->setDownloadDir(m_data->filePath(u"no such folder"_s));
        runCheck();
        QCOMPARE(lines(), (QStringList{kSearching, kReadError}));
        QVERIFY(!m_window->isVisible());
        QVERIFY(requests().isEmpty());
    }

    void downloadFolderFull()
    {
        // The disk refuses the write past 100 000 bytes, as a full one does.
        std::signal(SIGXFSZ, SIG_IGN);
        // Going over the limit sends this signal, which would normally end the process. Ignored,
        // it lets the write fail with an error that the program can report.
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        // Only the soft limit is lowered. A process without special rights may raise it again up
        // to the hard limit, which is what makes the restore below possible.
        small.rlim_cur = 100'000;
        setrlimit(RLIMIT_FSIZE, &small);
        runCheck();
        // Restored before the first comparison: a failing QCOMPARE returns at once and would leave
        // the limit on for the remaining tests, whose installers are larger than 100 000 bytes.
        setrlimit(RLIMIT_FSIZE, &old);
        const QStringList got = lines();
        // Index 3 is the progress line. How far it got before the write failed is not fixed, so
        // the lines before and after it are compared and that one is left out.
        QCOMPARE(got.mid(0, 3), (QStringList{kSearching, kFetched, kDownloading}));
        QCOMPARE(got.mid(4), (QStringList{u"Impossibile scrivere nella cartella di download!"_s,
                                          kDownloadFailed}));
        QVERIFY(!QFile::exists(keptInstaller()));
        QCOMPARE(m_settings->readLastUpdateCheck(), QDate(2008, 1, 1));
    }

    // Without a connection the log is the same whether or not dialling is allowed. The number of
    // dial attempts tells the two rows apart: none with auto-dial off, exactly one with it on.
    void modemWithoutConnection_data()
    {
        QTest::addColumn<bool>("autoDial");
        QTest::newRow("auto-dial off") << false;
        QTest::newRow("auto-dial on, no dialling here") << true;
    }
    void modemWithoutConnection()
    {
        QFETCH(bool, autoDial);
        m_settings->setConnectionType(Modem);
        m_settings->setForceConnect(autoDial);
        m_connection->connected = false;
        runCheck();
        QCOMPARE(lines(), (QStringList{kSearching, kFailed}));
        QCOMPARE(m_connection->dials, autoDial ? 1 : 0);
        QVERIFY(requests().isEmpty());
        QVERIFY(!m_window->isVisible());
    }

    // In DownloadAndInstall mode the log stops at kDone, since the advice to press "Installa" does
    // not apply. The fake connection is up from the start, so no dialling is needed.
    void modemConnectedModeTwoInstalls()
    {
        m_settings->setConnectionType(Modem);
        m_settings->setUpdateMode(DownloadAndInstall);
        m_window->show();
        runCheck();
        QCOMPARE(lines(), (QStringList{kSearching, kFetched, kDownloading, u"100% completato"_s,
                                       kMd5, kMd5Good, kDone}));
        QVERIFY(m_window->isOkEnabled());
        // Started through the shell, silently, into the program folder, waiting for us.
        QCOMPARE(m_launched,
                 (QStringList{u"/bin/sh"_s, keptInstaller(), u"/sp-"_s, u"/verysilent"_s,
                              u"/nocancel"_s, u"/norestart"_s, u"/suppressmsgboxes"_s,
                              u"/dir="_s + m_data->filePath(u"program"_s),
                              QString::number(QCoreApplication::applicationPid())}));
        QCOMPARE(m_quitStatus, 0);
        QCOMPARE(MessageBox::shownCount(), 0);
    }

    // In modem mode only the page's end enables "&OK": a page that never
    // loads still leaves a window that can be closed.
    void modemPageNeverLoads()
    {
        m_settings->setConnectionType(Modem);
        // The page's server stalls before the first byte. pageLoaded must therefore come from the
        // window's own 3 s timeout, which falls within the 10 s wait below.
        setBehaviour({{u"/software/aggiornamento.asp"_s, QJsonObject{{u"stall_after"_s, 0}}}});
        QSignalSpy page(m_window.get(), &UpdateWindow::pageLoaded);
        QSignalSpy finished(m_service.get(), &UpdateService::checkFinished);
        // Not runCheck(), which would wait for the page as well. The point is the moment between
        // the two signals, when the check is over but the button is still off.
        m_service->search();
        QVERIFY(finished.wait(20000));
        QCOMPARE(lines(), kGoodModeOne);
        QVERIFY(m_window->isVisible());
        QVERIFY(!m_window->isOkEnabled());
        QVERIFY(page.wait(10000));
        QVERIFY(m_window->isOkEnabled());
        QTest::mouseClick(m_window->findChild<QPushButton *>(u"Button1"_s), Qt::LeftButton);
        QVERIFY(!m_window->isVisible());
    }

    // While an editor is open the program asks before installing. The answer has to be set before
    // the check starts, because the question comes up during it.
    void modeTwoWhileEditing_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("Yes: the editor saves and the installer starts") << true;
        QTest::newRow("No: install later by hand") << false;
    }
    void modeTwoWhileEditing()
    {
        QFETCH(bool, answer);
        m_settings->setUpdateMode(DownloadAndInstall);
        m_editing = true;
        MessageBox::setNextAnswer(answer);
        runCheck();
        // A yes closes the editor once, starts the installer and asks to quit with 0. A no does
        // none of the three, and the quit status stays at -1.
        QCOMPARE(m_editorClosed, answer ? 1 : 0);
        QCOMPARE(m_launched.isEmpty(), !answer);
        QCOMPARE(m_quitStatus, answer ? 0 : -1);
        if (!answer) {
            QCOMPARE(MessageBox::lastText(),
                     u"Per installare manualmente l'aggiornamento, selezionare il pulsante "
                     "\"Installa\" dal tab \"Aggiornamenti\" del form \"Opzioni\"."_s);
            QVERIFY(m_window->isVisible());
            QVERIFY(m_window->isOkEnabled());
            // "Installa" still works afterwards, with the icons switch.
            m_editing = false;
            QVERIFY(m_service->installAvailable());
            // A manual install adds /noicons, which the automatic start in
            // modemConnectedModeTwoInstalls() does not have. The editor must count as closed
            // first, or the question would come up again.
            m_service->install();
            QVERIFY(m_launched.contains(u"/noicons"_s));
            QCOMPARE(m_quitStatus, 0);
        }
    }

    void modeOneKeepsTheInstallerForLater()
    {
        // Made before the check so that the "off" signal sent at its start is counted; closing the
        // window sends the second one, with true.
        QSignalSpy search(m_service.get(), &UpdateService::searchEnabledChanged);
        QSignalSpy install(m_service.get(), &UpdateService::installAvailabilityChanged);
        runCheck();
        QCOMPARE(lines(), kGoodModeOne);
        QVERIFY(m_window->isVisible());
        QVERIFY(m_window->isOkEnabled());
        // The log is longer than the window: its last line is in view.
        auto *memo = m_window->findChild<QPlainTextEdit *>(u"Memo1"_s);
        QVERIFY(memo->verticalScrollBar()->isVisible());
        QCOMPARE(memo->verticalScrollBar()->value(), memo->verticalScrollBar()->maximum());
        QVERIFY(memo->verticalScrollBar()->maximum() > 0);
        QVERIFY(m_launched.isEmpty());
        // The installer becoming available is announced once, with true, so a listener can switch
        // "Installa" on without asking again.
        QCOMPARE(install.size(), 1);
        QCOMPARE(install.first().first().toBool(), true);
        QCOMPARE(search.size(), 1); // off while the window is up
        QTest::mouseClick(m_window->findChild<QPushButton *>(u"Button1"_s), Qt::LeftButton);
        QVERIFY(!m_window->isVisible());
        QCOMPARE(search.size(), 2);
        QCOMPARE(search.last().first().toBool(), true);
        QVERIFY(!m_service->isTimerActive());

        // The next start announces the waiting installer.
        makeService();
        m_service->announceAtStartup();
        QCOMPARE(m_balloons, QStringList{kBalloonTitle + u'|' + kWaitingBalloon + u"|10000"_s});
    }

    // In NotifyOnly mode the news goes out one way or the other: a balloon when the tray callback
    // says true, otherwise the About box, counted in m_aboutShown.
    void modeZeroAnnounces_data()
    {
        QTest::addColumn<bool>("trayVisible");
        QTest::newRow("alert window hidden: balloon") << true;
        QTest::newRow("alert window up: About box") << false;
    }
    void modeZeroAnnounces()
    {
        QFETCH(bool, trayVisible);
        m_settings->setUpdateMode(NotifyOnly);
        m_service->setTray([trayVisible] { return trayVisible; },
                           [this](const QString &title, const QString &text, int ms) {
                               m_balloons << title + u'|' + text + u'|' + QString::number(ms);
                           });
        runCheck();
        QCOMPARE(lines(), (QStringList{kSearching, kFetched}));
        QVERIFY(!m_window->isVisible());
        // Only the version file is kept. The About box reads its notice from that, so it can speak
        // of 1.1.7 with no installer in the folder.
        QVERIFY(!QFile::exists(keptInstaller()));
        QVERIFY(QFile::exists(keptVer())); // kept for the About box and the next start
        if (trayVisible)
            QCOMPARE(m_balloons, QStringList{kBalloonTitle + u'|' + kNewVersionBalloon + u"|10000"_s});
        else
            QCOMPARE(m_aboutShown, 1);
        QCOMPARE(m_balloons.isEmpty(), !trayVisible);
        QCOMPARE(m_settings->readLastUpdateCheck(), m_clock.now().date());
        QVERIFY(!m_service->isTimerActive());

        m_about->show();
        QVERIFY(m_about->isNoticeShown());
        m_about->close();
        // With updates off the notice disappears although the kept version file has not changed,
        // so the setting is looked at each time the box is shown.
        m_settings->setUpdatesOn(false);
        m_about->show();
        QVERIFY(!m_about->isNoticeShown());
        m_about->close();
    }

    // What a packaged install says of the release on the test site.
    QString packagedText() const
    {
        // The address is built from the configured site, so it carries the test server's port; a
        // fixed address in the program would not match.
        return u"È disponibile la versione 1.1.7. Kelvarin è installato dal pacchetto del "
               "sistema: aggiornalo con il gestore dei pacchetti o scarica il nuovo pacchetto da "
               "http://127.0.0.1:%1/software/download.asp."_s.arg(m_port);
    }

    // Installed from the system's package: whatever the mode, a newer version
    // is only announced, with where to get it; nothing is downloaded or run.
    void packagedInstallOnlyAnnounces_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("trayVisible");
        QTest::newRow("download and install, balloon") << int(DownloadAndInstall) << true;
        QTest::newRow("download only, balloon") << int(DownloadOnly) << true;
        QTest::newRow("download and install, About box") << int(DownloadAndInstall) << false;
        QTest::newRow("announce only, balloon") << int(NotifyOnly) << true;
    }
    void packagedInstallOnlyAnnounces()
    {
        QFETCH(int, mode);
        QFETCH(bool, trayVisible);
        m_settings->setUpdateMode(mode);
        // Set after makeService() and before the check. The mode stays as the row gave it, and
        // being packaged has to win over it.
        m_service->setPackaged(true);
        m_service->setTray([trayVisible] { return trayVisible; },
                           [this](const QString &title, const QString &text, int ms) {
                               m_balloons << title + u'|' + text + u'|' + QString::number(ms);
                           });
        runCheck();
        QCOMPARE(lines(), (QStringList{kSearching, kFetched, packagedText()}));
        QVERIFY(!m_window->isVisible());
        QVERIFY(!QFile::exists(keptInstaller()));
        // The server's log is the proof that nothing else was fetched: one request for the version
        // file, none for the installer or the page shown after a download.
        QStringList asked;
        for (const QJsonObject &request : requests())
            asked << request.value(u"path"_s).toString();
        QCOMPARE(asked, QStringList{u"/software/version/ver.txt"_s});
        QVERIFY(m_launched.isEmpty());
        QCOMPARE(m_quitStatus, -1);
        if (trayVisible)
            QCOMPARE(m_balloons, QStringList{kBalloonTitle + u'|' + packagedText() + u"|10000"_s});
        else
            QCOMPARE(m_aboutShown, 1);
        QCOMPARE(m_settings->readLastUpdateCheck(), m_clock.now().date());
        QVERIFY(!m_service->installAvailable());

        // The About box says it too, whole.
        m_about->show();
        QVERIFY(m_about->isNoticeShown());
        QCOMPARE(m_about->noticeText(), packagedText());
        auto *notice = m_about->findChild<QLabel *>(u"Label2"_s);
        // heightForWidth() gives the height the wrapped text needs at the label's present width. A
        // lower label would cut off the end of this long notice, which is where the address
        // stands.
        QVERIFY(notice->height() >= notice->heightForWidth(notice->width()));
        auto *ok = m_about->findChild<QPushButton *>(u"OKButton"_s);
        // The button has to lie below the panel holding the notice and still inside the window, so
        // the box must grow with the text and not let the two overlap.
        QVERIFY(ok->geometry().bottom() < m_about->height());
        QVERIFY(ok->y() > notice->parentWidget()->geometry().bottom());
        m_about->close();
    }

    // An installer downloaded before the program came from the package is
    // never offered or run, and the next start announces the package.
    void packagedInstallNeverOffersAWaitingInstaller()
    {
        // The first check runs as an ordinary install and leaves a verified 1.1.7 installer
        // behind; the restart below then finds it as a packaged program.
        runCheck();
        QCOMPARE(lines(), kGoodModeOne);
        QVERIFY(m_service->installAvailable());

        makeService();
        // The spy comes before setPackaged(), which sends the signal itself: the kept installer
        // stops being on offer, once and with false.
        QSignalSpy install(m_service.get(), &UpdateService::installAvailabilityChanged);
        m_service->setPackaged(true);
        QVERIFY(!m_service->installAvailable());
        QCOMPARE(install.size(), 1);
        QCOMPARE(install.first().first().toBool(), false);
        // Calling install() directly goes past the disabled button, so the refusal must sit in the
        // service; it names the package manager in a message.
        m_service->install();
        QVERIFY(m_launched.isEmpty());
        QCOMPARE(m_quitStatus, -1);
        QVERIFY(MessageBox::lastText().contains(u"gestore dei pacchetti"_s));

        // The new service has made no check of its own, so the version in this balloon comes from
        // the version file the first one kept.
        m_service->announceAtStartup();
        QCOMPARE(m_balloons, QStringList{kBalloonTitle + u'|' + packagedText() + u"|10000"_s});
    }

    // The progress line must end at exactly 100%, with no rounding short of it, and the kept file
    // must have the full 300 000 bytes.
    void progressReachesOneHundred()
    {
        QStringList seen;
        connect(m_window.get(), &UpdateWindow::pageLoaded, this, [] {});
        runCheck();
        QCOMPARE(lines().value(3), u"100% completato"_s);
        QCOMPARE(QFileInfo(keptInstaller()).size(), qint64(kInstallerSize));
    }

    // The 30-minute timer's rule: a check only when the last one is 30 days old.
    void timerRule_data()
    {
        // The limit is tested from both sides. With the clock at 15 December 2026, 29 days ago is
        // 16 November and not yet due, and 30 days ago is 15 November and due.
        QTest::addColumn<int>("daysAgo");
        QTest::addColumn<bool>("checks");
        QTest::newRow("29 days ago: timer stops") << 29 << false;
        QTest::newRow("30 days ago: a check runs") << 30 << true;
        QTest::newRow("never checked") << -1 << true;
    }
    void timerRule()
    {
        QFETCH(int, daysAgo);
        QFETCH(bool, checks);
        // A negative number leaves the date alone, so the 2008 default stands for "never checked"
        // and is far past the 30 days.
        if (daysAgo >= 0)
            m_settings->writeLastUpdateCheck(m_clock.now().date().addDays(-daysAgo));
        m_service->setUpdatesOn(true);
        QVERIFY(m_service->isTimerActive());
        // Called directly so that the test need not wait half an hour for the timer.
        m_service->timerTick();
        QCOMPARE(m_service->isCheckRunning(), checks);
        QCOMPARE(m_window->isVisible(), checks);
        // With nothing due, the tick counts as this session's check and stops the timer. With a
        // check started, the flag stays off and the timer goes on, because the outcome is still
        // open.
        QCOMPARE(m_service->checkedThisSession(), !checks);
        QCOMPARE(m_service->isTimerActive(), checks);
        if (checks) {
            QSignalSpy finished(m_service.get(), &UpdateService::checkFinished);
            // Lets the check end before cleanup() destroys the service and windows it works with.
            QVERIFY(finished.wait(20000));
        } else {
            // Switching updates off and on does not restart it in this run.
            m_service->setUpdatesOn(false);
            m_service->setUpdatesOn(true);
            QVERIFY(!m_service->isTimerActive());
        }
    }

    // The 30-day rule binds only the timer: a search asked for by hand runs even when the stored
    // date is today.
    void searchWithACheckDoneToday()
    {
        m_settings->writeLastUpdateCheck(m_clock.now().date());
        runCheck();
        QCOMPARE(lines(), kGoodModeOne);
        QCOMPARE(m_settings->readLastUpdateCheck(), m_clock.now().date());
    }

    void installRefusesUnsignedOrUnwritable()
    {
        runCheck();
        QVERIFY(m_service->installAvailable());
        // The program folder cannot be written by the user: said plainly, the
        // installer is kept for later and nothing runs. Root can write any
        // folder it owns, so it gets one of /proc's.
        QString program = m_data->filePath(u"readonly"_s);
        QDir().mkpath(program);
        QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // Permission bits do not hold root back, so under root this folder still counts as
        // writable and the other one is used. The check below makes sure that one of the two
        // really is unwritable.
        if (QFileInfo(program).isWritable())
            program = u"/proc/1"_s;
        QVERIFY(!QFileInfo(program).isWritable());
        // Passes the unwritable folder as the program folder. The kept installer stays valid and
        // on offer, so only the target stands in the way and install() may be tried again later.
        makeService(program);
        m_service->install();
        QVERIFY(m_launched.isEmpty());
        QVERIFY(MessageBox::lastText().contains(u"non è scrivibile dall'utente"_s));
        QVERIFY(QFile::exists(keptInstaller()));
        QVERIFY(m_service->installAvailable());

        // A kept installer changed since its check is not run.
        makeService();
        QFile f(keptInstaller());
        QVERIFY(f.open(QIODevice::Append));
        f.write("x");
        f.close();
        // The file was changed while this service was already alive, so availability has to be
        // judged from the file as it is now; a result remembered from the start would still say
        // true.
        QVERIFY(!m_service->installAvailable());
        m_service->install();
        QVERIFY(m_launched.isEmpty());
        QCOMPARE(m_quitStatus, -1);
        QCOMPARE(MessageBox::lastText(),
                 u"L'aggiornamento scaricato non ha una firma digitale valida e non verrà installato."_s);
    }

    // A site that pretends to be a proxy (no proxy is in use) gets no
    // credentials, neither when it asks nor later unasked, and the check fails.
    void siteAskingForProxyCredentials_data()
    {
        // Where the 407 arrives decides the log: on the version file the search fails, on the
        // installer the download fails at 0% without a further reason. Neither case reads the
        // error page as content, unlike a 404 or 500.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("version file") << u"/software/version/ver.txt"_s
                                      << QStringList{kSearching, kFailed};
        QTest::newRow("installer") << u"/software/Kelvarin_setup.exe"_s
                                   << QStringList{kSearching, kFetched, kDownloading,
                                                  u"0% completato"_s, kDownloadFailed};
    }
    void siteAskingForProxyCredentials()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, expected);
        // With a proxy in the environment the credentials would have a rightful receiver. Both
        // spellings are cleared so that the request goes straight to the site.
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        m_settings->setProxyUser(u"kuser"_s);
        m_settings->setProxyPassword(u"ksegreta"_s);
        setBehaviour({{path, QJsonObject{{u"status"_s, 407},
                                         {u"headers"_s,
                                          QJsonObject{{u"Proxy-Authenticate"_s,
                                                       u"Basic realm=\"trappola\""_s}}}}}});
        runCheck();
        QCOMPARE(lines().join(u" | "_s), expected.join(u" | "_s));
        const QList<QJsonObject> seen = requests();
        QVERIFY(!seen.isEmpty());
        for (const QJsonObject &r : seen) {
            // isNull() is false for a missing key, so this also requires the server to have logged
            // the field; a renamed field cannot make the check pass unnoticed.
            QVERIFY2(r.value(u"proxy_authorization"_s).isNull(),
                     qPrintable(r.value(u"path"_s).toString()));
            QVERIFY(r.value(u"authorization"_s).isNull());
        }
        QVERIFY(!QFile::exists(keptInstaller()));
    }

    // A later check that fails leaves the installer already verified usable:
    // "Installa", the balloon at the next start; the version file is only
    // replaced by one that arrived whole and is a version file.
    void failedLaterCheckKeepsTheWaitingInstaller_data()
    {
        // Each row fails or settles the second check in a different way after a first good one.
        // noticeAfter is false only where the site offers 1.1.6, as there is then no newer version
        // to announce.
        QTest::addColumn<QString>("site");     // empty: the test site
        QTest::addColumn<QByteArray>("verText"); // empty: the release's own file
        QTest::addColumn<QJsonObject>("rules");
        QTest::addColumn<QString>("lastLine");
        QTest::addColumn<bool>("noticeAfter");
        const QString verPath = u"/software/version/ver.txt"_s;
        QTest::newRow("site unreachable") << u"http://127.0.0.1:1"_s << QByteArray()
                                          << QJsonObject() << kFailed << true;
        QTest::newRow("version file cut short")
            << QString() << QByteArray() << QJsonObject{{verPath, QJsonObject{{u"stall_after"_s, 5}}}}
            << kFailed << true;
        QTest::newRow("error page as version file")
            << QString() << QByteArray() << QJsonObject{{verPath, QJsonObject{{u"status"_s, 500}}}}
            << kBadFile << true;
        QTest::newRow("site offers no newer version")
            << QString() << "Version 1.1.6\r\n"_ba << QJsonObject() << kUpToDate << false;
        // Here the version file is replaced by the one for 1.1.8 while the kept installer is still
        // 1.1.7. It stays installable only because it is verified against its own version file,
        // not against the latest ver.txt.
        QTest::newRow("a newer installer fails its digest")
            << QString() << "Version 1.1.8\r\n0123456789ABCDEF0123456789ABCDEF\r\nx\r\n"_ba
            << QJsonObject() << kDownloadFailed << true;
    }
    void failedLaterCheckKeepsTheWaitingInstaller()
    {
        QFETCH(QString, site);
        QFETCH(QByteArray, verText);
        QFETCH(QJsonObject, rules);
        QFETCH(QString, lastLine);
        QFETCH(bool, noticeAfter);
        runCheck();
        QCOMPARE(lines(), kGoodModeOne);
        // Closes the window of the first check, as the user would before searching again.
        QTest::mouseClick(m_window->findChild<QPushButton *>(u"Button1"_s), Qt::LeftButton);
        const QByteArray keptVersion = readAll(keptVer());

        if (!site.isEmpty())
            IniFile(iniPath()).write(key::Site.section, key::Site.name, site);
        if (!verText.isEmpty())
            QVERIFY(writeAll(verOnSite(), verText));
        setBehaviour(rules);
        runCheck();
        QCOMPARE(lines().last(), lastLine);

        QCOMPARE(readAll(keptInstaller()), m_installer);
        QVERIFY(m_service->installAvailable());
        // Comparing 15 bytes covers "Version 1.1.7" and its CR LF. After a failed fetch they must
        // be the old ones; after the 1.1.8 row they must be the new ones, even though that
        // download failed.
        if (noticeAfter)
            QCOMPARE(readAll(keptVer()).left(15), verText.isEmpty() ? keptVersion.left(15)
                                                                      : verText.left(15));
        m_about->show();
        QCOMPARE(m_about->isNoticeShown(), noticeAfter);
        m_about->close();
        // After a restart the waiting installer is announced and can be started, so nothing the
        // failed check left behind gets in its way.
        makeService();
        m_service->announceAtStartup();
        QCOMPARE(m_balloons, QStringList{kBalloonTitle + u'|' + kWaitingBalloon + u"|10000"_s});
        m_service->install();
        QCOMPARE(m_quitStatus, 0);
        QVERIFY(m_launched.contains(keptInstaller()));
    }

    // A link planted in a shared download folder under one of our names is
    // replaced, never written through.
    void plantedLinksAreNotFollowed_data()
    {
        // The names are those the program writes in the download folder: the installer, the
        // version file, and the version file kept beside the installer.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("goodDigest");
        QTest::newRow("installer, good download") << u"agg_kelvarin.exe"_s << true;
        QTest::newRow("installer, digest wrong") << u"agg_kelvarin.exe"_s << false;
        QTest::newRow("version file") << u"ver.txt"_s << true;
        QTest::newRow("installer's version file") << u"agg_kelvarin.ver"_s << true;
    }
    void plantedLinksAreNotFollowed()
    {
        QFETCH(QString, name);
        QFETCH(bool, goodDigest);
        // The file the link leads to. Its content must be unchanged at the end; a program that
        // opened the link for writing would have truncated it.
        const QString victim = m_data->filePath(u"precious.txt"_s);
        QVERIFY(writeAll(victim, "precious"));
        QVERIFY(QFile::link(victim, downloadDir() + u'/' + name));
        if (!goodDigest) {
            QByteArray ver = m_goodVer;
            // Overwrites the 32 MD5 digits in place. The first CR LF is at offset 13, so the
            // digest starts at 15, and the signature line after it does not move.
            ver.replace(ver.indexOf("\r\n") + 2, 32, "0123456789ABCDEF0123456789ABCDEF");
            QVERIFY(writeAll(verOnSite(), ver));
        }
        runCheck();
        QCOMPARE(readAll(victim), QByteArray("precious"));
        QCOMPARE(lines().last(), goodDigest ? kModeOne : kDownloadFailed);
        if (goodDigest) {
            // The name must now be a regular file. In the row with the wrong digest nothing is put
            // in its place, so there only the linked file's content is checked.
            QVERIFY(!QFileInfo(downloadDir() + u'/' + name).isSymLink());
            QCOMPARE(readAll(keptInstaller()), m_installer);
            QVERIFY(m_service->installAvailable());
        }
        // Nothing half-written is left behind.
        const QStringList hidden = QDir(downloadDir()).entryList(QDir::Files | QDir::Hidden)
                                       .filter(QRegularExpression(u"^\\."_s));
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(u' ')));
    }

    // A site that sends a byte now and then never trips the idle timeout;
    // the deadline for the announced length ends the transfer.
    void tricklingSiteMeetsTheDeadline_data()
    {
        // The two paths fail with different words: a slow version file is just a failed search,
        // while the installer names the reason and stays at 0%, as a few bytes out of 300 000
        // round down to nothing.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("version file") << u"/software/version/ver.txt"_s
                                      << QStringList{kSearching, kFailed};
        QTest::newRow("installer")
            << u"/software/Kelvarin_setup.exe"_s
            << QStringList{kSearching, kFetched, kDownloading, u"0% completato"_s,
                           u"Il trasferimento è troppo lento!"_s, kDownloadFailed};
    }
    void tricklingSiteMeetsTheDeadline()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, expected);
        // Idle timeout 1.5 s, a byte every 0.2 s; 1 s plus the length at
        // 300 000 bytes a second (at most 2 s for the installer).
        m_service->setTimings({50, 1500, 1000, 300'000});
        setBehaviour({{path, QJsonObject{{u"drip"_s, 0.2}}}});
        QElapsedTimer took;
        took.start();
        runCheck();
        QCOMPARE(lines(), expected);
        // At one byte every 0.2 s the installer would need about 60 000 seconds, so ending within
        // 8 s shows that the deadline worked, with room for a slow machine.
        QVERIFY(took.elapsed() < 8000);
        QVERIFY(!m_window->isVisible());
        QVERIFY(!QFile::exists(keptInstaller()));
    }

    // Closing the window while a transfer goes on ends it, says so, and
    // leaves the program free to check again.
    void closingTheWindowStopsTheTransfer_data()
    {
        // waitFor is the log line that shows the transfer in question has begun, so the window is
        // closed in the right phase; said is the message for that phase.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("waitFor");
        QTest::addColumn<QString>("said");
        QTest::newRow("version file") << u"/software/version/ver.txt"_s << kSearching
                                      << u"Ricerca annullata."_s;
        QTest::newRow("installer") << u"/software/Kelvarin_setup.exe"_s << kDownloading
                                   << u"Download annullato."_s;
    }
    void closingTheWindowStopsTheTransfer()
    {
        QFETCH(QString, path);
        QFETCH(QString, waitFor);
        QFETCH(QString, said);
        setBehaviour({{path, QJsonObject{{u"drip"_s, 0.2}}}});
        QSignalSpy finished(m_service.get(), &UpdateService::checkFinished);
        m_service->search();
        QTRY_VERIFY_WITH_TIMEOUT(lines().contains(waitFor), 5000);
        // Half a second is a few bytes at the dripping rate, so the close falls in the middle of a
        // transfer and not before its start.
        QTest::qWait(500);
        QVERIFY(m_service->isCheckRunning());
        // close() must not hide the window at once. The reason is logged first, then checkFinished
        // follows, and only then is the window gone.
        m_window->close(); // as the window manager's close does
        // The window stays to say why it goes away.
        QTRY_COMPARE_WITH_TIMEOUT(lines().last(), said, 3000);
        QVERIFY(finished.wait(5000));
        QVERIFY(!m_window->isVisible());
        QVERIFY(!QFile::exists(keptInstaller()));
        QCOMPARE(m_settings->readLastUpdateCheck(), QDate(2008, 1, 1));

        // With the rules cleared, a full check on the same service and window shows that the
        // cancelled transfer left nothing blocking and that the log starts afresh.
        setBehaviour({});
        runCheck();
        QCOMPARE(lines(), kGoodModeOne);
    }

    // "&Cerca" is off while the window is up and on again once it has closed,
    // however it closed.
    void searchButtonComesBackWhenTheWindowCloses_data()
    {
        // The three ways a window closes: by the user's click, by itself after a failure, and by
        // itself when nothing newer is found. Only the first leaves the window up after
        // checkFinished.
        QTest::addColumn<QString>("site"); // empty: the test site
        QTest::addColumn<QByteArray>("verText");
        QTest::addColumn<bool>("clickOk");
        QTest::newRow("\"&OK\" after a good download") << QString() << QByteArray() << true;
        QTest::newRow("failure") << u"http://127.0.0.1:1"_s << QByteArray() << false;
        QTest::newRow("already up to date") << QString() << "Version 1.1.6\r\n"_ba << false;
    }
    void searchButtonComesBackWhenTheWindowCloses()
    {
        QFETCH(QString, site);
        QFETCH(QByteArray, verText);
        QFETCH(bool, clickOk);
        if (!site.isEmpty())
            IniFile(iniPath()).write(key::Site.section, key::Site.name, site);
        if (!verText.isEmpty())
            QVERIFY(writeAll(verOnSite(), verText));
        // A local object, so it is destroyed before cleanup() takes away the settings and the
        // service it is attached to.
        OptionsWindow options(*m_settings);
        options.attachUpdates(*m_service);
        options.applyEnabling();
        auto *search = options.findChild<QPushButton *>(u"Button6"_s);
        QVERIFY(search);
        QVERIFY(search->isEnabled());
        QSignalSpy finished(m_service.get(), &UpdateService::checkFinished);
        search->click();
        QVERIFY(m_service->isCheckRunning());
        // The button must be off as soon as the click returns, otherwise a second click could ask
        // for another check while the first is running.
        QVERIFY(!search->isEnabled());
        QVERIFY(finished.wait(20000));
        if (clickOk) {
            QVERIFY(m_window->isVisible());
            // The check is over but the window is still up, so the button stays off: it follows
            // the window and not the check.
            QVERIFY(!search->isEnabled());
            QTest::mouseClick(m_window->findChild<QPushButton *>(u"Button1"_s), Qt::LeftButton);
        }
        QVERIFY(!m_window->isVisible());
        QVERIFY(search->isEnabled());
    }

    void proxyCredentialsGoToTheProxyOnly()
    {
        // A real proxy that asks for basic authentication.
        const QString conf = m_tmp.filePath(u"tinyproxy.conf"_s);
        // Lets the system pick a free port and gives it back at once, so that the proxy's
        // configuration can name it.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const int port = probe.serverPort();
        probe.close();
        QVERIFY(writeAll(conf, u"Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 10\n"
                               "Allow 127.0.0.1\nBasicAuth kuser ksegreta\nLogLevel Critical\n"
                               "DisableViaHeader Yes\n"_s.arg(port).toUtf8()));
        QProcess proxy;
        proxy.start(u"tinyproxy"_s, {u"-d"_s, u"-c"_s, conf});
        // The proxy is an optional tool. When it cannot be started the test is skipped, and the
        // environment has not been touched yet.
        if (!proxy.waitForStarted())
            QSKIP("tinyproxy is not installed");
        QTcpSocket s;
        // The started process may not be listening yet, so the comma expression connects anew on
        // each try and takes the value of waitForConnected().
        QTRY_VERIFY_WITH_TIMEOUT((s.connectToHost(QHostAddress::LocalHost, port),
                                  s.waitForConnected(200)),
                                 10000);
        s.close();

        qputenv("http_proxy", u"http://127.0.0.1:%1"_s.arg(port).toLatin1());
        qunsetenv("no_proxy");
        qunsetenv("NO_PROXY");
        m_settings->setProxyUser(u"kuser"_s);
        m_settings->setProxyPassword(u"ksegreta"_s);
        runCheck();
        const QStringList withCredentials = lines();

        m_settings->setProxyPassword(u"sbagliata"_s);
        // Clears away the first check's installer, so the second check starts with none kept.
        QFile::remove(keptInstaller());
        runCheck();
        const QStringList wrongPassword = lines();
        // The variable and the proxy are removed before the first comparison, since a failing one
        // returns at once and would leave later tests pointed at a dead proxy.
        qunsetenv("http_proxy");
        proxy.kill();
        proxy.waitForFinished();

        QCOMPARE(withCredentials, kGoodModeOne);
        // The proxy refuses a wrong password with an error page, which is no
        // version file.
        QCOMPARE(wrongPassword, (QStringList{kSearching, kFetched, kBadFile}));
        const QList<QJsonObject> seen = requests();
        // The good check alone accounts for three requests: version file, installer and page. The
        // lower bound keeps the loop below from passing on an empty log.
        QVERIFY(seen.size() >= 3);
        for (const QJsonObject &r : seen) {
            QVERIFY2(r.value(u"authorization"_s).isNull(), qPrintable(r.value(u"path"_s).toString()));
            QVERIFY(r.value(u"proxy_authorization"_s).isNull());
        }
    }
};

QTEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
