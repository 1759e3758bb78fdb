#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

namespace kelvarin {

// Every modal question and notice of the program goes through here, so tests
// can answer them without a person: setNextAnswer() queues the reply of the
// next question and suppresses the dialog.
class MessageBox
{
public:
    // Yes/No question titled "Attenzione!"; true for Yes.
    static bool question(QWidget *parent, const QString &text);
    // The same with a title of its own.
    static bool question(QWidget *parent, const QString &title, const QString &text);
    // The same with Yes as the default button (Enter answers Yes).
    static bool questionDefaultYes(QWidget *parent, const QString &title, const QString &text);
    static void information(QWidget *parent, const QString &title, const QString &text);
    static void warning(QWidget *parent, const QString &title, const QString &text);
    static void critical(QWidget *parent, const QString &title, const QString &text);

    // Test seam.
    static void setNextAnswer(bool yes);
    static void setSuppressed(bool suppressed); // notices are recorded, not shown
    static QString lastText();
    static int shownCount();
    static void reset();

private:
    static bool ask(QWidget *parent, const QString &title, const QString &text, bool defaultYes);
};

// File and folder choosers, with the same kind of seam: setNextFileName() and
// setNextFolder() queue what the next dialog returns (an empty text stands for
// Cancel) and suppress it.
class FileDialog
{
public:
    // The chosen file's full path, or empty when cancelled.
    static QString getOpenFileName(QWidget *parent, const QString &title, const QString &startName,
                                   const QString &filter);
    // The chosen folder, or empty when cancelled.
    static QString getExistingDirectory(QWidget *parent, const QString &title,
                                        const QString &startFolder);

    // Test seam.
    static void setNextFileName(const QString &path);
    static void setNextFolder(const QString &path);
    static void setSuppressed(bool suppressed); // with nothing queued: Cancel
    // Called as each dialog opens, so a test can look at the screen meanwhile.
    static void setObserver(std::function<void()> observer);
    static QString lastTitle();
    static QString lastStart(); // preset file name or start folder of the last dialog
    static int shownCount();
    static void reset();
};

} // namespace kelvarin
