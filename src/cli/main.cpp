#include "cli/commandline.h"
#include "settings/keystore.h"
#include "settings/passwordcipher.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStringList>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <sys/ioctl.h>
#include <unistd.h>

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

// The folder of the executable, links resolved, as
// QCoreApplication::applicationDirPath() gives it: the kernel's link names
// the file itself, in one call.
QString programFolder(const char *argv0)
{
    char path[PATH_MAX];
    const ssize_t size = ::readlink("/proc/self/exe", path, sizeof path);
    if (size > 0 && size < ssize_t(sizeof path) && path[0] == '/')
        return QFileInfo(QString::fromLocal8Bit(path, size)).path();
    return QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath();
}

} // namespace

int main(int argc, char *argv[])
{
    // No QCoreApplication: nothing here needs an event loop, and making one
    // (with its event dispatcher) is a noticeable part of a short run. The
    // database driver plugin loads without it.
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    LocalClock clock;
    const char *argv0 = argv[0];
    kelvarin::CommandLine commandLine(clock, [argv0] { return programFolder(argv0); });
    // The environment's locale as an application has it, for the system's
    // error messages (Qt formats and converts text on its own). Only the
    // commands that write files can show one; loading it costs a listing
    // more than its work.
    commandLine.setBeforeWriting([] { std::setlocale(LC_ALL, ""); });
    commandLine.setPasswordRevealer([](const QString &stored) {
        return kelvarin::PasswordCipher(kelvarin::KeyStore::createDefault()).reveal(stored);
    });
    commandLine.setOutputSink([](const QByteArray &text) {
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    });
    winsize terminal{};
    if (::isatty(STDOUT_FILENO) && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &terminal) == 0
        && terminal.ws_col > 0)
        commandLine.setColumns(terminal.ws_col);
    const int status = commandLine.run(arguments);
    std::fwrite(commandLine.out().constData(), 1, size_t(commandLine.out().size()), stdout);
    std::fwrite(commandLine.err().constData(), 1, size_t(commandLine.err().size()), stderr);
    // The database is closed and every file written by now: only the output
    // is left to flush. Skipping the libraries' global destructors saves a
    // good part of a short run.
    std::fflush(nullptr);
    std::_Exit(status);
}
