/*
 * Keeps a moment as one double, whole days from 30 December 1899 plus a fraction for the time of
 * day, read to the millisecond. Reading goes through split and building with a time goes through
 * compose, which share one sign rule for days before the epoch. Arithmetic takes a value apart,
 * changes its days or its time and composes a new one, leaving month lengths to QDate.
 */
#include "rules/datetime.h"

#include <cmath>

namespace kelvarin {

namespace {
constexpr long long kMsPerDay = 86'400'000;
// QDate's Julian day number of 30 December 1899.
constexpr qint64 kEpochJulianDay = 2'415'019;

// Splits a serial into whole days and milliseconds of the day. Negative serials
// follow the historic convention of the scale: the integer part counts days back
// from the epoch while the fraction is always a positive time of day.
void split(double serial, long long &days, int &msOfDay)
{
    if (serial >= 0) {
        // Rounding the whole serial first lets floating-point noise carry into the day:
        // 1.9999999999 becomes day 2 at midnight.
        const long long total = std::llround(serial * kMsPerDay);
        days = total / kMsPerDay;
        msOfDay = static_cast<int>(total % kMsPerDay);
        return;
    }
    double whole = std::trunc(serial);
    long long ms = std::llround((whole - serial) * kMsPerDay);
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        whole -= 1;
    }
    days = static_cast<long long>(whole);
    msOfDay = static_cast<int>(ms);
}
} // namespace

DateTime DateTime::compose(long long days, int msecOfDay)
{
    // The inverse of split: before the epoch the fraction is subtracted, so day -1 at 06:00 is
    // -1.25, not -0.75.
    const double frac = static_cast<double>(msecOfDay) / kMsPerDay;
    return DateTime(days >= 0 ? static_cast<double>(days) + frac
                              : static_cast<double>(days) - frac);
}

long long DateTime::wholeDays() const
{
    long long d;
    int ms;
    split(m_serial, d, ms);
    return d;
}

DateTime DateTime::encodeDate(int year, int month, int day)
{
    return fromDate(QDate(year, month, day));
}

DateTime DateTime::encode(int year, int month, int day, int hour, int minute, int second, int msec)
{
    return compose(fromDate(QDate(year, month, day)).wholeDays(),
                   ((hour * 60 + minute) * 60 + second) * 1000 + msec);
}

DateTime DateTime::fromDate(QDate date)
{
    return DateTime(static_cast<double>(date.toJulianDay() - kEpochJulianDay));
}

DateTime DateTime::fromQDateTime(const QDateTime &dt)
{
    return compose(fromDate(dt.date()).wholeDays(), dt.time().msecsSinceStartOfDay());
}

QDate DateTime::date() const
{
    return QDate::fromJulianDay(wholeDays() + kEpochJulianDay);
}

QTime DateTime::time() const
{
    return QTime::fromMSecsSinceStartOfDay(msecOfDay());
}

QDateTime DateTime::toQDateTime() const
{
    // UTC has no daylight-saving gap that could shift the hour; fromQDateTime likewise takes date
    // and time as they stand, without converting.
    return QDateTime(date(), time(), Qt::UTC);
}

int DateTime::msecOfDay() const
{
    long long d;
    int ms;
    split(m_serial, d, ms);
    return ms;
}

DateTime DateTime::datePart() const
{
    return compose(wholeDays(), 0);
}
int DateTime::hour() const
{
    return msecOfDay() / 3'600'000;
}
int DateTime::minute() const
{
    // 13:45 is 49,500,000 ms, or 825 minutes, and 825 % 60 leaves 45.
    return msecOfDay() / 60'000 % 60;
}
int DateTime::second() const
{
    return msecOfDay() / 1000 % 60;
}
int DateTime::msec() const
{
    return msecOfDay() % 1000;
}

DateTime DateTime::addDays(int n) const
{
    // Adding n to the serial itself would break across the epoch: -1.25 + 2 is 0.75, which reads
    // as 18:00, while this gives 1.25 and keeps 06:00.
    return compose(wholeDays() + n, msecOfDay());
}

DateTime DateTime::addMonths(int n) const
{
    // QDate::addMonths already cuts the day back to the target month's end.
    return compose(fromDate(date().addMonths(n)).wholeDays(), msecOfDay());
}

DateTime DateTime::addYears(int n) const
{
    // Going by months turns 29 February 2024 plus one year into 28 February 2025.
    return addMonths(12 * n);
}

DateTime DateTime::endOfMonth() const
{
    const QDate d = date();
    return encode(d.year(), d.month(), d.daysInMonth(), 23, 59, 59, 999);
}

DateTime DateTime::replaceTime(int hour, int minute, int second, int msec) const
{
    return compose(wholeDays(), ((hour * 60 + minute) * 60 + second) * 1000 + msec);
}

DateTime DateTime::replaceDate(int year, int month, int day) const
{
    return compose(fromDate(QDate(year, month, day)).wholeDays(), msecOfDay());
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Keeps the table index within 0..11.
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

bool isValidDate(int year, int month, int day)
{
    // The month is tested before the day, whose limit depends on it: 29 February passes in 2000
    // but not in 1900.
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= daysInMonth(year, month);
}

} // namespace kelvarin
