#include "rules/holidays.h"

namespace kelvarin {

namespace {

struct FixedHoliday
{
    int day;
    int month;
    const char16_t *name;
};

// Order matters: it is the order of the names in the joined text.
// clang-format off
constexpr FixedHoliday kFixedHolidays[] = {
    {1, 1, u"Primo dell'anno"},
    {6, 1, u"Epifania"},
    {25, 4, u"Liberazione"},
    {1, 5, u"Festa del Lavoro"},
    {2, 6, u"Festa della Repubblica"},
    {15, 8, u"Assunzione"},
    {4, 10, u"S. Francesco"},
    {1, 11, u"Ognissanti"},
    {8, 12, u"Immacolata Concezione"},
    {25, 12, u"Natale"},
    {26, 12, u"S. Stefano"},
};
// clang-format on

constexpr char16_t kEaster[] = u"Pasqua";
constexpr char16_t kEasterMonday[] = u"Luned\u00EC dell'Angelo";

// Day of Easter counted from 1 March (1 = 1 March, 32 = 1 April, ...). Whole
// number division and remainder truncate towards zero, as the published method
// is written for.
int easterMarchDay(int year, int method)
{
    const int firstDig = year / 100;
    const int remain19 = year % 19;
    const int t = year % 100;
    const int tD = (t + t / 4) % 7;

    if (method == 1 || method == 2) {
        const int tA = ((225 - 11 * remain19) % 30) + 21;
        const int tB = (tA - 19) % 7;
        const int tC = (40 - firstDig) % 7;
        const int tE = ((20 - tB - tC - tD) % 7) + 1;
        int d = tA + tE;
        if (method == 2) {
            d += 10;
            if (year > 1600)
                d += firstDig - 16 - (firstDig - 16) / 4;
        }
        return d;
    }

    int temp = (firstDig - 15) / 2 + 202 - 11 * remain19;
    if (firstDig > 26)
        temp -= 1;
    if (firstDig > 38)
        temp -= 1;
    switch (firstDig) {
    case 21:
    case 24:
    case 25:
    case 33:
    case 36:
    case 37:
        temp -= 1;
        break;
    default:
        break;
    }
    temp %= 30;
    int tA = temp + 21;
    if (temp == 29)
        tA -= 1;
    if (temp == 28 && remain19 > 10)
        tA -= 1;
    const int tB = (tA - 19) % 7;
    int tC = (40 - firstDig) % 4;
    if (tC == 3)
        tC += 1;
    if (tC > 1)
        tC += 1;
    const int tE = ((20 - tB - tC - tD) % 7) + 1;
    return tA + tE;
}

// Julian day number of Easter Sunday. Counting days on from 1 March gives the
// same date as "d March / d-31 April / d-61 May" for every d the method yields
// in its own range, and still a real date outside it, where the month/day split
// would name days such as 0 March.
qint64 easterJulianDay(int year, int method)
{
    return QDate(year, 3, 1).toJulianDay() + easterMarchDay(year, method) - 1;
}

} // namespace

DateTime EasterDay(int year, int method)
{
    return DateTime::fromDate(QDate::fromJulianDay(easterJulianDay(year, method)));
}

bool IsHoliday(DateTime x, bool saturdayIsHoliday, QString *names)
{
    const QDate d = x.date();
    int year = 0, month = 0, day = 0;
    d.getDate(&year, &month, &day);

    bool result = false;
    bool named = false;
    auto addName = [&](const char16_t *name) {
        result = true;
        if (!names)
            return;
        if (named)
            names->append(u" - ");
        names->append(QStringView(name));
        named = true;
    };

    if (names)
        names->truncate(0); // keeps the buffer for callers that reuse one string

    for (const FixedHoliday &h : kFixedHolidays) {
        if (h.day == day && h.month == month) {
            addName(h.name);
            if (!names)
                return true;
        }
    }

    // For years 1 to 9999 Easter falls between 19 March and 25 April, so outside
    // March and April there is nothing to compute.
    if (d.isValid() && (month == 3 || month == 4 || year < 1 || year > 9999)) {
        const qint64 easter = easterJulianDay(year, 3);
        const qint64 jd = d.toJulianDay();
        if (jd == easter)
            addName(kEaster);
        else if (jd == easter + 1)
            addName(kEasterMonday);
    }

    const int dow = d.dayOfWeek();
    if (dow == 7 || (dow == 6 && saturdayIsHoliday))
        result = true;
    return result;
}

DateTime ShiftToWorkingDay(DateTime x, int direction, bool saturdayIsHoliday)
{
    // Only the sign counts; with no direction there is nowhere to go, and
    // stepping by zero would never end.
    if (direction == 0)
        return x;
    const int step = direction > 0 ? 1 : -1;
    while (IsHoliday(x, saturdayIsHoliday))
        x = x.addDays(step);
    return x;
}

} // namespace kelvarin
