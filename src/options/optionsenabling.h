#pragma once

#include "settings/settings.h"

namespace kelvarin {

// Which controls of the options window are enabled, from the options they
// depend on. Each switch governs the controls below it; the radio choices
// decide within their group. Labels and "Installa" are never governed here.
struct OptionsEnabling
{
    struct Input
    {
        bool soundOn = false;
        bool snoozeOn = false;
        SnoozeMode snoozeMode = SnoozeMode::Interval;
        bool backupOn = false;
        bool updatesOn = false;
        int connectionType = Modem;
        bool updateWindowVisible = false;
    };

    bool sound = false;        // Panel1, Edit1, Button1, Edit2, Button2
    bool snooze = false;       // Panel2, RadioButton1, RadioButton2
    bool minutes = false;      // Edit3, UpDown1
    bool time = false;         // DateTimePicker2
    bool backup = false;       // Panel3, Edit4, Button3
    bool updates = false;      // RadioGroup1, RadioGroup2, Edit5, Button5
    bool forceConnect = false; // CheckBox5: modem only
    bool search = false;       // Button6 "&Cerca": not while the update window is up
    bool proxy = false;        // User, Password: proxy only

    static Input from(const Settings &settings, bool updateWindowVisible);
    static OptionsEnabling compute(const Input &in);
};

} // namespace kelvarin
