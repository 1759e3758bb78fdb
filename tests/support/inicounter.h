#pragma once

#include "settings/inifile.h"

#include <atomic>

namespace kelvarin {

// Counts the loads and saves of every settings file of the process from the
// first call on.
class IniCounter
{
public:
    static int loads() { return install().loads; }
    static int saves() { return install().saves; }

private:
    struct Counts
    {
        std::atomic<int> loads{0};
        std::atomic<int> saves{0};
    };
    static Counts &install()
    {
        static Counts counts;
        static const bool installed = [] {
            IniFile::setAccessObserver([](IniFile::Access access) {
                ++(access == IniFile::Access::Load ? counts.loads : counts.saves);
            });
            return true;
        }();
        (void)installed;
        return counts;
    }
};

} // namespace kelvarin
