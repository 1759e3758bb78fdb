/*
 * Sets up a ReminderStore in a temporary folder for tests and gives them ways round its API.
 * StoreFixture::setUp creates the database from the built template and opens it unless told not
 * to; RawDb reads or alters a database file through a separate SQLite connection, and the free
 * functions handle whole files and build reminders.
 */
#pragma once

#include "store/reminderstore.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace kelvarin::test {

inline QString templatePath()
{
    return QStringLiteral(KELVARIN_BIN_DIR "/Zol.mdb");
}

// Empty both for a file that cannot be opened and for one with no content.
inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Runs raw SQL on a file through a connection of its own (setting up fixtures
// the store's API would refuse, and reading files behind its back).
class RawDb
{
public:
    // The object's address makes the connection name unique among live objects, so several can be
    // open at once.
    explicit RawDb(const QString &path)
        : m_name(QStringLiteral("raw_%1").arg(quintptr(this)))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.open();
    }
    ~RawDb()
    {
        // The handle is a temporary because removeDatabase wants none left in use; one obtained
        // from db() must be gone by now too.
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool exec(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        return q.exec(sql);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    // Gives the first column of the first row, or an invalid QVariant when the query fails or
    // finds nothing.
    QVariant scalar(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        if (!q.exec(sql) || !q.next())
            return {};
        return q.value(0);
    }

private:
    QString m_name;
};

inline Reminder makeReminder(DateTime data, int ggant = 0, QString tipo = QStringLiteral("Singolo"),
                             bool fatto = false, bool visto = false)
{
    Reminder r;
    r.data = data;
    r.ggant = ggant;
    r.tipo = std::move(tipo);
    r.fatto = fatto;
    r.visto = visto;
    return r;
}

// A data folder with a database made from the built template.
struct StoreFixture
{
    // Declared before store, so the store is destroyed while its folder still exists.
    QTemporaryDir dir;
    std::unique_ptr<ReminderStore> store;

    // With openIt false the database exists but the store is not opened, so a test can change the
    // file before calling open().
    bool setUp(bool openIt = true)
    {
        if (!dir.isValid())
            return false;
        store = std::make_unique<ReminderStore>(dir.path());
        if (!store->createDatabase(templatePath()))
            return false;
        return !openIt || store->open().ok();
    }
};

} // namespace kelvarin::test
