/*
 * Checks that a click or a keystroke in the options window takes effect in the right places: other
 * controls are enabled or disabled, the live Settings change at once, and the ini file changes at
 * OK. init() lays out a new data folder, then a test calls open() with ini text to build the
 * settings and the window over it, acts on controls through w(), and compares Settings with
 * iniValue(). MessageBox and FileDialog keep static state, so init() resets them before the next
 * row. Sync tests attach a SyncService after open(). cleanup() takes the window down before what
 * it refers to, and has to run before a second open() in the same test.
 */
#include "options/optionswindow.h"
#include "rules/clock.h"
#include "../support/fakeclock.h"
#include "settings/keystore.h"
#include "settings/settings.h"
#include "shell/focusmark.h"
#include "shell/messagebox.h"
#include "netmodule/netmodule.h"
#include "shell/windowblock.h"
#include "sync/caldavclient.h"
#include "sync/syncservice.h"
#include "update/updatecommands.h"

#include "../sync/davserver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>

using namespace Qt::StringLiterals;
using namespace kelvarin;

// The update service as the options page sees it; each part answers as the
// test sets it, and does nothing while unset.
struct FakeUpdates final : UpdateCommands
{
    // These hooks belong to one FakeUpdates object, and open() makes a new one. A test therefore
    // sets them after open(), or they are lost.
    std::function<void()> searchHook;
    std::function<void()> installHook;
    std::function<void(bool)> timerSwitch;
    std::function<bool()> windowVisible;
    std::function<bool()> installerWaiting;

    void search() override
    {
        // Calling an empty std::function throws std::bad_function_call, so the hook is tested
        // first. Tests that do not care about updates can then leave it unset.
        if (searchHook)
            searchHook();
    }
    void install() override
    {
        if (installHook)
            installHook();
    }
    void setUpdatesOn(bool on) override
    {
        if (timerSwitch)
            timerSwitch(on);
    }
    // Unset counts as false: no update window is up and no installer is waiting. That is the state
    // a test gets when it says nothing about updates.
    bool isWindowVisible() const override { return windowVisible && windowVisible(); }
    bool installAvailable() const override { return installerWaiting && installerWaiting(); }
};

// The options window driven by its controls' names, offscreen, over a real
// settings file in a temporary data folder.
class TestOptionsWindow : public QObject
{
    Q_OBJECT

private:
    // A unique_ptr so that init() can swap in a new folder for the next row. Destroying the old
    // QTemporaryDir removes its files, so no ini file passes from one row to the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_data;
    QString m_program;
    // The time stands still at 10:00, which is why the sync test can compare the whole result
    // line, "Sincronizzato alle 10:00", as a fixed text.
    FakeClock m_clock{DateTime::encode(2026, 12, 15, 10, 0)};
    // Made in init() and left alone by cleanup(), so a second open() within one test gets the same
    // key store and can read back a password protected by the first.
    std::shared_ptr<KeyStore> m_keys;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<WindowBlock> m_block;
    std::unique_ptr<OptionsWindow> m_window;
    std::unique_ptr<FakeUpdates> m_updates;
    std::unique_ptr<SyncService> m_sync;

