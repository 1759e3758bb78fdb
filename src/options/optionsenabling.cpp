/*
 * Turns option values into enabled flags in two steps: from copies what matters out of Settings,
 * and compute derives the flags from that copy alone.
 */
#include "options/optionsenabling.h"

namespace kelvarin {

OptionsEnabling::Input OptionsEnabling::from(const Settings &s, bool updateWindowVisible)
{
    Input in;
    in.soundOn = s.soundOn();
    in.snoozeOn = s.snoozeOn();
    in.snoozeMode = s.snoozeMode();
    in.backupOn = s.backupOn();
    in.updatesOn = s.updatesOn();
    in.connectionType = s.connectionType();
    in.updateWindowVisible = updateWindowVisible;
    return in;
}

OptionsEnabling OptionsEnabling::compute(const Input &in)
{
    OptionsEnabling e;
    e.sound = in.soundOn;
    e.snooze = in.snoozeOn;
    // At most one of minutes and time is true; with snooze off both are false, whatever the mode.
    e.minutes = in.snoozeOn && in.snoozeMode == SnoozeMode::Interval;
    e.time = in.snoozeOn && in.snoozeMode == SnoozeMode::TimeOfDay;
    e.backup = in.backupOn;
    e.updates = in.updatesOn;
    e.forceConnect = in.updatesOn && in.connectionType == Modem;
    e.search = in.updatesOn && !in.updateWindowVisible;
    e.proxy = in.updatesOn && in.connectionType == ProxyLan;
    return e;
}

} // namespace kelvarin
