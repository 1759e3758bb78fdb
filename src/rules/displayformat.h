#pragma once

#include "rules/datetime.h"

#include <QLocale>
#include <QString>
#include <optional>

namespace kelvarin {

// Every date, time and number the program shows or reads from the user is in
// Italian form, whatever the system locale: every word around it is Italian.
QLocale programLocale();

// dd/MM/yyyy
QString formatShortDate(QDate date);
// HH:mm:ss
QString formatLongTime(QTime time);
// Short date, a blank, long time; the time is left out at exactly midnight.
QString formatDateTime(DateTime value);

// Reads what formatDateTime writes, and the same with HH:mm, HH.mm, a
// two-digit year or no time (midnight). Nothing for empty or unreadable text.
std::optional<DateTime> parseDateTime(const QString &text);

// A note as a read-only window shows it: lines longer than 2000 characters
// broken at their last blank, or where they stand when there is none, since
// laying out one line of a megabyte takes the text widgets minutes. Only line
// breaks are added; the stored note is never changed.
QString noteForDisplay(const QString &note);

} // namespace kelvarin
