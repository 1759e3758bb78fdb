#pragma once

#include "rules/clock.h"

namespace kelvarin {

// A clock the test sets and moves by hand.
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
