/*
 * Drives a real About box over throwaway settings and checks its new-version notice, its claim on
 * the focus, its links and the web addresses behind them. Each test builds its own temporary
 * folder, clock, settings and box, in that order, so the box goes before the settings it reads.
 * Site addresses reach the box through a callback, and the pages it opens go to a recording
 * function instead of a browser. Message box state is static and outlives a test, so the test that
 * counts messages resets it first. Qt Test runs a slot once for each row of its _data partner.
 */
#include "rules/clock.h"
#include "../support/fakeclock.h"
#include "rules/displayformat.h"
#include "settings/inifile.h"
#include "settings/settings.h"
#include "shell/messagebox.h"
#include "update/aboutbox.h"
#include "update/updateservice.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvarin;
using namespace Qt::StringLiterals;

class TestAboutBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newVersionNotice_data()
    {
        QTest::addColumn<QByteArray>("verTxt"); // empty: no file
        QTest::addColumn<bool>("updatesOn");
        QTest::addColumn<bool>("notice");
        QTest::newRow("newer, checks on") << "Version 1.1.7\r\nX\r\n"_ba << true << true;
        // The switch alone must hide the notice: the file is the same as in the row above.
        QTest::newRow("newer, checks off") << "Version 1.1.7\r\nX\r\n"_ba << false << false;
        // An equal version is not a newer one. These rows and the label text checked below are
        // tied to program version 1.1.6 and have to move together when it is raised.
        QTest::newRow("same version") << "Version 1.1.6\r\n"_ba << true << false;
        QTest::newRow("not a version file") << "<html>404</html>"_ba << true << false;
        QTest::newRow("no version file") << QByteArray() << true << false;
    }
    void newVersionNotice()
    {
        QFETCH(QByteArray, verTxt);
        QFETCH(bool, updatesOn);
        QFETCH(bool, notice);
        QTemporaryDir dir;
        FakeClock clock(DateTime::encode(2026, 12, 15));
        Settings settings(dir.path(), dir.path(), clock, nullptr, programLocale());
        settings.setDownloadDir(dir.path());
        settings.setUpdatesOn(updatesOn);
        // The file is written into the folder set above as the download folder. With an empty
        // column nothing is created, so the box meets a missing file, not an empty one.
        if (!verTxt.isEmpty()) {
            QFile f(dir.filePath(u"ver.txt"_s));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(verTxt);
        }
        AboutBox box(settings,
                     [] { return Settings::parseSiteAddress(u"https://www.kelvarin.example"_s); });
        QCOMPARE(box.windowTitle(), u"Kelvarin - Informazioni"_s);
        QCOMPARE(box.findChild<QLabel *>(u"Version"_s)->text(), u"Version 1.1.6"_s);
        box.show();
        QCOMPARE(box.isNoticeShown(), notice);
        box.close();
        // Decided anew at each show.
        settings.setUpdatesOn(!updatesOn);
        box.show();
        // The switch is now the reverse of the row's. "Newer, checks on" goes from a notice to
        // none, "newer, checks off" from none to a notice; the other rows stay without one both
        // times.
        QCOMPARE(box.isNoticeShown(), !verTxt.startsWith("Version 1.1.7") ? false : !updatesOn);
    }

    void focusTakenBackFromOwnWindowsOnly()
    {
        QTemporaryDir dir;
        FakeClock clock(DateTime::encode(2026, 12, 15));
        Settings settings(dir.path(), dir.path(), clock, nullptr, programLocale());
        AboutBox box(settings, [] { return Settings::parseSiteAddress(u"http://127.0.0.1/"_s); });
        // Has to precede show(): Qt does not apply a new modality to a window that is already
        // visible.
        box.setWindowModality(Qt::ApplicationModal); // as exec() shows it
        box.show();
        box.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &box);

        // Another program takes the focus: the keys typed there stay there;
        // the box neither comes forward nor asks for the focus.
        struct RaiseCounter : QObject
        {
            int raised = 0;
            bool eventFilter(QObject *, QEvent *e) override
            {
                // Qt sends ZOrderChange to a widget when its stacking order changes, as raise()
                // does, so this counts attempts to come forward. Returning false lets every event
                // go on to the box.
                raised += e->type() == QEvent::ZOrderChange;
                return false;
            }
        } counter;
        box.installEventFilter(&counter);
        // No active window in this application is how a switch to another program looks from
        // inside. The wait runs the event loop, so a delayed grab for the focus would be caught
        // too.
        QApplication::setActiveWindow(nullptr);
        QTest::qWait(50);
        QCOMPARE(QApplication::activeWindow(), nullptr);
        QCOMPARE(counter.raised, 0);

        // Another window of ours: the box comes back in front of it.
        QWidget other;
        other.show();
        QApplication::setActiveWindow(&other);
        // Activation may arrive through later events, hence the retrying compare.
        QTRY_COMPARE(QApplication::activeWindow(), &box);
    }

    void linksOpenForwardSlashAddresses()
    {
        QTemporaryDir dir;
        FakeClock clock(DateTime::encode(2026, 12, 15));
        Settings settings(dir.path(), dir.path(), clock, nullptr, programLocale());
        AboutBox box(settings,
                     [] { return Settings::parseSiteAddress(u"http://127.0.0.1:8080/"_s); });
        QList<QUrl> opened;
        box.setUrlOpener([&](const QUrl &url) { opened << url; });
        box.show();
        for (const char *name : {"Label1", "Label3", "Label4"}) {
            auto *label = box.findChild<QLabel *>(QString::fromLatin1(name));
            QVERIFY(label);
            QTest::mouseClick(label, Qt::LeftButton);
        }
        // Label1 and Label3 lead to the same page, Label4 to the downloads. The slash ending the
        // site address must not be doubled in front of "software".
        QCOMPARE(opened, (QList<QUrl>{QUrl(u"http://127.0.0.1:8080/software/kelvarin.asp"_s),
                                      QUrl(u"http://127.0.0.1:8080/software/kelvarin.asp"_s),
                                      QUrl(u"http://127.0.0.1:8080/software/download.asp"_s)}));
    }

    // The link texts are whole: none runs past the edge of its panel.
    void linksAreNotCut()
    {
        QTemporaryDir dir;
        FakeClock clock(DateTime::encode(2026, 12, 15));
        Settings settings(dir.path(), dir.path(), clock, nullptr, programLocale());
        AboutBox box(settings, [] { return Settings::defaultSiteAddress(); });
        for (const char *name : {"Label1", "Label3", "Label4"}) {
            auto *label = box.findChild<QLabel *>(QString::fromLatin1(name));
            QVERIFY(label);
            // sizeHint() is the room the text needs. right() is the last column inside the label,
            // so it must stay below the parent's width: x 10 and width 90 give 99, which fits a
            // panel of 100.
            QVERIFY2(label->width() >= label->sizeHint().width(), name);
            QVERIFY2(label->geometry().right() < label->parentWidget()->width(), name);
        }
    }

    // The About box and the menu's "Sito Internet" go by one rule: the site's
    // scheme, host and port are kept; a setting that makes no address opens
    // nothing and says so.
    void sitePagesFromTheSetting_data()
    {
        QTest::addColumn<QString>("stored"); // the key's text in kelvarin.ini
        QTest::addColumn<QString>("sitePage"); // empty: no address
        QTest::newRow("key missing: the default")
            << QString() << u"https://www.kelvarin.example/software/kelvarin.asp"_s;
        QTest::newRow("http with a port")
            << u"http://127.0.0.1:8080"_s << u"http://127.0.0.1:8080/software/kelvarin.asp"_s;
        QTest::newRow("bare host") << u"agenda.example.org"_s
                                   << u"https://agenda.example.org/software/kelvarin.asp"_s;
        QTest::newRow("under a folder") << u"https://example.org/kelvarin/"_s
                                        << u"https://example.org/kelvarin/software/kelvarin.asp"_s;
        QTest::newRow("no host") << u"http://"_s << QString();
        QTest::newRow("other scheme") << u"ftp://example.org"_s << QString();
    }
    void sitePagesFromTheSetting()
    {
        QFETCH(QString, stored);
        QFETCH(QString, sitePage);
        QTemporaryDir dir;
        FakeClock clock(DateTime::encode(2026, 12, 15));
        Settings settings(dir.path(), dir.path(), clock, nullptr, programLocale());
        settings.readAll(QPoint(0, 0));
        // An empty column leaves the key out of the file, which is the case that yields the
        // default site. The second readAll() is what brings in the text written here.
        if (!stored.isEmpty())
            IniFile(settings.fileName()).write(key::Site.section, key::Site.name, stored);
        settings.readAll(QPoint(0, 0));
        AboutBox box(settings, [&] { return settings.siteAddress(); });
        QList<QUrl> opened;
        box.setUrlOpener([&](const QUrl &url) { opened << url; });
        // Without the reset the count would carry over between rows: "no host" leaves 2, and
        // "other scheme" would then find 4. Suppression keeps a box from waiting for a click.
        MessageBox::reset();
        MessageBox::setSuppressed(true);
        box.openProgramPage();
        box.openDownloadPage();
        if (sitePage.isEmpty()) {
            QVERIFY(opened.isEmpty());
            // One message for each of the two pages asked for.
            QCOMPARE(MessageBox::shownCount(), 2);
            QCOMPARE(MessageBox::lastText(), Settings::badSiteMessage());
        } else {
            QCOMPARE(opened.size(), 2);
            QCOMPARE(opened[0].toString(), sitePage);
            QCOMPARE(opened[1].toString(),
                     QString(sitePage).replace(u"kelvarin.asp"_s, u"download.asp"_s));
            QCOMPARE(MessageBox::shownCount(), 0);
        }
    }

    void siteSetting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url"); // empty: refused
        QTest::newRow("https default") << u"https://www.kelvarin.example"_s << u"https://www.kelvarin.example"_s;
        QTest::newRow("plain http accepted") << u"http://127.0.0.1:8000"_s << u"http://127.0.0.1:8000"_s;
        QTest::newRow("host only: https") << u"www.kelvarin.example"_s << u"https://www.kelvarin.example"_s;
        QTest::newRow("other scheme") << u"ftp://www.kelvarin.example"_s << QString();
        QTest::newRow("file") << u"file:///etc"_s << QString();
        QTest::newRow("credentials in the address") << u"http://a:b@host"_s << QString();
        // The parser refuses empty text; the default for a missing key comes from siteAddress(),
        // not from here.
        QTest::newRow("empty") << QString() << QString();
    }
    void siteSetting()
    {
        QFETCH(QString, text);
        QFETCH(QString, url);
        const QUrl parsed = Settings::parseSiteAddress(text);
        // A refused address is recognised by isValid() and compared as empty text, whatever the
        // QUrl still holds.
        QCOMPARE(parsed.isValid() ? parsed.toString() : QString(), url);
    }
};

// Widgets need a QApplication, which this macro creates and the guiless one does not.
QTEST_MAIN(TestAboutBox)
#include "tst_aboutbox.moc"
