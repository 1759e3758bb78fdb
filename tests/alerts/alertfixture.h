#pragma once

#include "alerts/alertcycle.h"
#include "alerts/alertwindow.h"
#include "alerts/editorpeer.h"
#include "alerts/soundplayer.h"
#include "rules/clock.h"
#include "settings/settings.h"
#include "shell/messagebox.h"
#include "store/reminderstore.h"
#include "../support/fakeclock.h"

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
    void load(const QString &file) override { events << u"load "_s + QFileInfo(file).fileName(); }
    void play() override { events << QStringLiteral("play"); }
    QStringList events;
};

class FakeEditor final : public EditorPeer
{
public:
    QWidget window;
    std::optional<qint64> id;
    bool editing = false;
    bool saveOk = true;
    int saves = 0, reloads = 0, opens = 0, closes = 0;

    FakeEditor() { window.resize(417, 306); }
    QWidget *editorWindow() const override { return const_cast<QWidget *>(&window); }
    std::optional<qint64> editorId() const override { return id; }
    bool isEditing() const override { return editing; }
    bool saveCurrent() override
    {
        ++saves;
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
        editing = false;
        window.hide();
    }
};

// A real database in a temporary data folder, the real settings and window,
// a fake clock and a recording player. The window starts hidden in the tray.
struct AlertFixture
{
    QTemporaryDir dir;
    FakeClock clock;
    std::unique_ptr<ReminderStore> store;
    std::unique_ptr<Settings> settings;
    RecordingPlayer sound;
    std::unique_ptr<AlertWindow> window;

    explicit AlertFixture(DateTime now)
        : clock(now)
    {
        QVERIFY(dir.isValid());
        const QString data = dir.path() + u"/data"_s;
        const QString program = dir.path() + u"/program"_s;
        QDir().mkpath(data);
        QDir().mkpath(program);
        const QString tmpl = program + u"/Zol.mdb"_s;
        QVERIFY(ReminderStore::writeTemplate(tmpl).ok());
        store = std::make_unique<ReminderStore>(data);
        QVERIFY(store->createDatabase(tmpl).ok());
        QVERIFY(store->open().ok());
        settings = std::make_unique<Settings>(data, program, clock, nullptr);
        window = std::make_unique<AlertWindow>(*store, *settings, clock, sound);
        window->setTrayAvailable(true);
        window->enterTray();
    }

    AlertCycle &cycle() { return window->cycle(); }

    qint64 add(DateTime data, const QString &tipo = u"Singolo"_s, bool visto = false,
               int ggant = 0, const QString &note = {})
    {
        Reminder r;
        r.data = data;
        r.tipo = tipo;
        r.visto = visto;
        r.ggant = ggant;
        r.note = note.isEmpty() ? tipo : note;
        const std::optional<qint64> id = store->insertReminder(r);
        if (!id)
            qWarning() << "insert failed" << store->lastError().message();
        return id.value_or(-1);
    }

    bool seen(qint64 id) { return store->reminder(id).value().visto; }
    void advanceMinutes(int n) { clock.advanceMsecs(qint64(n) * 60'000); }

    qint64 shownId()
    {
        const RowSet &due = cycle().dueList();
        return due.hasCurrent() ? due.current().id : -1;
    }
    QString label() { return window->findChild<QLabel *>(u"Label1"_s)->text(); }
    QString message() { return window->findChild<QLabel *>(u"Messaggio"_s)->text(); }
    QString messageTip() { return window->findChild<QLabel *>(u"Messaggio"_s)->toolTip(); }
};

} // namespace kelvarin::test
