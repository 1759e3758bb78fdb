/*
 * Reads, writes and removes the desktop entry that makes the session start the program at login.
 * No state is kept beyond the folder: each question reads the file again, so changes made by the
 * desktop are seen. Turning it on rewrites the whole entry, and turning it off deletes the file.
 */
#include "desktop/autostart.h"

#include "settings/atomicsave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace kelvarin {

namespace {

// The value of `key` in the [Desktop Entry] group, or empty.
QString entryValue(const QByteArray &contents, QByteArrayView key)
{
    // Keys count only inside the main group, since other groups, such as actions, may repeat the
    // same names. The first match wins.
    bool inEntry = false;
    for (const QByteArray &raw : contents.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry)
            continue;
        // Splitting at the first '=' keeps later ones in the value, and the trims accept "Hidden =
        // true" as "true". A line that begins with '=' has no key and is passed over.
        const qsizetype eq = line.indexOf('=');
        if (eq > 0 && line.left(eq).trimmed() == key)
            return QString::fromUtf8(line.mid(eq + 1).trimmed());
    }
    return {};
}

// Exec quoting of freedesktop desktop entries: the path in double
// quotes with ", `, $ and \ escaped, then every \ doubled for the string level.
QString quotedExec(const QString &program)
{
    // Two passes, and their order matters: /a$b becomes /a\$b, then /a\\$b. A backslash in the
    // path ends up as four. The outer quotes are added last and stay unescaped.
    QString quoted;
    for (QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted.replace(u"\\"_s, u"\\\\"_s);
    return u'"' + quoted + u'"';
}

} // namespace

Autostart::Autostart(QString folder) : m_folder(std::move(folder))
{
    // GenericConfigLocation is the user's configuration folder without an application name, where
    // the session looks for autostart.
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + u"/autostart"_s;
}

QString Autostart::entryPath() const
{
    return m_folder + u"/kelvarin.desktop"_s;
}

bool Autostart::isEnabled() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray contents = file.read(64 * 1024);
    // A missing key reads as empty, which differs from both words, so an entry without these keys
    // counts as enabled.
    return entryValue(contents, "Hidden").compare(u"true"_s, Qt::CaseInsensitive) != 0
        && entryValue(contents, "X-GNOME-Autostart-enabled")
                   .compare(u"false"_s, Qt::CaseInsensitive)
        != 0;
}

bool Autostart::setEnabled(bool enabled, const QString &program, QString *error)
{
    const QString path = entryPath();
    if (!enabled) {
        // exists() follows links and is false for a dangling one, so the link itself is tested
        // too. When nothing is there, the wanted state already holds and counts as success.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return true;
        QFile file(path);
        if (file.remove())
            return true;
        if (error)
            *error = u"Impossibile togliere l'avvio automatico (%1): %2"_s.arg(
                QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(m_folder)) {
        if (error)
            *error = u"Impossibile creare la cartella %1."_s.arg(QDir::toNativeSeparators(m_folder));
        return false;
    }
    // The new text has no Hidden line and sets the GNOME key to true, so an entry the desktop had
    // switched off reads as enabled again.
    const QString entry = u"[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Kelvarin\n"
                          "GenericName=Promemoria\n"
                          "Comment=Avvisi per scadenze, pagamenti e ricorrenze\n"
                          "Exec="_s
        + quotedExec(program)
        + u"\n"
          "Icon=kelvarin\n"
          "Terminal=false\n"
          "X-GNOME-Autostart-enabled=true\n"_s;
    QString reason;
    if (saveAtomically(path, entry.toUtf8(), &reason))
        return true;
    if (error)
        *error = u"Impossibile scrivere l'avvio automatico (%1): %2"_s.arg(
            QDir::toNativeSeparators(path), reason);
    return false;
}

} // namespace kelvarin
