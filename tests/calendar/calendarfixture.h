#pragma once

#include "calendar/dayagenda.h"
#include "calendar/editordatetarget.h"
#include "calendar/monthcalendar.h"
#include "rules/clock.h"
#include "settings/settings.h"
#include "shell/messagebox.h"
#include "store/reminderstore.h"
#include "../support/fakeclock.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace kelvarin::test {

using namespace Qt::StringLiterals;

// The editor as the calendar sees it: a date field and a record state.
class FakeEditorTarget final : public EditorDateTarget
{
public:
    bool shown = false;
    std::optional<DateTime> field;
    // What the field holds when field is empty: blank, or a text that is no date.
    QString unreadText;
    bool writeOk = true;
    QList<DateTime> writes;
    int newReminders = 0;
    // What the date field of a freshly inserted record holds.
    std::optional<DateTime> newRecordField;
    QRect fieldRect{100, 200, 120, 20};

    bool editorShown() const override { return shown; }
    std::optional<DateTime> dateFieldValue() const override { return field; }
    QString dateFieldText() const override { return field ? u"(date)"_s : unreadText; }
    bool writeDateField(DateTime value) override
    {
        if (!writeOk)
            return false;
        writes << value;
        field = value;
        return true;
    }
    QRect dateFieldGlobalRect() const override { return fieldRect; }
    void startNewReminder() override
    {
        ++newReminders;
        shown = true;
        field = newRecordField;
    }
};

// A real database in a temporary folder, the real settings, a fake clock.
struct CalendarFixture
{
    QTemporaryDir dir;
    FakeClock clock;
    std::unique_ptr<ReminderStore> store;
    std::unique_ptr<Settings> settings;

    explicit CalendarFixture(DateTime now) : clock(now)
    {
        const QString data = dir.path() + u"/data"_s;
        const QString program = dir.path() + u"/program"_s;
        QDir().mkpath(data);
        QDir().mkpath(program);
        const QString tmpl = program + u"/Zol.mdb"_s;
        if (!ReminderStore::writeTemplate(tmpl).ok())
            qFatal("template");
        store = std::make_unique<ReminderStore>(data);
        if (!store->createDatabase(tmpl).ok() || !store->open().ok())
            qFatal("database");
        settings = std::make_unique<Settings>(data, program, clock, nullptr);
        MessageBox::reset();
        MessageBox::setSuppressed(true);
    }

    qint64 add(DateTime data, const QString &tipo = u"Singolo"_s, const QString &note = u"nota"_s,
               std::optional<int> ggIniziale = std::nullopt)
    {
        Reminder r;
        r.data = data;
        r.tipo = tipo;
        r.note = note;
        r.ggIniziale = ggIniziale;
        return store->insertReminder(r).value_or(-1);
    }
};

inline DateTime at(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return DateTime::encode(y, m, d, h, min, s);
}

} // namespace kelvarin::test
