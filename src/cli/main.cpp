#include "cli/commandline.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStringList>

#include <clocale>
#include <cstdio>
#include <cstdlib>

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

// The folder of the executable, links resolved, as the program's own
// QCoreApplication::applicationDirPath() gives it.
QString programFolder(const char *argv0)
{
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    if (self.exists() && self.isSymLink())
        return QFileInfo(self.canonicalFilePath()).path();
    return QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath();
}

} // namespace

int main(int argc, char *argv[])
{
    // No QCoreApplication: nothing here needs an event loop, and making one
    // (with its event dispatcher) is a noticeable part of a short run. The
    // database driver plugin loads without it. The locale is taken from the
    // environment as an application would, for the system's messages.
    std::setlocale(LC_ALL, "");
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    LocalClock clock;
    kelvarin::CommandLine commandLine(clock, programFolder(argv[0]));
    commandLine.setOutputSink([](const QByteArray &text) {
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    });
    const int status = commandLine.run(arguments);
    std::fwrite(commandLine.out().constData(), 1, size_t(commandLine.out().size()), stdout);
    std::fwrite(commandLine.err().constData(), 1, size_t(commandLine.err().size()), stderr);
    // The database is closed and every file written by now: only the output
    // is left to flush. Skipping the libraries' global destructors saves a
    // good part of a short run.
    std::fflush(nullptr);
    std::_Exit(status);
}
