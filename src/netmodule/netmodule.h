#pragma once

#include <QString>
#include <QtGlobal>

namespace kelvarin {

// kelvarin-net.so in the program folder: the update check's transfers and the
// CalDAV client, with Qt Network and what it brings. Opened at the first use
// and never unloaded, as their code must outlive them.
class NetModule
{
public:
    static QString fileName() { return QStringLiteral("kelvarin-net.so"); }
    // Where it is looked for: the program's folder unless set.
    static void setFolder(const QString &folder);
    static QString folder();
    // The named entry of the module; null, with the reason in error
    // (Italian), when the module cannot be opened.
    static QFunctionPointer resolve(const char *symbol, QString *error);
};

} // namespace kelvarin
