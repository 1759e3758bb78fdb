#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace kelvarin {

// The program's own version text, "Version a.b.c". The About box shows it and
// every comparison reads it from here.
QString ownVersionText();

// 0: the candidate is not newer; 1: it is newer; 2: it is not a version text
// (it does not start with "Version ", or its three parts are not whole numbers).
int CompareVersion(const QString &current, const QString &candidate);

// a x 65536 + b x 256 + c of a version text, nothing when it is not one.
std::optional<qint64> versionNumber(const QString &text);

// MD5 of the file's bytes as 32 upper-case hex digits; empty when unreadable.
QString FileMD5(const QString &path);

// The version file as received: the offered version, the installer's digest
// and the signature (base64) over both. Missing lines read as empty.
struct VersionFile
{
    QString versionLine;
    QString md5Line;
    QString signatureLine;
};
VersionFile parseVersionFile(const QByteArray &bytes);
std::optional<VersionFile> readVersionFile(const QString &path);

// The announced length of a download: decimal digits only, at least 1.
std::optional<qint64> parseContentLength(const QByteArray &header);

// "NN% completato" for total bytes of the announced length.
QString progressText(qint64 total, qint64 length);

} // namespace kelvarin
