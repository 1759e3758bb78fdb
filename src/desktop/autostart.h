#pragma once

#include <QString>

namespace kelvarin {

// The program's entry in the XDG autostart folder
// ($XDG_CONFIG_HOME/autostart/kelvarin.desktop): its presence, not a setting,
// says whether Kelvarin starts at login, so what the desktop's own session
// settings change is what the options show.
class Autostart
{
public:
    // folder: the autostart folder; empty means the user's.
    explicit Autostart(QString folder = {});

    QString entryPath() const;

    // True when the entry exists and neither Hidden=true nor
    // X-GNOME-Autostart-enabled=false turns it off.
    bool isEnabled() const;

    // Writes the entry starting `program` (an absolute path), or removes it.
    // On failure *error holds the reason in Italian and nothing changed.
    bool setEnabled(bool enabled, const QString &program, QString *error);

private:
    QString m_folder;
};

} // namespace kelvarin
