#include "rules/moonphase.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace kelvarin {

namespace {

constexpr double kPi = 3.14159265358979;
constexpr double kJulianDayOfEpoch = 2415018.5; // 30 December 1899, 00:00

double sinDeg(double degrees)
{
    return std::sin(degrees * kPi / 180.0);
}
double cosDeg(double degrees)
{
    return std::cos(degrees * kPi / 180.0);
}

// Round half to even, independent of the floating-point environment.
double roundHalfEven(double x)
{
    const double r = std::round(x); // halves away from zero
    if (std::fabs(x - std::trunc(x)) == 0.5 && std::fmod(r, 2.0) != 0.0)
        return r - std::copysign(1.0, x);
    return r;
}

struct PhaseInfo
{
    double p;
    int number;
    const char16_t *prefix;
};

// Search order within each offset; a later find on the same day wins.
constexpr PhaseInfo kPhases[] = {
    {0.0, NewMoon, u"Luna nuova: ore "},
    {0.25, FirstQuarter, u"Primo quarto: ore "},
    {0.5, FullMoon, u"Luna piena: ore "},
    {0.75, LastQuarter, u"Ultimo quarto: ore "},
};

constexpr int kDayOffsets[] = {-40, -30, -20, -10, 0, 10, 20, 30, 40};

// Lunation number (whole) picked for the day dayOffset days after date.
double lunationFor(int dayOffset, DateTime date)
{
    const QDate d = date.date().addDays(dayOffset);
    const double y = d.year() + d.dayOfYear() / 365.0;
    return roundHalfEven((y - 1900.0) * 12.3685);
}

double instantOfLunation(double p, double k0)
{
    const double k = k0 + p;
    const double t = k / 1236.85;
    const double t2 = t * t;
    const double t3 = t2 * t;

    double j = 2415020.75933 + 29.53058868 * k + 0.0001178 * t2 - 0.000000155 * t3 +
               0.00033 * sinDeg(166.56 + 132.87 * t - 0.009173 * t2);
    const double m = 359.2242 + 29.10535608 * k - 0.0000333 * t2 - 0.00000347 * t3;
    const double mp = 306.0253 + 385.81691806 * k + 0.0107306 * t2 + 0.00001236 * t3;
    const double f = 21.2964 + 390.67050646 * k - 0.0016528 * t2 - 0.00000239 * t3;
    const double f2 = 2 * f;

    if (p == 0.0 || p == 0.5) {
        j += (0.1734 - 0.000393 * t) * sinDeg(m) + 0.0021 * sinDeg(2 * m) - 0.4068 * sinDeg(mp) +
             0.0161 * sinDeg(2 * mp) - 0.0004 * sinDeg(3 * mp) + 0.0104 * sinDeg(f2) -
             0.0051 * sinDeg(m + mp) - 0.0074 * sinDeg(m - mp) + 0.0004 * sinDeg(f2 + m) -
             0.0004 * sinDeg(f2 - m) - 0.0006 * sinDeg(f2 + mp) + 0.0010 * sinDeg(f2 - mp) +
             0.0005 * sinDeg(m + 2 * mp);
    } else {
        j += (0.1721 - 0.0004 * t) * sinDeg(m) + 0.0021 * sinDeg(2 * m) - 0.6280 * sinDeg(mp) +
             0.0089 * sinDeg(2 * mp) - 0.0004 * sinDeg(3 * mp) + 0.0079 * sinDeg(f2) -
             0.0119 * sinDeg(m + mp) - 0.0047 * sinDeg(m - mp) + 0.0003 * sinDeg(f2 + m) -
             0.0004 * sinDeg(f2 - m) - 0.0006 * sinDeg(f2 + mp) + 0.0021 * sinDeg(f2 - mp) +
             0.0003 * sinDeg(m + 2 * mp) + 0.0004 * sinDeg(m - 2 * mp) -
             0.0003 * sinDeg(2 * m + mp);
        if (p < 0.5)
            j += 0.0028 - 0.0004 * cosDeg(m) + 0.0003 * cosDeg(mp);
        else
            j += -0.0028 + 0.0004 * cosDeg(m) - 0.0003 * cosDeg(mp);
    }
    return j;
}

// The four principal instants of lunation k0, in the order of kPhases. The
// days of a month ask for the same few lunations again and again: the last
// ones asked for are kept.
void lunationInstants(double k0, DateTime (&instants)[4])
{
    struct Kept
    {
        double k0;
        DateTime instants[4];
    };
    constexpr int kKept = 8;
    thread_local Kept kept[kKept];
    thread_local int count = 0;
    thread_local int next = 0;
    for (int i = 0; i < count; ++i) {
        if (kept[i].k0 == k0) {
            std::copy(std::begin(kept[i].instants), std::end(kept[i].instants), instants);
            return;
        }
    }
    for (int i = 0; i < 4; ++i)
        instants[i] = fromJulianDay(instantOfLunation(kPhases[i].p, k0));
    kept[next].k0 = k0;
    std::copy(std::begin(instants), std::end(instants), kept[next].instants);
    next = (next + 1) % kKept;
    count = std::min(count + 1, kKept);
}

} // namespace

double phaseInstant(double p, int dayOffset, DateTime date)
{
    return instantOfLunation(p, lunationFor(dayOffset, date));
}

DateTime fromJulianDay(double julianDay)
{
    return DateTime(julianDay - kJulianDayOfEpoch);
}

bool sameCalendarDay(DateTime a, DateTime b)
{
    return a.date() == b.date();
}

QString longTimeFormatWithoutZone(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    out.reserve(format.size());
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't') {
            // Drop the field together with the blanks that separated it.
            while (!out.isEmpty() && out.back().isSpace())
                out.chop(1);
            while (i + 1 < format.size() && format.at(i + 1) == u't')
                ++i;
            continue;
        }
        out.append(c);
    }
    return out.trimmed();
}

MoonPhase moonPhaseOnDay(DateTime day, const QLocale &locale)
{
    // Neighbouring offsets mostly pick the same lunation; its four instants are
    // computed once and reused, the search order stays the same.
    double cachedLunation = std::nan("");
    DateTime instants[4];

    const PhaseInfo *found = nullptr;
    DateTime foundInstant;
    for (int offset : kDayOffsets) {
        const double k0 = lunationFor(offset, day);
        if (k0 != cachedLunation) {
            lunationInstants(k0, instants);
            cachedLunation = k0;
        }
        for (int i = 0; i < 4; ++i) {
            const PhaseInfo &phase = kPhases[i];
            const DateTime instant = instants[i];
            if (sameCalendarDay(day, instant)) {
                found = &phase;
                foundInstant = instant;
            }
        }
    }

    MoonPhase result;
    if (!found)
        return result;
    result.phase = found->number;
    // time() is the instant to the nearest millisecond; the format then shows
    // whole seconds, dropping the fraction.
    result.hint = QStringView(found->prefix) %
                  locale.toString(foundInstant.time(), longTimeFormatWithoutZone(locale));
    return result;
}

} // namespace kelvarin
