#pragma once

#include "rules/datetime.h"

#include <QString>
#include <optional>

namespace kelvarin {

// One row of the table zol.
struct Reminder
{
    qint64 id = 0;
    DateTime data;
    QString note;
    QString tipo = QStringLiteral("Singolo");
    bool visto = false;
    bool fatto = false;
    std::optional<int> ggIniziale; // day of month 1..31, empty for most kinds
    int ggant = 0;                 // days of advance notice, 0..255

    // Due rule: Data - ggant days <= now and not done.
    bool isDueAt(DateTime now) const { return !fatto && data.serial() - ggant <= now.serial(); }
};

} // namespace kelvarin

// Lists of many reminders grow by moving memory, not by copying each one.
Q_DECLARE_TYPEINFO(kelvarin::Reminder, Q_RELOCATABLE_TYPE);