    QString iniPath() const { return m_data + u"/kelvarin.ini"_s; }
    // The raw bytes of the file, used to show that a password is not in it as plain text and that
    // nothing was written before the close. A file that does not open gives an empty array.
    QByteArray iniBytes() const
    {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Builds a new IniFile for the call, so the answer comes from the file and not from the live
    // Settings. Tests compare the two to tell "changed in memory" from "saved".
    QString iniValue(const QString &section, const QString &key) const
    {
        return IniFile(iniPath()).readString(section, key);
    }
    // Creates the file empty, or empties it if it exists. QVERIFY leaves the function with a plain
    // return, so the helper has to be void.
    static void touch(const QString &path)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    // Settings read from `ini` (a first start when empty), then the window.
    void open(const QByteArray &ini = {})
    {
        // With no text the file is left as it is, not removed. In a new folder that means a first
        // start; after cleanup() in the same test it means a restart over the file the first
        // window saved.
        if (!ini.isEmpty()) {
            QFile f(iniPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(ini);
        }
        // The locale is passed in, so the Italian texts and formats do not depend on the language
        // of the machine that runs the tests.
        m_settings = std::make_unique<Settings>(m_data, m_program, m_clock, m_keys,
                                                QLocale(QLocale::Italian, QLocale::Italy));
        // A plain desktop, whatever this machine's.
        m_settings->setDesktopHighContrastProbe([] { return false; });
        // Comes after the probe is replaced, so the real desktop's contrast setting cannot
        // influence what is read or how the window is then built.
        m_settings->readAll(QPoint(100, 200));
        m_block = std::make_unique<WindowBlock>();
        // A fixed screen of 1920 by 1080, so that window placement does not depend on the
        // platform's own screen.
        m_block->setScreenRect([] { return QRect(0, 0, 1920, 1080); });
        m_window = std::make_unique<OptionsWindow>(*m_settings);
        m_updates = std::make_unique<FakeUpdates>();
        // The window gets a bare pointer while m_updates keeps the ownership. cleanup() leaves
        // m_updates in place, so the object is still there while the window is being destroyed.
        m_window->setUpdates(m_updates.get());
        m_block->attach(m_window.get());
        m_window->show();
    }

    // Finds a control by object name and type. A wrong name or a wrong type ends the whole test
    // program through qFatal, so callers use the result without a null check.
    template <typename T = QWidget> T *w(const char *name) const
    {
        T *found = m_window->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    // Takes a QString because the names come out of the data tables. A missing control is fatal
    // here too: otherwise a renamed control could pass for a disabled one.
    bool enabled(const QString &name) const
    {
        auto *c = m_window->findChild<QWidget *>(name);
        if (!c)
            qFatal("no control %s", qPrintable(name));
        return c->isEnabled();
    }
    void pressOk() { w<QPushButton>("Button4")->click(); }

    // The sync page's three fields typed as a user types them.
    void typeSyncAccount(const QString &server, const QString &user, const QString &password)
    {
        // Page 5 is the last of the six. It is brought to the front first, so that the keys go to
        // fields that are on view.
        m_window->findChild<QTabWidget *>(u"PageControl1"_s)->setCurrentIndex(5);
        // keyClicks adds to what a field already holds. The callers start with empty account
        // fields; with a stored account the text would be appended to it.
        QTest::keyClicks(w("EditServer"), server);
        QTest::keyClicks(w("EditUtente"), user);
        QTest::keyClicks(w("EditPasswordSync"), password);
    }

private Q_SLOTS:
    // Runs once, before the first init(). Both settings here are global to the process and hold
    // for all the tests.
    void initTestCase()
    {
        // The program's locale groups thousands ("1.000"); the minutes must not.
        QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
        NetModule::setFolder(QStringLiteral(KELVARIN_BIN_DIR));
    }

    // Qt Test calls this before each data row as well as before each plain test, so rows cannot
    // see one another's files or dialog counts.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_data = m_dir->filePath(u"Kelvarin_data"_s);
        m_program = m_dir->filePath(u"program"_s);
        QVERIFY(QDir().mkpath(m_data));
        QVERIFY(QDir().mkpath(m_program));
        // OK switches the sound off when a sound's path leads nowhere. Both names therefore exist
        // in the program folder, as empty files.
        touch(m_program + u"/avviso.wav"_s);
        touch(m_program + u"/rewind.wav"_s);
        // The key file lies in a config folder beside the data folder, so removing the data folder
        // in a test does not take the key with it.
        m_keys = std::make_shared<FileKeyStore>(m_dir->filePath(u"config/proxy.key"_s));
        // The counters are static and would carry over from the row before. Tests compare
        // shownCount() with exact numbers such as 0 and 1, so they have to start from zero.
        MessageBox::reset();
        MessageBox::setSuppressed(true);
        FileDialog::reset();
        FileDialog::setSuppressed(true);
    }

    // Called by Qt Test after each row, and by hand in the sync test to imitate closing the
    // program. A second open() without it would replace m_settings while the old window still
    // refers to it.
    void cleanup()
    {
        // The window goes first because it holds references to the settings and the sync service
        // and is attached to the block. Any other order would leave it pointing at destroyed
        // objects for a moment.
        m_window.reset();
        m_sync.reset();
        m_block.reset();
        m_settings.reset();
    }

    // The rules alone, for the combinations a window test does not reach:
    // a switch that is off wins over every choice below it.
    void enablingRules_data()
    {
        // The columns up to updateWindow are the input; "enabled" is the expected set of letters.
        // Their order counts, since the test builds its own string in the order m, t, f, s, p and
        // compares the two as text.
        QTest::addColumn<bool>("snoozeOn");
        QTest::addColumn<bool>("timeOfDay");
        QTest::addColumn<bool>("updatesOn");
        QTest::addColumn<int>("connection");
        QTest::addColumn<bool>("updateWindow");
        QTest::addColumn<QString>("enabled"); // m minutes, t time, f auto-dial, s search, p proxy
        QTest::newRow("all off") << false << true << false << 1 << false << u""_s;
        // Snooze on with an interval gives m. Updates on with connection 0 gives f, and s because
        // no update window is up, so the string is "mfs".
        QTest::newRow("interval, modem") << true << false << true << 0 << false << u"mfs"_s;
        QTest::newRow("time, proxy") << true << true << true << 1 << false << u"tsp"_s;
        // The same modem connection with the update window showing: s drops out and f stays, so
        // the window blocks the search but not the auto-dial box.
        QTest::newRow("update window up") << false << false << true << 0 << true << u"f"_s;
        // Connection 1 would give p, but updates are off and nothing of that page remains. Only m
        // is left, from the snooze side, which shows that the two switches are independent.
        QTest::newRow("updates off, proxy, window up")
            << true << false << false << 1 << true << u"m"_s;
    }

    void enablingRules()
    {
        QFETCH(bool, snoozeOn);
        QFETCH(bool, timeOfDay);
        QFETCH(bool, updatesOn);
        QFETCH(int, connection);
        QFETCH(bool, updateWindow);
        QFETCH(QString, enabled);
        OptionsEnabling::Input in;
        in.snoozeOn = snoozeOn;
        in.snoozeMode = timeOfDay ? SnoozeMode::TimeOfDay : SnoozeMode::Interval;
        in.updatesOn = updatesOn;
        in.connectionType = connection;
        in.updateWindowVisible = updateWindow;
        // compute() is called with plain values and no window, so this test needs no open().
        const OptionsEnabling e = OptionsEnabling::compute(in);
        QString got;
        // Turns the flags into one string, so a failure shows all five at once: "mf" against "mfs"
        // says that the search flag is the wrong one. The first pair names its type and the others
        // follow it.
        for (const auto &[flag, letter] : {std::pair{e.minutes, u'm'},
                                           {e.time, u't'},
                                           {e.forceConnect, u'f'},
                                           {e.search, u's'},
                                           {e.proxy, u'p'}})
            if (flag)
                got += letter;
        QCOMPARE(got, enabled);
        // These two flags stand for the controls directly under each switch and follow it alone,
        // whatever the mode or the connection is.
        QCOMPARE(e.snooze, snoozeOn);
        QCOMPARE(e.updates, updatesOn);
    }

    void windowOpensOnAvvisiThenOnTheLastPageChosen()
    {
        open();
        QCOMPARE(m_window->windowTitle(), u"Kelvarin - Opzioni"_s);
        QCOMPARE(m_window->size(), QSize(371, 297));
        auto *pages = w<QTabWidget>("PageControl1");
        QCOMPARE(pages->currentIndex(), 0);
        QCOMPARE(pages->tabText(0), u"Avvisi"_s);
        pages->setCurrentIndex(3);
        pressOk();
        QVERIFY(!m_window->isVisible());
        // OK hides the window without destroying it, so showing the same object again is what a
        // user gets at the next opening. The page index has to survive that.
        m_window->show();
        QCOMPARE(pages->currentIndex(), 3);
    }

    // Snooze controls after a click, from the option states before it.
    void snoozeControlsFollowTheirSwitches_data()
    {
        QTest::addColumn<bool>("timeOfDay");
        QTest::addColumn<QString>("click");
        QTest::addColumn<bool>("minutes"); // Edit3 and UpDown1
        QTest::addColumn<bool>("time");    // DateTimePicker2
        QTest::addColumn<bool>("choices"); // RadioButton1 and RadioButton2
        // The stored mode is the opposite of the one clicked, because a click on a radio button
        // that is already chosen would change nothing and prove nothing.
        QTest::newRow("Ripeti alle ore") << false << u"RadioButton2"_s << false << true << true;
        QTest::newRow("Ripeti ogni") << true << u"RadioButton1"_s << true << false << true;
        // Snooze starts on, so a click on CheckBox2 switches it off. Both modes are tried, since
        // the choice below must not leave its own field enabled.
        QTest::newRow("snooze off, interval") << false << u"CheckBox2"_s << false << false << false;
        QTest::newRow("snooze off, time") << true << u"CheckBox2"_s << false << false << false;
    }

    void snoozeControlsFollowTheirSwitches()
    {
        QFETCH(bool, timeOfDay);
        QFETCH(QString, click);
        QFETCH(bool, minutes);
        QFETCH(bool, time);
        QFETCH(bool, choices);
        // The two modes have a key each in the file, so they are written as opposites: timeOfDay
        // gives Interval_ck=0 and Time_ck=1.
        open(QByteArray("[Snooze]\nAbilitato=1\nInterval_ck=") + (timeOfDay ? "0" : "1") +
             "\nTime_ck=" + (timeOfDay ? "1" : "0") + "\n");
        m_window->findChild<QAbstractButton *>(click)->click();
        QCOMPARE(enabled(u"Edit3"_s), minutes);
        QCOMPARE(enabled(u"UpDown1"_s), minutes);
        QCOMPARE(enabled(u"DateTimePicker2"_s), time);
        QCOMPARE(enabled(u"RadioButton1"_s), choices);
        QCOMPARE(enabled(u"RadioButton2"_s), choices);
        // The choice is live at once.
        if (click == u"RadioButton2")
            QCOMPARE(m_settings->snoozeMode(), SnoozeMode::TimeOfDay);
        // The rows that click CheckBox2 reach neither of these checks: switching snooze off says
        // nothing about the mode.
        if (click == u"RadioButton1")
            QCOMPARE(m_settings->snoozeMode(), SnoozeMode::Interval);
    }

    void connectionTypeSwitchesProxyFieldsAndAutoDial_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("click");
        QTest::addColumn<bool>("proxyFields");
        QTest::addColumn<bool>("autoDial");
        // Stored 0 is the modem and 1 the proxy. Each row starts from one and clicks the other, so
        // both the fields and the setting have to change.
        QTest::newRow("Proxy/LAN chosen") << 0 << u"RadioGroup2_1"_s << true << false;
        QTest::newRow("Modem chosen") << 1 << u"RadioGroup2_0"_s << false << true;
    }

    void connectionTypeSwitchesProxyFieldsAndAutoDial()
    {
        QFETCH(int, stored);
        QFETCH(QString, click);
        QFETCH(bool, proxyFields);
        QFETCH(bool, autoDial);
        open("[Aggiornamenti]\nAttivo=1\nTipo_conn=" + QByteArray::number(stored) + "\n");
        // The state before the click has to be the reverse of the expected one. Without this check
        // a field that is stuck in the right state would pass.
        QCOMPARE(enabled(u"User"_s), !proxyFields);
        m_window->findChild<QAbstractButton *>(click)->click();
        QCOMPARE(enabled(u"User"_s), proxyFields);
        QCOMPARE(enabled(u"Password"_s), proxyFields);
        QCOMPARE(enabled(u"CheckBox5"_s), autoDial);
        // With two types, 1 - stored is the other one: stored 0 becomes 1 after the click, and
        // stored 1 becomes 0.
        QCOMPARE(m_settings->connectionType(), 1 - stored);
    }

    void updatesOffDisablesThePageButItsSwitchLabelsAndInstall()
    {
        open("[Aggiornamenti]\nAttivo=1\nTipo_conn=1\n");
        m_updates->installerWaiting = [] { return true; };
        // isVisible() is false for a control on a page that is not in front, so page 2 is chosen
        // before Button7 is looked at.
        w<QTabWidget>("PageControl1")->setCurrentIndex(2);
        QVERIFY(w("Button7")->isVisible());
        // Starts as true so that the first click has to set it to false. If the window did not
        // call setUpdatesOn, the check after the click would fail.
        bool timer = true;
        m_updates->timerSwitch = [&timer](bool on) { timer = on; };

        w<QCheckBox>("CheckBox4")->click();
        QVERIFY(!timer);
        QVERIFY(!m_settings->updatesOn());
        const QList<QWidget *> all = w("TabSheet3")->findChildren<QWidget *>();
        // Guards the loop below: with an empty or short list it would pass without having checked
        // anything.
        QVERIFY(all.size() > 15);
        for (QWidget *c : all) {
            // Labels stay enabled, and so do the switch itself, or updates could not be turned on
            // again, and the install button. The name is printed on failure, as the loop covers
            // many controls.
            const bool stays = qobject_cast<QLabel *>(c) || c->objectName() == u"CheckBox4" ||
                               c->objectName() == u"Button7";
            QVERIFY2(c->isEnabled() == stays, qPrintable(c->objectName()));
        }

        w<QCheckBox>("CheckBox4")->click();
        QVERIFY(timer);
        // Clicking the switch again has to give back what it took. User and Password are in the
        // list because the ini text stores connection 1, the proxy.
        for (const char *name : {"CheckBox4", "RadioGroup1", "RadioGroup2", "Edit5", "Button5",
                                 "Button6", "User", "Password"})
            QVERIFY2(enabled(QString::fromLatin1(name)), name);
        QVERIFY(!enabled(u"CheckBox5"_s)); // proxy: no dialling
    }

    void searchStaysDisabledWhileTheUpdateWindowIsOpen()
    {
        open("[Aggiornamenti]\nAttivo=1\n");
        bool updateWindow = false;
        int searches = 0;
        m_updates->windowVisible = [&updateWindow] { return updateWindow; };
        m_updates->searchHook = [&] {
            // Imitates the real sequence: the search opens the update window, so isWindowVisible()
            // answers true by the time the options window works out its buttons again.
            ++searches;
            updateWindow = true;
        };
        QVERIFY(enabled(u"Button6"_s));
        w<QPushButton>("Button6")->click();
        QCOMPARE(searches, 1);
        QVERIFY(!enabled(u"Button6"_s));
        // Off and on again makes the window recompute its controls twice. With updates back on,
        // the open update window alone has to keep the button disabled.
        w<QCheckBox>("CheckBox4")->click();
        w<QCheckBox>("CheckBox4")->click();
        QVERIFY(m_settings->updatesOn());
        QVERIFY(!enabled(u"Button6"_s));
        m_window->hide();
        m_window->show();
        QVERIFY(!enabled(u"Button6"_s));
        // The update window's close hands the button back.
        updateWindow = false;
        // Changing the variable tells the window nothing, so applyEnabling() is called by hand to
        // make it ask isWindowVisible() again.
        m_window->applyEnabling();
        QVERIFY(enabled(u"Button6"_s));
    }

    void waveChooserTakesOnlyWaveFiles_data()
    {
        QTest::addColumn<QStringList>("answers"); // "" is Cancel
        QTest::addColumn<QString>("field");       // "" keeps the field
        QTest::addColumn<int>("dialogs");
        // The answers are used in order: the .mp3 is refused and the dialog comes back, then b.WaV
        // is taken, which makes two dialogs. The case of the extension does not matter, and the
        // name is kept as chosen.
        QTest::newRow(".mp3 asks again, .WaV taken")
            << QStringList{u"/music/a.mp3"_s, u"/music/b.WaV"_s} << u"/music/b.WaV"_s << 2;
        QTest::newRow(".wav at once") << QStringList{u"/music/c.wav"_s} << u"/music/c.wav"_s << 1;
        // A file called just "wav" has no extension and is refused. The Cancel that follows ends
        // the loop of questions and leaves the field as it was.
        QTest::newRow("no extension, then cancel")
            << QStringList{u"/music/wav"_s, QString()} << QString() << 2;
        QTest::newRow("cancel") << QStringList{QString()} << QString() << 1;
        // The last extension decides, so "d.wav.mp3" is refused although it contains ".wav".
        QTest::newRow(".wav.mp3 asks again")
            << QStringList{u"/music/d.wav.mp3"_s, u"/music/e.WAV"_s} << u"/music/e.WAV"_s << 2;
    }

    void waveChooserTakesOnlyWaveFiles()
    {
        QFETCH(QStringList, answers);
        QFETCH(QString, field);
        QFETCH(int, dialogs);
        open();
        // Both buttons get the same answers. The reset at the top of the loop clears the count of
        // the first button, so that the second is compared with the same number.
        for (const char *name : {"Button1", "Button2"}) {
            FileDialog::reset();
            FileDialog::setSuppressed(true);
            for (const QString &a : answers)
                FileDialog::setNextFileName(a);
            auto *edit = w<QLineEdit>(qstrcmp(name, "Button1") == 0 ? "Edit1" : "Edit2");
            // Read before the click, because an empty "field" column means unchanged and the text
            // already there is then the expected one.
            const QString before = edit->text();
            w<QPushButton>(name)->click();
            QCOMPARE(FileDialog::shownCount(), dialogs);
            QCOMPARE(FileDialog::lastTitle(), u"Apri"_s);
            QCOMPARE(edit->text(), field.isEmpty() ? before : field);
            const QString live =
                qstrcmp(name, "Button1") == 0 ? m_settings->audioFile() : m_settings->snoozeFile();
            // Holds after a Cancel as well: the field and the live setting agree whether or not a
            // file was chosen.
            QCOMPARE(live, edit->text());
            // Qt hides a widget when setWindowFlags changes its flags, so after a dialog both
            // things are checked: the window is showing and its stay-on-top flag is back.
            QVERIFY(m_window->testAttribute(Qt::WA_WState_Visible));
            QVERIFY(m_window->windowFlags() & Qt::WindowStaysOnTopHint);
        }
    }

    void folderChooserStartsInTheFieldOrTheDataFolder_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("fieldExists");
        QTest::addColumn<bool>("cancel");
        const QString backup = u"Seleziona la directory che ospiterà il backup dei dati"_s;
        const QString download = u"Seleziona la directory per gli aggiornamenti"_s;
        for (const auto &[button, edit, title] : {std::tuple{u"Button3"_s, u"Edit4"_s, backup},
                                                  std::tuple{u"Button5"_s, u"Edit5"_s, download}}) {
            // In the two cancel rows the field keeps its text, and they differ in where the dialog
            // starts: in the field's own folder if it exists, else in the data folder.
            QTest::addRow("%s cancel, field exists", qPrintable(edit))
                << button << edit << title << true << true;
            QTest::addRow("%s cancel, field missing", qPrintable(edit))
                << button << edit << title << false << true;
            QTest::addRow("%s chosen", qPrintable(edit))
                << button << edit << title << false << false;
        }
    }

