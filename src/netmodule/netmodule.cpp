/*
 * Opens the network module on demand and hands out its entries by symbol name, looking in a folder
 * whose setting and reading are guarded by a mutex.
 */
#include "netmodule/netmodule.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QMutex>

namespace kelvarin {

namespace {
QMutex g_mutex;
QString g_folder;
} // namespace

void NetModule::setFolder(const QString &folder)
{
    const QMutexLocker lock(&g_mutex);
    g_folder = folder;
}

QString NetModule::folder()
{
    const QMutexLocker lock(&g_mutex);
    return g_folder.isEmpty() ? QCoreApplication::applicationDirPath() : g_folder;
}

QFunctionPointer NetModule::resolve(const char *symbol, QString *error)
{
    QLibrary module(folder() + u'/' + fileName());
    // QLibrary loads the module when needed and does not unload it on destruction, so the entry
    // outlives this local object.
    if (const QFunctionPointer entry = module.resolve(symbol))
        return entry;
    if (error)
        *error = QCoreApplication::translate("kelvarin::NetModule",
                                             "Modulo di rete non disponibile (%1)")
                     .arg(module.errorString());
    return nullptr;
}

} // namespace kelvarin
