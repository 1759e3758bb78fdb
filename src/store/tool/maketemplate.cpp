// Writes the empty template database given on the command line.
#include "store/reminderstore.h"

#include <QCoreApplication>
#include <QTextStream>

// Expects exactly one argument, the path to write, and leaves the work to
// ReminderStore::writeTemplate(). The exit code is 2 for wrong usage, 1 for a failed write, 0 for
// success.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        QTextStream(stderr) << "usage: kelvarin_maketemplate <Zol.mdb>\n";
        return 2;
    }
    const kelvarin::StoreResult r = kelvarin::ReminderStore::writeTemplate(args.at(1));
    if (!r) {
        QTextStream(stderr) << r.message() << '\n';
        return 1;
    }
    return 0;
}
