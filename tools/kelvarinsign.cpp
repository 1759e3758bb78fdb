// The release signing tool: makes a key pair and writes the version file of a
// release (version line, MD5 of the installer, Ed25519 signature).
//   kelvarin-sign keygen <secret key file> <public key file>
//   kelvarin-sign release <secret key file> <version> <installer> <ver.txt>
//   kelvarin-sign verify <public key file> <installer> <ver.txt>
#include "update/updaterules.h"
#include "update/updatesignature.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <cstdio>

using namespace kelvarin;

namespace {
// Exit code 2 marks a wrong call, against 1 from fail() for a command that was understood but did
// not succeed.
int usage()
{
    std::fputs("usage:\n"
               "  kelvarin-sign keygen <secret key file> <public key file>\n"
               "  kelvarin-sign release <secret key file> <version> <installer> <ver.txt>\n"
               "  kelvarin-sign verify <public key file> <installer> <ver.txt>\n",
               stderr);
    return 2;
}

int fail(const QString &text)
{
    std::fprintf(stderr, "kelvarin-sign: %s\n", qPrintable(text));
    return 1;
}

// QSaveFile writes to a temporary file and puts it in place on commit(), so a failed run leaves an
// existing file as it was. commit() also returns false after a failed write, which is why write()
// is not tested by itself.
bool writeFile(const QString &path, const QByteArray &bytes, bool secret)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Requested before the write, so that the permissions are narrowed before the key bytes go in.
    if (secret)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(bytes);
    return file.commit();
}

// Trimming removes the line end that keygen adds. An unreadable file gives an empty key; the
// callers pass it on and go by the result of signing or verifying.
QByteArray readKey(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().trimmed();
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Without the program name, args[0] is the command, so each size below is the operand count
    // plus one.
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.first();

    if (command == u"keygen" && args.size() == 3) {
        const auto pair = UpdateSignature::generateKeyPair();
        if (pair.secretKey.isEmpty())
            return fail(QStringLiteral("no random source"));
        if (!writeFile(args[1], pair.secretKey + '\n', true) ||
            !writeFile(args[2], pair.publicKey + '\n', false))
            return fail(QStringLiteral("cannot write the key files"));
        std::printf("%s\n", pair.publicKey.constData());
        return 0;
    }

    if (command == u"release" && args.size() == 5) {
        QString version = args[2];
        // "1.1.7" and "Version 1.1.7" both lead to the same signed text.
        if (!version.startsWith(u"Version "))
            version.prepend(QStringLiteral("Version "));
        if (!versionNumber(version))
            return fail(QStringLiteral("not a version: ") + version);
        // Hashing first reports an unreadable installer by its own name, before the key comes into
        // play.
        const QString md5 = FileMD5(args[3]);
        if (md5.isEmpty())
            return fail(QStringLiteral("cannot read ") + args[3]);
        const QByteArray signature = UpdateSignature::sign(version, args[3], readKey(args[1]));
        if (signature.isEmpty())
            return fail(QStringLiteral("cannot sign with ") + args[1]);
        // The first line must be the very text that was signed. The order is the one
        // parseVersionFile reads back.
        const QByteArray text = version.toUtf8() + "\r\n" + md5.toLatin1() + "\r\n" + signature + "\r\n";
        if (!writeFile(args[4], text, false))
            return fail(QStringLiteral("cannot write ") + args[4]);
        return 0;
    }

    if (command == u"verify" && args.size() == 4) {
        const auto version =
            UpdateSignature::installerVersion(args[2], args[3], readKey(args[1]));
        if (!version)
            return fail(QStringLiteral("signature does not verify"));
        const auto file = readVersionFile(args[3]);
        // FileMD5 gives upper case, so a lower-case line in the file is raised before comparing.
        if (!file || file->md5Line.toUpper() != FileMD5(args[2]))
            return fail(QStringLiteral("MD5 does not match"));
        std::printf("%s\n", qPrintable(*version));
        return 0;
    }
    // Reached by an unknown command and by a known one with the wrong number of operands.
    return usage();
}
