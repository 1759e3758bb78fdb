/*
 * Gives a test its own data folder, a settable clock and a way to run the command line in this
 * process and keep what it printed. A test usually seeds the folder, may change the clock or the
 * columns, then calls run(), which replaces out and err with the latest result. rows() then reads
 * the table back through a store of its own, so a test checks what was really written and not only
 * what was said.
 */
#pragma once

#include "cli/commandline.h"
#include "rules/clock.h"
#include "store/reminderstore.h"
#include "../support/fakeclock.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace kelvarin::test {

inline QString templatePath()
{
    return QStringLiteral(KELVARIN_BIN_DIR "/Zol.mdb");
}

inline Reminder reminder(DateTime data, const QString &tipo, const QString &note, int ggant = 0,
                         std::optional<int> initialDay = std::nullopt, bool fatto = false)
{
    Reminder r;
    r.data = data;
    r.tipo = tipo;
    r.note = note;
    r.ggant = ggant;
    r.ggIniziale = initialDay;
    r.fatto = fatto;
    return r;
}

// A data folder with a real database, and the command line run on it in
// this process with a settable clock.
struct CliFixture
{
    QTemporaryDir dir;
    FakeClock clock{DateTime::encode(2026, 12, 15, 12, 0)};
    QByteArray out;
    QByteArray err;
    int columns = 80;

    QString folder() const { return dir.path(); }
    QString path(const QString &name) const { return dir.filePath(name); }

    // Rows go into a new table in list order, and tests count on it: the third row of the list is
    // reminder 3.
    bool seed(const QList<Reminder> &rows)
    {
        ReminderStore store(folder());
        if (!store.createDatabase(templatePath()) || !store.open())
            return false;
        for (const Reminder &r : rows) {
            if (!store.insertReminder(r))
                return false;
        }
        return true;
    }

    int run(QStringList args)
    {
        args = QStringList{QStringLiteral("kelvarinctl"), QStringLiteral("--cartella"), folder()} + args;
        CommandLine cli(clock, QStringLiteral(KELVARIN_BIN_DIR));
        cli.setColumns(columns);
        const int status = cli.run(args);
        out = cli.out();
        err = cli.err();
        return status;
    }

    // The argument replaces the fixture's folder as a whole and is not joined to it. A store that
    // does not open gives an empty list, the same as an empty table.
    QList<Reminder> rows(const QString &subfolder = {})
    {
        ReminderStore store(subfolder.isEmpty() ? folder() : subfolder);
        if (!store.open())
            return {};
        QList<Reminder> all = store.allReminders().rows();
        std::sort(all.begin(), all.end(), [](const Reminder &a, const Reminder &b) { return a.id < b.id; });
        return all;
    }
};

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace kelvarin::test
