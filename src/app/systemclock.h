#pragma once

#include "rules/clock.h"

namespace kelvarin {

// The program's one reader of the system time: local wall-clock time.
class SystemClock final : public Clock
{
public:
    DateTime now() const override;
};

} // namespace kelvarin