    void folderChooserStartsInTheFieldOrTheDataFolder()
    {
        QFETCH(QString, button);
        QFETCH(QString, edit);
        QFETCH(QString, title);
        QFETCH(bool, fieldExists);
        QFETCH(bool, cancel);
        // Both switches are stored as on, so that the buttons of both pages can be clicked; a
        // click on a disabled button does nothing.
        open("[Aggiornamenti]\nAttivo=1\n[AutoBackup]\nAbilitato=1\n");
        const QString existing = m_dir->filePath(u"elsewhere"_s);
        QVERIFY(QDir().mkpath(existing));
        const QString typed = fieldExists ? existing : m_dir->filePath(u"typed/not/there"_s);
        auto *field = m_window->findChild<QLineEdit *>(edit);
        field->setText(typed);
        const QString chosen = m_dir->filePath(u"chosen"_s);
        // An empty folder name stands for Cancel. The chosen folder is not created here, and the
        // field takes its path all the same.
        FileDialog::setNextFolder(cancel ? QString() : chosen);
        m_window->findChild<QPushButton *>(button)->click();
        QCOMPARE(FileDialog::lastTitle(), title);
        QCOMPARE(FileDialog::lastStart(), fieldExists ? existing : m_data);
        QCOMPARE(field->text(), cancel ? typed : chosen);
    }

