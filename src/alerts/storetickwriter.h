#pragma once

#include "alerts/ticker.h"

namespace kelvarin {

class ReminderStore;

// The tick's writes (statements 9 and 10) and the put-off on the reminder store.
class StoreTickWriter final : public TickWriter
{
public:
    explicit StoreTickWriter(ReminderStore &store) : m_store(store) {}

    bool markDone(qint64 id, QString *error) override;
    bool moveTo(qint64 id, DateTime next, QString *error) override;
    bool putOff(qint64 id, DateTime until, QString *error) override;

private:
    ReminderStore &m_store;
};

} // namespace kelvarin
