#pragma once

#include <QString>

namespace kelvarin {

// Whether the program file belongs to an installed Debian package: the
// package's file list in dpkg's info folder names it, directly or through
// a link (/usr/bin/kelvarin). Such an install is the package manager's to
// update; the program never writes over its own files then.
bool installedByPackage(const QString &programFile,
                        const QString &dpkgInfoFolder = QStringLiteral("/var/lib/dpkg/info"));

// What a packaged install says about a newer version: which one, and where
// the new package is. version is a version text ("Version 1.1.7");
// downloadPage may be empty when the site setting makes no address.
QString packagedUpdateText(const QString &version, const QString &downloadPage);

} // namespace kelvarin
