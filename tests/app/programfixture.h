#pragma once

#include "../support/fakeclock.h"
#include "shell/messagebox.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

namespace kelvarin::test {

// The whole program as the tests of its wiring start it: a home of its own
// (HOME, the configuration and runtime folders), the Italian locale, the
// build folder as the program folder and message boxes that never show.
class ProgramHome
{
public:
    // For initTestCase(); false when the home cannot be made or the template
    // database was not built.
    bool setUp()
    {
        if (!m_home.isValid())
            return false;
        QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
        qputenv("HOME", path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (path() + QStringLiteral("/.config")).toUtf8());
        // No session bus: the program must not depend on desktop services.
        qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArrayLiteral("unix:path=/nonexistent/bus"));
        // The instance channel lives here; other test runs must not share it.
        const QString run = path() + QStringLiteral("/run");
        QDir().mkpath(run);
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", run.toUtf8());
        MessageBox::setSuppressed(true);
        return QFile::exists(programFolder() + QStringLiteral("/Zol.mdb"));
    }

    // For init(): no data folder and no answered message left from the test before.
    void reset()
    {
        MessageBox::reset();
        MessageBox::setSuppressed(true);
        const QString documents = path() + QStringLiteral("/Documents");
        QDir(documents).removeRecursively();
        QFile::remove(documents);
    }

    QString path() const { return m_home.path(); }
    QString programFolder() const { return QStringLiteral(KELVARIN_BIN_DIR); }
    QString dataFolder() const { return path() + QStringLiteral("/Documents/Kelvarin_data"); }

private:
    QTemporaryDir m_home;
};

} // namespace kelvarin::test
