/*
 * Asks several desktop settings in turn whether high contrast is wanted, and stops at the first
 * yes. The environment variable comes before the gsettings runs, which can each hold the caller
 * until their timeout.
 */
#include "settings/desktopcontrast.h"

#include "settings/inifile.h"

#include <QProcess>
#include <QStandardPaths>

namespace kelvarin {

namespace {

// One gsettings value, trimmed of its quotes; empty when there is no answer
// within a moment (no schema, no session bus).
QString gsetting(const QString &schema, const QString &key)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (program.isEmpty())
        return {};
    QProcess p;
    p.start(program, {QStringLiteral("get"), schema, key});
    // Waits up to 1.5 seconds for the answer, then up to 0.2 more so that a killed process is gone
    // before p is destroyed.
    if (!p.waitForFinished(1500) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished(200);
        return {};
    }
    QString value = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    // gsettings puts quotes around strings but not around booleans, so true arrives bare. The size
    // test keeps a lone quote from counting as both ends.
    if (value.size() >= 2 && value.startsWith(u'\'') && value.endsWith(u'\''))
        value = value.mid(1, value.size() - 2);
    return value;
}

} // namespace

bool isHighContrastThemeName(const QString &name)
{
    QString bare = name;
    // Makes "High-Contrast", "high_contrast" and "High Contrast" pass the same test.
    bare.remove(u'-').remove(u'_').remove(u' ');
    return bare.contains(QStringLiteral("HighContrast"), Qt::CaseInsensitive);
}

bool desktopAsksHighContrast()
{
    // GTK_THEME="HighContrast:dark" names the theme before the colon.
    if (isHighContrastThemeName(qEnvironmentVariable("GTK_THEME").section(u':', 0, 0)))
        return true;
    if (gsetting(QStringLiteral("org.gnome.desktop.a11y.interface"),
                 QStringLiteral("high-contrast")) == u"true")
        return true;
    if (isHighContrastThemeName(
            gsetting(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("gtk-theme"))))
        return true;
    const QString gtk3 = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/gtk-3.0/settings.ini");
    return isHighContrastThemeName(IniFile(gtk3).readString(u"Settings", u"gtk-theme-name"));
}

} // namespace kelvarin
