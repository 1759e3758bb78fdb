#include "update/updaterules.h"

#include <QCryptographicHash>
#include <QFile>

namespace kelvarin {

namespace {
// Patched in a copy of the binary by the end-to-end test to make a newer
// release from the same build, so the text lives in one fixed-length array.
const char kVersionStamp[] = "@(#)kelvarin-version:Version " KELVARIN_VERSION;
constexpr int kStampPrefix = sizeof("@(#)kelvarin-version:") - 1;

// A whole number of at most nine decimal digits (no sign, no blanks).
std::optional<qint64> wholeNumber(QStringView text)
{
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}
} // namespace

QString ownVersionText()
{
    // Read through a volatile pointer so the compiler cannot fold the text
    // into the code and the patched bytes are what the program shows.
    const char *volatile stamp = kVersionStamp;
    return QString::fromLatin1(stamp + kStampPrefix);
}

std::optional<qint64> versionNumber(const QString &text)
{
    static const QString prefix = QStringLiteral("Version ");
    if (!text.startsWith(prefix))
        return std::nullopt;
    const QStringView rest = QStringView(text).mid(prefix.size());
    const qsizetype first = rest.indexOf(u'.');
    if (first < 0)
        return std::nullopt;
    const qsizetype second = rest.indexOf(u'.', first + 1);
    if (second < 0)
        return std::nullopt;
    const auto a = wholeNumber(rest.left(first));
    const auto b = wholeNumber(rest.mid(first + 1, second - first - 1));
    const auto c = wholeNumber(rest.mid(second + 1));
    if (!a || !b || !c)
        return std::nullopt;
    // A part above 255 spills into the one before it, as the version numbers
    // have always been compared.
    return *a * 65536 + *b * 256 + *c;
}

int CompareVersion(const QString &current, const QString &candidate)
{
    const auto offered = versionNumber(candidate);
    if (!offered)
        return 2;
    // The current text is the program's own; an unreadable one counts as 0.
    const qint64 own = versionNumber(current).value_or(0);
    return own < *offered ? 1 : 0;
}

QString FileMD5(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

VersionFile parseVersionFile(const QByteArray &bytes)
{
    VersionFile v;
    QString *lines[] = {&v.versionLine, &v.md5Line, &v.signatureLine};
    qsizetype start = 0;
    for (QString *line : lines) {
        if (start >= bytes.size())
            break;
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        QByteArray text = bytes.mid(start, end - start);
        if (text.endsWith('\r'))
            text.chop(1);
        *line = QString::fromUtf8(text);
        start = end + 1;
    }
    return v;
}

std::optional<VersionFile> readVersionFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Only the first three lines matter; a huge file is not read whole.
    return parseVersionFile(file.read(64 * 1024));
}

std::optional<qint64> parseContentLength(const QByteArray &header)
{
    const QByteArray text = header.trimmed();
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value <= 0)
        return std::nullopt;
    return value;
}

QString progressText(qint64 total, qint64 length)
{
    if (length <= 0)
        return QStringLiteral("0% completato");
    // Rounded to the nearest whole percent, in integers so large files cannot
    // lose precision.
    const qint64 percent = (total * 200 + length) / (2 * length);
    return QString::number(percent) + QStringLiteral("% completato");
}

} // namespace kelvarin
