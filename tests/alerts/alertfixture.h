#pragma once

#include "../support/fakeclock.h"
#include "alerts/alertcycle.h"
#include "alerts/alertrules.h"
#include "alerts/alertview.h"
#include "alerts/alertwindow.h"
#include "alerts/editorpeer.h"
#include "alerts/soundplayer.h"
#include "rules/clock.h"
#include "settings/settings.h"
#include "shell/messagebox.h"
#include "shell/userprompts.h"
#include "store/reminderstore.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace kelvarin::test {

using namespace Qt::StringLiterals;

// Records what the cycle asks of the player.
class RecordingPlayer final : public SoundPlayer
{
public:
    // Only the file name is kept, so expected events don't depend on the temporary folder. Loads
    // and plays share one list, which lets a test check their order.
    void load(const QString &file) override { events << u"load "_s + QFileInfo(file).fileName(); }
    void play() override { events << QStringLiteral("play"); }
    QStringList events;
};

// An editor whose state the test sets directly and whose calls are counted. It owns a real widget,
// so a QApplication must exist before it is made; shown or hidden is read from that widget, not
// from a flag.
class FakeEditor final : public EditorPeer
{
public:
    QWidget window;
    std::optional<qint64> id;
    bool editing = false;
    bool saveOk = true;
    bool focused = false; // the keyboard is with the editor (offscreen has no activation)
    int saves = 0, reloads = 0, opens = 0, closes = 0, focusings = 0;

    FakeEditor() { window.resize(417, 306); }
    // The interface's method is const but hands out a widget that callers may change, hence the
    // cast.
    QWidget *editorWindow() const override { return const_cast<QWidget *>(&window); }
    bool isEditorShown() const override { return window.isVisible(); }
    bool isEditorFocused() const override
    {
        // A hidden editor never counts as focused, even with the flag set.
        return window.isVisible() && (focused || window.isActiveWindow());
    }
    void focusEditor() override
    {
        // The focused flag is left alone: a test that needs the focus offscreen sets it itself,
        // and reads focusings to see that it was asked for.
        ++focusings;
        window.raise();
        window.activateWindow();
    }
    std::optional<qint64> editorId() const override { return id; }
    bool isEditing() const override { return editing; }
    bool saveCurrent() override
    {
        ++saves;
        // With saveOk false the attempt is still counted but editing stays true, as after a
        // refused save.
        if (saveOk)
            editing = false;
        return saveOk;
    }
    void cancelAndReload() override
    {
        ++reloads;
        editing = false;
    }
    void openEditor() override
    {
        ++opens;
        window.show();
    }
    void closeEditor() override
    {
        ++closes;
        // Closing drops an edit in progress without counting a save, so a test can tell closing
        // from saving first.
        editing = false;
        window.hide();
    }
};

// What the alert window would show, kept as data: the cycle's tests need no
// window. It starts hidden with its tray icon up, as the window after the
// start.
class FakeAlertView final : public AlertView
{
public:
    // The view registers itself with the cycle and withdraws in the destructor, so the cycle must
    // outlive it and is never left with a dangling pointer to it.
    explicit FakeAlertView(AlertCycle &cycle) : m_cycle(cycle) { m_cycle.setView(this); }
    ~FakeAlertView() override { m_cycle.setView(nullptr); }

    bool visible = false;
    bool trayVisible = true;
    int raises = 0;
    int trayImage = 0;
    QString label = AlertRules::recordLabel(0, 0);
    QString message;

    bool isAlertVisible() const override { return visible; }
    void showAlert(bool) override
    {
        // Counts repeated calls too, so raises can reach 2 while visible merely stays true.
        ++raises;
        visible = true;
        trayVisible = false;
    }
    void showCurrentRow() override
    {
        // With the due list closed there is no row to describe, and the label falls back to the
        // one for 0 of 0 that it starts with.
        label = m_cycle.isDueListOpen() ? m_cycle.recordLabel() : AlertRules::recordLabel(0, 0);
    }
    void setMessage(const QString &text) override { message = text; }
    bool isTrayVisible() const override { return trayVisible; }
    void setTrayImage(int index) override { trayImage = index; }
    void clearTrayBalloon() override {}

    // The hide button: back to the tray, the due list closed.
    void hideToTray()
    {
        // The flags change before the cycle is called, so it finds the view already hidden if it
        // asks. The list is closed before showCurrentRow, which then resets the label.
        visible = false;
        trayVisible = true;
        m_cycle.closeDueList();
        m_cycle.resumeTrayAnimation();
        showCurrentRow();
    }

private:
    AlertCycle &m_cycle;
};