    // What "&OK" corrects without a word, and writes.
    void okSwitchesOffWhatCannotWork_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("written");
        QTest::newRow("backup folder") << u"Edit4"_s << u"AutoBackup"_s << u"Abilitato"_s << u"0"_s;
        // Both sounds share one switch in the file: a missing file for either of them turns off
        // Suono/Abilitato.
        QTest::newRow("alert sound") << u"Edit1"_s << u"Suono"_s << u"Abilitato"_s << u"0"_s;
        QTest::newRow("snooze sound") << u"Edit2"_s << u"Suono"_s << u"Abilitato"_s << u"0"_s;
        // For the download folder it is the mode that drops to 0, not the switch of the whole
        // update page.
        QTest::newRow("download folder") << u"Edit5"_s << u"Aggiornamenti"_s << u"Modo"_s << u"0"_s;
    }

    void okSwitchesOffWhatCannotWork()
    {
        QFETCH(QString, edit);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, written);
        open();
        // Makes sure there is something to correct. After a first start the file already holds the
        // defaults, 2 for the update mode and 1 for the other switches, so the 0 found later comes
        // from OK.
        QCOMPARE(iniValue(section, key), section == u"Aggiornamenti" ? u"2"_s : u"1"_s);
        const QString missing = m_dir->filePath(u"no/such/place"_s);
        auto *field = m_window->findChild<QLineEdit *>(edit);
        field->clear();
        QTest::keyClicks(field, missing);
        pressOk();
        QVERIFY(!m_window->isVisible());
        QCOMPARE(iniValue(section, key), written);
        QCOMPARE(MessageBox::shownCount(), 0);
        // Shown so at the next opening, with the typed text kept.
        m_window->show();
        QCOMPARE(field->text(), missing);
        // The controls have to show the corrected state, not just the file: Edit4 belongs to the
        // backup box, Edit5 to the first update mode, and the two sound fields share CheckBox1.
        if (edit == u"Edit4")
            QVERIFY(!w<QCheckBox>("CheckBox3")->isChecked());
        else if (edit == u"Edit5")
            QVERIFY(w<QAbstractButton>("RadioGroup1_0")->isChecked());
        else
            QVERIFY(!w<QCheckBox>("CheckBox1")->isChecked());
    }

    void minutesStepByFiveWithTheArrows_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("steps"); // arrow presses, negative for down
        QTest::addColumn<QString>("shown");
        // 5 + 199 * 5 = 1000. The result has four digits, so it also shows that no thousands
        // separator appears: "1000", not "1.000".
        QTest::newRow("5 up to 1000") << 5 << 199 << u"1000"_s;
        // A step adds 5 to the value as it is, without rounding to a multiple of 5: 7 becomes 12,
        // not 10.
        QTest::newRow("7 steps by 5") << 7 << 1 << u"12"_s;
        // At either limit a further step has no effect: 3600 stays 3600, and 5 stays 5.
        QTest::newRow("top stays 3600") << 3600 << 1 << u"3600"_s;
        QTest::newRow("bottom stays 5") << 5 << -1 << u"5"_s;
        // No key is pressed in this row. The stored 99999 is brought down to 3600 on reading, and
        // it is saved that way at OK.
        QTest::newRow("out of range shown corrected") << 99999 << 0 << u"3600"_s;
    }

    void minutesStepByFiveWithTheArrows()
    {
        QFETCH(int, stored);
        QFETCH(int, steps);
        QFETCH(QString, shown);
        // Ora=25:99 is not a time, so these rows check the fallback to 15:00 as well, next to a
        // minutes value that can be read.
        open("[Snooze]\nAbilitato=1\nInterval_ck=1\nMinuti=" + QByteArray::number(stored) +
             "\nOra=25:99\n");
        const QByteArray before = iniBytes();
        auto *arrows = w<QSpinBox>("UpDown1");
        for (int i = 0; i < std::abs(steps); ++i)
            QTest::keyClick(arrows, steps > 0 ? Qt::Key_Up : Qt::Key_Down);
        QCOMPARE(w<QLineEdit>("Edit3")->text(), shown);
        QCOMPARE(m_settings->snoozeMinutes(), shown.toInt());
        // A time that does not parse shows the model's fallback.
        QCOMPARE(w<QTimeEdit>("DateTimePicker2")->time(), QTime(15, 0));
        // The corrected minutes and time are in memory, but reading a bad value must not rewrite
        // the file by itself.
        QCOMPARE(iniBytes(), before); // nothing written before the close
        pressOk();
        QCOMPARE(iniValue(u"Snooze"_s, u"Minuti"_s), shown);
    }

    // Minutes may be typed; a number the field cannot take is said under it
    // at once instead of being dropped without a word.
    void typedMinutesOutOfRangeAreSaid_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("said");
        QTest::addColumn<int>("minutes");
        // The field keeps the "2", since it could still become 25, but the setting stays at the
        // stored 10 and the note appears.
        QTest::newRow("2: below 5") << u"2"_s << u"2"_s << true << 10;
        // On the way to 25 the field holds "2", which is below the range. The note must therefore
        // be gone again once the second digit is in.
        QTest::newRow("25") << u"25"_s << u"25"_s << false << 25;
        // 4 is still too small, 40 and 400 are taken one after the other, and the last 0 would
        // make 4000, above 3600. It is refused, so field and setting stay at 400.
        QTest::newRow("4000: the last 0 refused") << u"4000"_s << u"400"_s << true << 400;
        // The letter does not even replace the selected text, so the field still shows the 10 it
        // started with.
        QTest::newRow("a letter") << u"x"_s << u"10"_s << true << 10;
    }
    void typedMinutesOutOfRangeAreSaid()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, said);
        QFETCH(int, minutes);
        open("[Snooze]\nAbilitato=1\nInterval_ck=1\nMinuti=10\n");
        auto *field = w<QLineEdit>("Edit3");
        field->setFocus();
        // The first key then replaces the old number. Without it "25" would be typed next to the
        // stored 10.
        field->selectAll();
        QTest::keyClicks(field, typed);
        QCOMPARE(field->text(), shown);
        QCOMPARE(m_settings->snoozeMinutes(), minutes);
        auto *note = m_window->findChild<QLabel *>(u"Edit3Nota"_s);
        QVERIFY(note);
        // Still there after the key's release (a tooltip would be gone).
        QCOMPARE(note->isVisible(), said);
        if (said) {
            QCOMPARE(note->text(), u"un numero intero da 5 a 3600"_s);
            // isVisible() is also true for a label that lies outside the window's edge, so its
            // position is checked too.
            QVERIFY(m_window->rect().contains(note->geometry()));
        }
    }

    // Each option is live as soon as its box changes; the file waits for "&OK".
    void optionsAreLiveBeforeTheClose_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::newRow("sound") << u"CheckBox1"_s << u"Suono"_s << u"Abilitato"_s;
        QTest::newRow("Saturday") << u"CheckBox6"_s << u"Calendario"_s << u"Sabato"_s;
        QTest::newRow("moon") << u"CheckBox7"_s << u"Calendario"_s << u"Lune"_s;
        QTest::newRow("markers") << u"CheckBox9"_s << u"Calendario"_s << u"Riepilogo"_s;
        QTest::newRow("inside screen")
            << u"CheckBox10"_s << u"Varie"_s << u"FinestreDentroSchermo"_s;
        QTest::newRow("high contrast") << u"CheckBox11"_s << u"Varie"_s << u"AltoContrasto"_s;
        QTest::newRow("desktop notifications")
            << u"CheckBox12"_s << u"Varie"_s << u"NotificheDesktop"_s;
    }

    void optionsAreLiveBeforeTheClose()
    {
        QFETCH(QString, box);
        QFETCH(QString, section);
        QFETCH(QString, key);
        open();
        // Maps a box to the getter it should change. CheckBox10 has no test of its own and falls
        // through to the last return, so a row with a new box needs a branch here.
        auto live = [&] {
            if (box == u"CheckBox1")
                return m_settings->soundOn();
            if (box == u"CheckBox6")
                return m_settings->saturdayHoliday();
            if (box == u"CheckBox7")
                return m_settings->moonPhases();
            if (box == u"CheckBox9")
                return m_settings->summary();
            if (box == u"CheckBox11")
                return m_settings->highContrast();
            if (box == u"CheckBox12")
                return m_settings->desktopNotifications();
            return m_settings->keepInsideScreen();
        };
        // Reads the starting value instead of assuming it, as some options start on and others
        // off. The test then expects the opposite, first in memory and after OK in the file.
        const bool was = live();
        const QString stored = iniValue(section, key);
        m_window->findChild<QCheckBox *>(box)->click();
        QCOMPARE(live(), !was);
        // Compared with the value read before the click, so the check holds whatever the key
        // contained.
        QCOMPARE(iniValue(section, key), stored);
        pressOk();
        QCOMPARE(iniValue(section, key), was ? u"0"_s : u"1"_s);
    }

    void choicesAreLive()
    {
        open();
        w<QAbstractButton>("RadioGroup3_0")->click();
        // QCOMPARE needs the same type on both sides, so the enum value is cast to the int that
        // the setting returns.
        QCOMPARE(m_settings->agendaAtStart(), int(AgendaAlways));
        w<QAbstractButton>("RadioGroup1_1")->click();
        QCOMPARE(m_settings->updateMode(), int(DownloadOnly));
        // The proxy has to be chosen before the name is typed, because the User field is disabled
        // for a modem connection.
        w<QAbstractButton>("RadioGroup2_1")->click();
        QTest::keyClicks(w<QLineEdit>("User"), u"anna"_s);
        QCOMPARE(m_settings->proxyUser(), u"anna"_s);
    }

    void passwordIsMaskedWithStars()
    {
        open("[Aggiornamenti]\nAttivo=1\nTipo_conn=1\n");
        auto *password = w<QLineEdit>("Password");
        QTest::keyClicks(password, u"segreto"_s);
        QCOMPARE(m_settings->proxyPassword(), u"segreto"_s);
        // One star for a letter: "segreto" has seven. displayText() is what the screen shows,
        // while text() would give the real password.
        QCOMPARE(password->displayText(), u"*******"_s);
        pressOk();
        QVERIFY(!iniBytes().contains("segreto"));
    }

    void settingsFileThatCannotBeWrittenIsReportedAndOptionsStay()
    {
        open();
        w<QCheckBox>("CheckBox6")->click();
        // Saturday starts as a holiday, so the click turns it off. That value differs from the
        // default, which makes it visible later whether the choice was kept.
        QVERIFY(!m_settings->saturdayHoliday());
        // The data folder goes away under the program.
        QVERIFY(QDir(m_data).removeRecursively());
        // The save fails, but the window still closes and one message says why, with both the
        // general sentence and the cause.
        pressOk();
        QVERIFY(!m_window->isVisible());
        QCOMPARE(MessageBox::shownCount(), 1);
        QVERIFY2(MessageBox::lastText().contains(u"Non è stato possibile salvare le opzioni"_s),
                 qPrintable(MessageBox::lastText()));
        QVERIFY2(MessageBox::lastText().contains(u"non esiste"_s),
                 qPrintable(MessageBox::lastText()));
        QVERIFY(!m_settings->saturdayHoliday());
        // The file is gone, so the unticked box can only come from the settings in memory.
        m_window->show();
        QVERIFY(!w<QCheckBox>("CheckBox6")->isChecked());
    }

    // Our windows stay above everything, so a dialog would open behind them.
    void blockLeavesTheTopLayerOnlyWhileADialogIsOpen_data()
    {
        QTest::addColumn<QString>("button");
        for (const char *b : {"Button1", "Button2", "Button3", "Button5"})
            QTest::newRow(b) << QString::fromLatin1(b);
    }

    void blockLeavesTheTopLayerOnlyWhileADialogIsOpen()
    {
        QFETCH(QString, button);
        // The backup, sound and update switches are all on, so that each of the four buttons is
        // enabled and really opens a dialog.
        open("[Aggiornamenti]\nAttivo=1\n[AutoBackup]\nAbilitato=1\n[Suono]\nAbilitato=1\n");
        // Has three states: -1 means that no dialog came up, 0 that the window had left the top
        // layer, 1 that it was still on top. Comparing with 0 therefore also proves that the
        // observer ran.
        int onTopDuring = -1;
        FileDialog::setObserver(
            [&] { onTopDuring = bool(m_window->windowFlags() & Qt::WindowStaysOnTopHint); });
        m_window->findChild<QPushButton *>(button)->click();
        // The observer refers to a local variable of this test and is static like the rest of
        // FileDialog, so it is removed before the variable goes away.
        FileDialog::setObserver({});
        QCOMPARE(onTopDuring, 0);
        QVERIFY(m_window->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(m_window->isVisible());
    }

    // Every control reached by Tab wears the focus mark, on every page.
    void focusMarkFollowsTab()
    {
        open();
        m_window->activateWindow();
        // QApplication::focusWidget() is null while no window of the program is active, so the
        // test waits for the activation before it looks at the focus.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        auto *mark = m_window->findChild<FocusMark *>();
        QVERIFY(mark);
        w("CheckBox1")->setFocus(Qt::TabFocusReason);
        QSet<QWidget *> seen;
        for (int i = 0; i < 30; ++i) {
            QWidget *focus = QApplication::focusWidget();
            // Tab must stay inside the window: a null focus or one in another window would make
            // the mapping below meaningless.
            QVERIFY(focus && m_window->isAncestorOf(focus));
            QCOMPARE(mark->target(), focus);
            QVERIFY(mark->isVisible());
            // The mark's geometry is in the window's coordinates, so the centre of the control is
            // mapped there first. The control may be nested several widgets deep.
            QVERIFY(mark->geometry().contains(
                QRect(focus->mapTo(m_window.get(), QPoint(0, 0)), focus->size()).center()));
            seen.insert(focus);
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        // If Tab did not move the focus, the 30 rounds would all look at the same control and
        // pass. Five different controls show that it moves.
        QVERIFY(seen.size() >= 5);
    }

    // Six pages: every tab still in view, without scroll arrows.
    void everyTabInView()
    {
        open();
        auto *pages = m_window->findChild<QTabWidget *>(u"PageControl1"_s);
        QCOMPARE(pages->count(), 6);
        // A tab bar shows scroll arrows when its tabs need more width than it has, so the width it
        // asks for is compared with the width of the tab widget.
        QVERIFY2(pages->tabBar()->sizeHint().width() <= pages->width(),
                 qPrintable(QString::number(pages->tabBar()->sizeHint().width())));
    }

    // The sync page writes its keys at OK, the password only protected,
    // and shows it again only as dots.
    void syncFieldsAreSavedWithThePasswordProtected()
    {
        open();
        typeSyncAccount(u"https://dav.example.org/remote.php/dav"_s, u"anna"_s, u"Segreto-123"_s);
        auto *minutes = w<QSpinBox>("SpinMinuti");
        minutes->setValue(30);
        pressOk();
        QCOMPARE(iniValue(u"Sincronizzazione"_s, u"Server"_s),
                 u"https://dav.example.org/remote.php/dav"_s);
        QCOMPARE(iniValue(u"Sincronizzazione"_s, u"Utente"_s), u"anna"_s);
        QCOMPARE(iniValue(u"Sincronizzazione"_s, u"Minuti"_s), u"30"_s);
        // The prefix marks a protected value. Together with the search through the raw file it
        // shows that the password is stored, but not as typed.
        QVERIFY(iniValue(u"Sincronizzazione"_s, u"Password"_s).startsWith(u"enc1:"_s));
        QVERIFY(!iniBytes().contains("Segreto-123"));

        // Imitates a restart: the objects go away, while the folder and the key store stay. open()
        // without text then reads the file just saved.
        cleanup();
        open();
        auto *password = w<QLineEdit>("EditPasswordSync");
        QCOMPARE(password->text(), u"Segreto-123"_s);
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QVERIFY(!password->displayText().contains(u"Segreto"_s));
        QCOMPARE(w<QSpinBox>("SpinMinuti")->value(), 30);
        QCOMPARE(m_settings->syncUser(), u"anna"_s);
    }

    // Against a Radicale started here: "Crea calendario Kelvarin" makes one
    // and chooses it, "Cerca" lists the server's calendars, the choice is
    // saved; the work is done off the window's thread, with a busy cursor.
    void calendarsFoundAndMadeOnTheServer()
    {
        test::DavServer server(test::DavServer::Radicale);
        QVERIFY(server.start());
        open();
        m_sync = std::make_unique<SyncService>(m_data, m_clock);
        m_window->attachSync(*m_sync);
        typeSyncAccount(server.url().toString(), QString::fromLatin1(test::kUser),
                        QString::fromLatin1(test::kPassword));
        auto *state = w<QLabel>("LabelEsito");
        auto *list = w<QComboBox>("ComboCalendario");

        w<QPushButton>("ButtonCreaCalendario")->click();
        // The click returns while the work is still running, so the cursor and the progress text
        // are checked before the event loop has delivered the result.
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(state->text(), u"Creazione del calendario in corso..."_s);
        // The wait runs the event loop, which the result from the other thread needs in order to
        // arrive. The limit is 20 seconds, but it ends as soon as the text changes.
        QTRY_VERIFY_WITH_TIMEOUT(state->text().startsWith(u"Creato il calendario"_s), 20000);
        QVERIFY(!QApplication::overrideCursor());
        // The entry's data is the calendar's path on the server, under the user's own folder. The
        // name on view is just its label.
        const QString made = list->currentData().toString();
        QVERIFY(made.startsWith(u"/anna/"_s));
        QCOMPARE(list->currentText(), u"Kelvarin"_s);

        // Moves the choice away from the new calendar, so that finding it again below depends on
        // the search and not on what was already selected.
        list->setCurrentIndex(0); // back to "the one named Kelvarin"
        w<QPushButton>("ButtonCercaCalendari")->click();
        QTRY_VERIFY_WITH_TIMEOUT(state->text().startsWith(u"Calendari trovati: 1"_s), 20000);
        const int found = list->findData(made);
        // findData() gives -1 for a path that is not in the list, and 0 would be the general
        // entry, so a calendar the search found is above 0.
        QVERIFY(found > 0);
        QCOMPARE(list->itemText(found), u"Kelvarin"_s);
        list->setCurrentIndex(found);
        pressOk();
        QCOMPARE(iniValue(u"Sincronizzazione"_s, u"Calendario"_s), made);

        // The server holds it: a client of its own finds it.
        CalDavClient client(server.url(), QString::fromLatin1(test::kUser),
                            QString::fromLatin1(test::kPassword));
        // Asks the server directly, without the window or the sync service. Exactly one calendar
        // also shows that the button did not make two.
        const auto calendars = client.discover();
        QVERIFY(calendars);
        QCOMPARE(calendars->size(), 1);
        QCOMPARE(calendars->first().url.path(), made);
    }

    // A server that cannot be reached or refuses the login is said in
    // Italian, and the cursor comes back.
    void calendarSearchFailureIsSaid_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("said");
        // freePort() gives a port of this machine with no server on it, so the connection fails
        // here without needing a network.
        QTest::newRow("nobody listening")
            << u"http://127.0.0.1:%1/"_s.arg(test::freePort()) << u"x"_s
            << u"Ricerca dei calendari non riuscita: "_s;
        QTest::newRow("plain http elsewhere")
            << u"http://dav.example.org/"_s << u"x"_s
            << u"Ricerca dei calendari non riuscita: "_s;
        // The one row with a reason in its expected text. The others check the beginning of the
        // sentence, since the rest depends on the kind of failure.
        QTest::newRow("no address") << QString() << QString()
                                    << u"Ricerca dei calendari non riuscita: manca l'indirizzo del server"_s;
    }
    void calendarSearchFailureIsSaid()
    {
        QFETCH(QString, address);
        QFETCH(QString, password);
        QFETCH(QString, said);
        open();
        m_sync = std::make_unique<SyncService>(m_data, m_clock);
        m_window->attachSync(*m_sync);
        typeSyncAccount(address, u"anna"_s, password);
        w<QPushButton>("ButtonCercaCalendari")->click();
        auto *state = w<QLabel>("LabelEsito");
        // Waits for the cursor and not for a text, as the text differs from row to row. The button
        // must also be enabled again, so that the user can retry.
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::overrideCursor(), 20000);
        QVERIFY2(state->text().startsWith(said), qPrintable(state->text()));
        QVERIFY(w<QPushButton>("ButtonCercaCalendari")->isEnabled());
    }

    // "Sincronizza ora" with no address says what is missing; with one it
    // syncs and shows the result line.
    void syncNowShowsTheResult()
    {
        test::DavServer server(test::DavServer::Radicale);
        QVERIFY(server.start());
        open();
        m_sync = std::make_unique<SyncService>(m_data, m_clock);
        m_window->attachSync(*m_sync);
        auto *state = w<QLabel>("LabelEsito");
        m_window->findChild<QTabWidget *>(u"PageControl1"_s)->setCurrentIndex(5);
        w<QPushButton>("ButtonSincronizza")->click();
        // Compared without waiting: a missing address is noticed during the click, before any work
        // is started.
        QCOMPARE(state->text(), u"Inserire l'indirizzo del server."_s);

        // The sync needs a reminder database in the data folder, and open() does not make one.
        QVERIFY(QFile::copy(QStringLiteral(KELVARIN_BIN_DIR "/Zol.mdb"), m_data + u"/Zol.mdb"_s));
        // QFile::copy() also copies the permissions. If the source is read-only the copy would be
        // too, so write access is set here.
        QFile::setPermissions(m_data + u"/Zol.mdb"_s, QFile::ReadOwner | QFile::WriteOwner);
        typeSyncAccount(server.url().toString(), QString::fromLatin1(test::kUser),
                        QString::fromLatin1(test::kPassword));
        // The sync has to have a calendar on the server to work with, and this server starts
        // without one.
        w<QPushButton>("ButtonCreaCalendario")->click();
        QTRY_VERIFY_WITH_TIMEOUT(state->text().startsWith(u"Creato il calendario"_s), 20000);
        w<QPushButton>("ButtonSincronizza")->click();
        // Both sides are empty of changes, hence 0 received and 0 sent. The account is used as
        // typed, since OK has not been pressed.
        QTRY_COMPARE_WITH_TIMEOUT(state->text(),
                                  u"Sincronizzato alle 10:00: 0 ricevuti, 0 inviati"_s, 20000);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so its generated moc code has to be included at the
// end; without it the program would not link.
QTEST_MAIN(TestOptionsWindow)
#include "tst_optionswindow.moc"
