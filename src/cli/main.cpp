#include "cli/commandline.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>

namespace {

// The wall-clock time of the local zone, the program's scale.
class LocalClock final : public kelvarin::Clock
{
public:
    kelvarin::DateTime now() const override
    {
        return kelvarin::DateTime::fromQDateTime(QDateTime::currentDateTime());
    }
};

} // namespace

int main(int argc, char *argv[])
{
    // A core application only: no display, no widgets, so it runs in a
    // terminal, a script or a cron job, beside a running Kelvarin.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelvarinctl"));
    QCoreApplication::setOrganizationName(QStringLiteral("Kelvarin"));

    LocalClock clock;
    kelvarin::CommandLine commandLine(clock, QCoreApplication::applicationDirPath());
    commandLine.setOutputSink([](const QByteArray &text) {
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    });
    const int status = commandLine.run(QCoreApplication::arguments());
    std::fwrite(commandLine.out().constData(), 1, size_t(commandLine.out().size()), stdout);
    std::fwrite(commandLine.err().constData(), 1, size_t(commandLine.err().size()), stderr);
    return status;
}
