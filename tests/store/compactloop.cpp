// Compacts the database of the data folder given on the command line, over and
// over, until it is killed. Prints "ready" once the store is open.
#include "store/reminderstore.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2)
        return 2;
    kelvarin::ReminderStore store(app.arguments().at(1));
    if (!store.open())
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        if (!store.compact())
            return 1;
    }
}
