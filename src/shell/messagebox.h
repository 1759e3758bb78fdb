#pragma once

#include <QMessageBox>
#include <QString>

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
    static void information(QWidget *parent, const QString &title, const QString &text);
    static void warning(QWidget *parent, const QString &title, const QString &text);
    static void critical(QWidget *parent, const QString &title, const QString &text);

    // Test seam.
    static void setNextAnswer(bool yes);
    static void setSuppressed(bool suppressed); // notices are recorded, not shown
    static QString lastText();
    static int shownCount();
    static void reset();
};

} // namespace kelvarin
