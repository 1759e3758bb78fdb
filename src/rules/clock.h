#pragma once

#include "rules/datetime.h"

namespace kelvarin {

// The one source of "now". The program passes a system clock; tests a fake one.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual DateTime now() const = 0;
};

} // namespace kelvarin
