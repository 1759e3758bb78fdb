#pragma once

namespace kelvarin {

// The update commands the options page "Aggiornamenti" drives: "&Cerca",
// "Installa", the update timer's switch, and what decides their enabling.
// The update service is the one implementation; tests put a fake.
class UpdateCommands
{
public:
    virtual ~UpdateCommands() = default;

    virtual void search() = 0;
    virtual void install() = 0;
    virtual void setUpdatesOn(bool on) = 0;
    // No second search while the update window is up.
    virtual bool isWindowVisible() const = 0;
    // An installer waits in the download folder ("Installa" shown).
    virtual bool installAvailable() const = 0;
};

} // namespace kelvarin
