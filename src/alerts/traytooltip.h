#pragma once

#include "rules/reminder.h"

#include <QString>
#include <optional>

namespace kelvarin {

// What the tray icon's tooltip says: how many reminders wait, then the next
// one to come ("3 promemoria scaduti" / "Prossimo: gio 17/12 09:00 — Pagare
// l'affitto"), so a glance at the icon answers "anything coming?".
// Due reminders are counted up to this many; from there the tooltip says
// "Più di 999".
constexpr int kToolTipMostCounted = 1000;
QString trayToolTip(int dueCount, const std::optional<Reminder> &next);

} // namespace kelvarin
