#include "shell/desktopopen.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace kelvarin {

namespace {

// A handler that fails does so at once; an exit status much later is the
// browser's own, long after the page was opened.
constexpr qint64 kFailureWindowMs = 15'000;

} // namespace

void openWithDesktop(const QUrl &url, QObject *context, std::function<void()> failed)
{
    QPointer<QObject> guard(context);
    auto report = [guard, failed] {
        if (guard && failed)
            failed();
    };
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdgOpen.isEmpty()) {
        if (!QDesktopServices::openUrl(url))
            QTimer::singleShot(0, context, report);
        return;
    }
    // No parent: a process still running when the program ends is left to
    // run (destroying a QProcess would kill the browser it started).
    auto *process = new QProcess;
    process->setProgram(xdgOpen);
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString()});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, report](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         report();
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [process, report, started](int code, QProcess::ExitStatus status) {
                         if ((status != QProcess::NormalExit || code != 0) &&
                             !started->hasExpired(kFailureWindowMs))
                             report();
                         process->deleteLater();
                     });
    process->start();
}

} // namespace kelvarin
