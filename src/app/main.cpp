#include "app/informationoptions.h"
#include "app/startup.h"
#include "app/systemclock.h"
#include "shell/instancechannel.h"
#include "shell/programstyle.h"
#include "shell/singleinstance.h"
#include "shell/xwayland.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>

int main(int argc, char **argv)
{
    using namespace kelvarin;

    QByteArray information;
    if (const auto status = answerInformationOption(argc, argv, information)) {
        std::fwrite(information.constData(), 1, size_t(information.size()), stdout);
        return *status;
    }

    // Before anything else: a second instance asks the running one to show
    // its window and leaves at once.
    if (otherInstanceRunning(QStringLiteral("kelvarin"))) {
        QCoreApplication core(argc, argv);
        if (InstanceChannel::askToShow())
            return 0;
        // Nobody answered: the lock below decides, and says why if it must.
    }

    preferXWayland(argc, argv);
    QApplication app(argc, argv);
    QApplication::setStyle(new ProgramStyle);
    QApplication::setApplicationName(QStringLiteral("kelvarin"));
    QApplication::setQuitOnLastWindowClosed(false);

    // Qt's own buttons (Sì/No) speak the program's language.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Italian, QLocale::Italy), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    SystemClock clock;
    Startup startup(clock, QApplication::applicationDirPath());
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    switch (startup.run(arguments)) {
    case Startup::GiveWay:
        startup.giveWay();
        return startup.exitStatus();
    case Startup::Failed:
        return startup.exitStatus();
    case Startup::Running:
        break;
    }
    return QApplication::exec();
}
