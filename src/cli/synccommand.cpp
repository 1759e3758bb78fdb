/*
 * Runs one calendar synchronisation from the command line and turns its outcome into an exit code.
 * The steps go from cheap to costly: the settings and the server address are checked first, then
 * the password is decrypted, the store opened, the calendar found and the engine run. Each step
 * that fails returns at once, so the network is not used with unusable settings.
 */
#include "cli/commandline.h"

#include "settings/settingkeys.h"
#include "store/reminderstore.h"
#include "sync/caldavclient.h"
#include "sync/calendarcodec.h"
#include "sync/syncengine.h"
#include "sync/syncservice.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringBuilder>
#include <memory>

using namespace Qt::StringLiterals;

namespace kelvarin {

int CommandLine::synchronize(bool force)
{
    // The names below are references into keys, which must therefore live to the end of the
    // function.
    const SyncKeys keys = readSyncKeys(IniFile(iniFileIn(m_dataFolder)));
    const QString &address = keys.server;
    const QString &user = keys.user;
    const QString &storedPassword = keys.storedPassword;
    const QString &calendarText = keys.calendar;
    if (address.isEmpty())
        return fail(ExitSyncFailed, u"nessun server di sincronizzazione nelle opzioni "
                                    "(Server nella sezione [Sincronizzazione] di kelvarin.ini)"_s);
    // StrictMode keeps Qt from quietly correcting a mistyped address. The message leaves out the
    // user and password that a URL may carry.
    const QUrl server(address, QUrl::StrictMode);
    if (const QString problem = CalDavClient::addressProblem(server); !problem.isEmpty())
        return fail(ExitSyncFailed, problem % u": "_s % server.toString(QUrl::RemoveUserInfo));
    // The network and the keyring need an event loop; the other commands do without.
    std::unique_ptr<QCoreApplication> application;
    // QCoreApplication keeps references to argc and argv for its whole life, hence the statics. It
    // is declared before the store and the client, so it is destroyed after them.
    static int argc = 1;
    static char name[] = "kelvarinctl";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        application = std::make_unique<QCoreApplication>(argc, argv);

    QString password;
    // With no stored password the sync goes on with an empty one. A stored one that reveals as
    // empty stops here, before the server is contacted.
    if (!storedPassword.isEmpty()) {
        password = m_revealPassword ? m_revealPassword(storedPassword) : QString();
        if (password.isEmpty())
            return fail(ExitSyncFailed, u"la password di sincronizzazione salvata non si può "
                                        "leggere (chiave cambiata?): inserirla di nuovo nelle "
                                        "opzioni"_s);
    }

    ReminderStore store(m_dataFolder);
    bool present = false;
    if (const int s = openStore(store, true, &present); s != ExitOk)
        return s;

    CalDavClient client(server, user, password);
    QString problem;
    const QUrl calendar = findCalendar(client, server, calendarText, &problem);
    if (!calendar.isValid())
        return fail(ExitSyncFailed, problem);

    SyncEngine engine(store, client, calendar, linkedCalendarCodec());
    SyncOptions options;
    options.saturdayIsHoliday = saturdayIsHoliday();
    options.now = m_clock.now();
    // force lifts the engine's stop on mass deletions; without it the run can come back with
    // needsConfirmation.
    options.allowMassDeletion = force;
    const SyncResult result = engine.run(options);
    store.close();
    // Tested before ok, so that a question gets its own exit code and the option that answers it,
    // not a plain failure.
    if (result.needsConfirmation)
        return fail(ExitSyncAsks, result.question % u" (kelvarinctl --sincronizza --forza)"_s);
    if (!result.ok)
        return fail(result.busy ? ExitBusy : ExitSyncFailed, result.summary());
    if (m_json)
        printJson(QJsonObject{{u"ricevuti"_s, result.received},
                              {u"inviati"_s, result.sent},
                              {u"conflitti"_s, result.conflicts},
                              {u"file_conflitti"_s, result.conflictsFile}});
    else
        print(result.summary() % u'\n');
    return ExitOk;
}

} // namespace kelvarin
