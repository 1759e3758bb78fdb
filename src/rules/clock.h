#pragma once

#include "rules/datetime.h"

namespace kelvarin {

// The one source of "now". The program passes a system clock; tests a FakeClock.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual DateTime now() const = 0;
};

class FakeClock final : public Clock
{
public:
    explicit FakeClock(DateTime t = DateTime()) : m_now(t) {}
    DateTime now() const override { return m_now; }
    void set(DateTime t) { m_now = t; }
    void advanceMsecs(qint64 ms) { m_now = DateTime(m_now.serial() + ms / 86'400'000.0); }

private:
    DateTime m_now;
};

} // namespace kelvarin
