/*
 * Shows modal dialogs, or stands in prepared results for them, behind two static classes that each
 * keep one process-wide state. A question or chooser first records what it was asked and counts
 * itself, then takes a queued reply, then gives a negative result if suppressed, and only
 * otherwise opens the Qt dialog. Notices have no reply to queue and skip that step. Queues,
 * counters and flags carry over from call to call until the class's own reset().
 */
#include "shell/messagebox.h"

#include <QFileDialog>
#include <QList>

namespace kelvarin {

namespace {
struct SeamState
{
    QList<bool> answers;
    bool suppressed = false;
    QString lastText;
    int shown = 0;
};

SeamState &seam()
{
    // Built on first use and returned by reference, so setters and dialogs work on the same
    // object.
    static SeamState s;
    return s;
}

// Returns whether a box was really shown; a suppressed notice still counts and updates the text.
// Queued answers are left alone for the next question.
bool notice(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    SeamState &s = seam();
    s.lastText = text;
    ++s.shown;
    if (s.suppressed)
        return false;
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
    return true;
}
} // namespace

bool MessageBox::question(QWidget *parent, const QString &text)
{
    return question(parent, QObject::tr("Attenzione!"), text);
}

bool MessageBox::question(QWidget *parent, const QString &title, const QString &text)
{
    return ask(parent, title, text, false);
}

bool MessageBox::questionDefaultYes(QWidget *parent, const QString &title, const QString &text)
{
    return ask(parent, title, text, true);
}

bool MessageBox::ask(QWidget *parent, const QString &title, const QString &text, bool defaultYes)
{
    SeamState &s = seam();
    s.lastText = text;
    ++s.shown;
    // The queue comes before suppression, so a suppressed run can still answer Yes. With true and
    // false queued, the first question returns true, the second false, and a third falls through
    // to the suppressed check.
    if (!s.answers.isEmpty())
        return s.answers.takeFirst();
    if (s.suppressed)
        return false;
    QMessageBox box(QMessageBox::Question, title, text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // Enter picks No unless the caller chose otherwise, and any result but Yes counts as false.
    box.setDefaultButton(defaultYes ? QMessageBox::Yes : QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void MessageBox::information(QWidget *parent, const QString &title, const QString &text)
{
    notice(parent, QMessageBox::Information, title, text);
}

void MessageBox::warning(QWidget *parent, const QString &title, const QString &text)
{
    notice(parent, QMessageBox::Warning, title, text);
}

void MessageBox::critical(QWidget *parent, const QString &title, const QString &text)
{
    notice(parent, QMessageBox::Critical, title, text);
}

void MessageBox::setNextAnswer(bool yes)
{
    seam().answers.append(yes);
}
void MessageBox::setSuppressed(bool suppressed)
{
    seam().suppressed = suppressed;
}
QString MessageBox::lastText()
{
    return seam().lastText;
}
int MessageBox::shownCount()
{
    return seam().shown;
}
void MessageBox::reset()
{
    // Assigning a fresh state also discards unused answers and lifts suppression.
    seam() = SeamState();
}

namespace {
struct FileSeamState
{
    QList<QString> fileNames;
    QList<QString> folders;
    QString lastTitle;
    QString lastStart;
    int shown = 0;
    bool suppressed = false;
    std::function<void()> observer;
};

FileSeamState &fileSeam()
{
    static FileSeamState s;
    return s;
}
} // namespace

QString FileDialog::getOpenFileName(QWidget *parent, const QString &title, const QString &startName,
                                    const QString &filter)
{
    FileSeamState &s = fileSeam();
    s.lastTitle = title;
    s.lastStart = startName;
    ++s.shown;
    // Runs after the title, start and count are recorded, so the observer can read them, and
    // before the early returns, so it also runs for queued and suppressed dialogs.
    if (s.observer)
        s.observer();
    if (!s.fileNames.isEmpty())
        return s.fileNames.takeFirst();
    if (s.suppressed)
        return {};
    return QFileDialog::getOpenFileName(parent, title, startName, filter);
}

QString FileDialog::getExistingDirectory(QWidget *parent, const QString &title,
                                         const QString &startFolder)
{
    FileSeamState &s = fileSeam();
    s.lastTitle = title;
    s.lastStart = startFolder;
    ++s.shown;
    if (s.observer)
        s.observer();
    // Files and folders queue separately: a queued file name never answers a folder request.
    if (!s.folders.isEmpty())
        return s.folders.takeFirst();
    if (s.suppressed)
        return {};
    return QFileDialog::getExistingDirectory(parent, title, startFolder, QFileDialog::ShowDirsOnly);
}

void FileDialog::setNextFileName(const QString &path)
{
    fileSeam().fileNames.append(path);
}
void FileDialog::setNextFolder(const QString &path)
{
    fileSeam().folders.append(path);
}
void FileDialog::setObserver(std::function<void()> observer)
{
    fileSeam().observer = std::move(observer);
}
void FileDialog::setSuppressed(bool suppressed)
{
    fileSeam().suppressed = suppressed;
}
QString FileDialog::lastTitle()
{
    return fileSeam().lastTitle;
}
QString FileDialog::lastStart()
{
    return fileSeam().lastStart;
}
int FileDialog::shownCount()
{
    return fileSeam().shown;
}
void FileDialog::reset()
{
    // Drops the observer too, along with whatever it captured.
    fileSeam() = FileSeamState();
}

} // namespace kelvarin
