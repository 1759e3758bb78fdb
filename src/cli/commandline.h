#pragma once

#include "rules/clock.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

namespace kelvarin {

class ReminderStore;
struct DayListing;

// Exit statuses of the command line, for scripts.
enum ExitStatus {
    ExitOk = 0,
    ExitDue = 1,        // --scadenti: some reminders are due
    ExitUsage = 2,      // an option, a date, a kind or a number that is not valid
    ExitBusy = 3,       // the database stayed locked by another process
    ExitFailed = 4,     // a file or the database could not be read or written
    ExitImportPartial = 5, // an import wrote the good items and left out or changed others
    ExitSyncFailed = 6,    // the server, the network or the credentials failed the sync
    ExitSyncAsks = 7,      // the sync would delete more than half of a side: --forza
};

// The command-line face of the program: parses the arguments, runs one
// command against the store and the rules, and leaves what it printed in
// out() and err() (UTF-8). Never writes the settings file.
class CommandLine
{
public:
    // programFolder holds the template database (a first --aggiungi or
    // --importa creates the data folder and the database from it).
    CommandLine(const Clock &clock, QString programFolder);
    // The same, the folder looked up only when a database is created.
    CommandLine(const Clock &clock, std::function<QString()> programFolder);

    // Runs before a command that writes files (--aggiungi, --esporta,
    // --importa), whose failures carry the system's messages: the caller
    // may load the locale for them there rather than for every command.
    void setBeforeWriting(std::function<void()> hook) { m_beforeWriting = std::move(hook); }

    // Turns the stored sync password back into the password (see
    // PasswordCipher); without it the stored text is not usable.
    void setPasswordRevealer(std::function<QString(const QString &)> reveal)
    {
        m_revealPassword = std::move(reveal);
    }

    // arguments[0] is the program's name, as QCoreApplication gives them.
    int run(const QStringList &arguments);

    // Passes standard output on in pieces while a long listing is written;
    // without it everything stays in out().
    void setOutputSink(std::function<void(const QByteArray &)> sink) { m_sink = std::move(sink); }

    // The width the month's legend is wrapped to (the terminal's, when
    // standard output is one).
    void setColumns(int columns) { m_columns = columns; }

    const QByteArray &out() const { return m_out; }
    const QByteArray &err() const { return m_err; }

private:
    struct Options;

    int agenda(const Options &o);
    int month(const Options &o);
    int add(const Options &o);
    int due(const Options &o);
    int exportTo(const Options &o);
    int importFrom(const Options &o);
    // Arguments were checked: none are taken.
    int synchronize(bool force);

    // Opens the data folder's database. create: make it from the template when
    // missing; otherwise a missing database leaves *present false and is not
    // an error. listing: only to list rows (see ReminderStore::openDirect()).
    // Returns an exit status (ExitOk on success).
    int openStore(ReminderStore &store, bool create, bool *present, bool listing = false);
    int storeFailure(const ReminderStore &store);
    // The days first..last from the store (none when the database is not
    // present); an exit status, ExitOk when *listing is complete.
    int listDays(ReminderStore &store, bool present, QDate first, QDate last, bool withRows,
                 DayListing *listing);
    bool saturdayIsHoliday() const;

    void print(const QString &text);
    void flushSome();
    void printJson(const class QJsonValue &value);
    int fail(int status, const QString &message);

    const Clock &m_clock;
    std::function<QString()> m_programFolder;
    std::function<QString(const QString &)> m_revealPassword;
    std::function<void()> m_beforeWriting;
    QString m_dataFolder;
    bool m_json = false;
    int m_columns = 80;
    std::function<void(const QByteArray &)> m_sink;
    QByteArray m_out;
    QByteArray m_err;
};

} // namespace kelvarin
