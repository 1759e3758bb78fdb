#pragma once

#include "rules/datetime.h"

#include <QLocale>
#include <QString>

namespace kelvarin {

// The four principal phases of the Moon; the calendar shows icon phase - 1.
enum MoonPhaseNumber
{
    NoPhase = 0,
    NewMoon = 1,
    FirstQuarter = 2,
    FullMoon = 3,
    LastQuarter = 4
};

struct MoonPhase
{
    int phase = NoPhase;
    QString hint; // e.g. "Luna piena: ore 13:35:07"; empty when phase is NoPhase
};

// Julian day of phase p (0 new, 0.25 first quarter, 0.5 full, 0.75 last
// quarter) of the lunation picked for the day dayOffset days after date.
// Meeus, Astronomical Formulae for Calculators, lunar phases with epoch 1900.
double phaseInstant(double p, int dayOffset, DateTime date);

// The date-time of a Julian day, on the program's scale.
DateTime fromJulianDay(double julianDay);

// The principal phase that falls on the calendar day of day, if any, with its
// hint: the phase name and the instant's time of day in locale's long time
// format. The instant belongs to no time zone, so none is shown.
MoonPhase moonPhaseOnDay(DateTime day, const QLocale &locale);

// True when a and b fall on the same calendar day.
bool sameCalendarDay(DateTime a, DateTime b);

// locale's long time format without any time-zone field.
QString longTimeFormatWithoutZone(const QLocale &locale);

} // namespace kelvarin
