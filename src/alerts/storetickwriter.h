#pragma once

#include "alerts/ticker.h"

namespace kelvarin {

class ReminderStore;

// The tick's writes (statements 9 and 10) on the reminder store.
class StoreTickWriter final : public TickWriter
{
public:
    explicit StoreTickWriter(ReminderStore &store) : m_store(store) {}

    bool markDone(qint64 id, QString *error) override;
    bool moveTo(qint64 id, DateTime next, QString *error) override;

private:
    ReminderStore &m_store;
};

} // namespace kelvarin