// Answers the questions as queued (No when nothing is) and keeps every text.
class FakePrompts final : public UserPrompts
{
public:
    QStringList texts;
    QList<bool> answers;

    void setNextAnswer(bool yes) { answers << yes; }
    int shownCount() const { return int(texts.size()); }
    QString lastText() const { return texts.isEmpty() ? QString() : texts.last(); }

    void warn(const QString &text) override { texts << text; }
    bool ask(const QString &question) override
    {
        texts << question;
        // Answers are used up in the order queued: after setNextAnswer(true) the first question
        // gets Yes and the second No. Warnings are kept in the same texts but use up no answer.
        return !answers.isEmpty() && answers.takeFirst();
    }
};

// A real database in a temporary data folder, the real settings and alert
// cycle, a fake clock and a recording player; no window.
struct StoreFixture
{
    // Member order matters: destruction runs backwards, so the cycle goes before the settings and
    // store it was given, and the folder is removed last, after the database in it is done with.
    QTemporaryDir dir;
    FakeClock clock;
    std::unique_ptr<ReminderStore> store;
    std::unique_ptr<Settings> settings;
    RecordingPlayer sound;
    std::unique_ptr<AlertCycle> alertCycle;

    explicit StoreFixture(DateTime now) : clock(now)
    {
        // QVERIFY returns from the constructor when it fails, so the later steps don't run on a
        // half-made store.
        QVERIFY(dir.isValid());
        const QString data = dir.path() + u"/data"_s;
        const QString program = dir.path() + u"/program"_s;
        QDir().mkpath(data);
        QDir().mkpath(program);
        const QString tmpl = program + u"/Zol.mdb"_s;
        // The order is fixed: the template must exist before the database is created from it, and
        // the database before it is opened.
        QVERIFY(ReminderStore::writeTemplate(tmpl).ok());
        store = std::make_unique<ReminderStore>(data);
        QVERIFY(store->createDatabase(tmpl).ok());
        QVERIFY(store->open().ok());
        settings = std::make_unique<Settings>(data, program, clock, nullptr);
        alertCycle = std::make_unique<AlertCycle>(*store, *settings, clock, sound);
    }

    AlertCycle &cycle() { return *alertCycle; }

    qint64 add(DateTime data, const QString &tipo = u"Singolo"_s, bool visto = false,
               int ggant = 0, const QString &note = {})
    {
        Reminder r;
        r.data = data;
        r.tipo = tipo;
        r.visto = visto;
        r.ggant = ggant;
        // An empty note takes the type's text, so add(now) stores "Singolo" in both fields.
        r.note = note.isEmpty() ? tipo : note;
        const std::optional<qint64> id = store->insertReminder(r);
        if (!id)
            qWarning() << "insert failed" << store->lastError().message();
        // -1 stands for a failed insert.
        return id.value_or(-1);
    }

    // Reads the record through the store, not the due list, and expects the id to exist.
    bool seen(qint64 id) { return store->reminder(id).value().visto; }
    // Widened before multiplying: 40,000 minutes are 2,400,000,000 ms, more than a 32-bit int
    // holds.
    void advanceMinutes(int n) { clock.advanceMsecs(qint64(n) * 60'000); }

    qint64 shownId()
    {
        // Gives -1 when the due list has no current row.
        const auto &due = cycle().dueList();
        return due.hasCurrent() ? due.current().id : -1;
    }
};

// The cycle shown through a fake view.
struct CycleFixture : StoreFixture
{
    // Made after the base, which creates the cycle, and destroyed before it, so the view can still
    // withdraw.
    FakeAlertView view{cycle()};

    explicit CycleFixture(DateTime now) : StoreFixture(now) {}

    QString label() const { return view.label; }
    QString message() const { return view.message; }
};

// The cycle and the real window, which starts hidden in the tray.
struct AlertFixture : StoreFixture
{
    std::unique_ptr<AlertWindow> window;

    explicit AlertFixture(DateTime now) : StoreFixture(now)
    {
        window = std::make_unique<AlertWindow>(*store, *settings, clock, cycle());
        window->setTrayAvailable(true);
        window->enterTray();
    }

    // The labels are found by object name, so renaming one in the window leaves these helpers with
    // a null pointer.
    QString label() { return window->findChild<QLabel *>(u"Label1"_s)->text(); }
    QString message() { return window->findChild<QLabel *>(u"Messaggio"_s)->text(); }
    QString messageTip() { return window->findChild<QLabel *>(u"Messaggio"_s)->toolTip(); }
};

} // namespace kelvarin::test
