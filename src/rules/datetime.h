#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <compare>

namespace kelvarin {

// A point in local time as fractional days since 30 December 1899: the integer
// part is the date, the fraction the time of day. This is the scale stored in
// the database's REAL column, so it must round-trip exactly to the millisecond.
class DateTime
{
public:
    constexpr DateTime() = default;
    constexpr explicit DateTime(double serial) : m_serial(serial) {}

    static DateTime encodeDate(int year, int month, int day);
    static DateTime encode(int year, int month, int day, int hour = 0, int minute = 0,
                           int second = 0, int msec = 0);
    static DateTime fromDate(QDate date);
    static DateTime fromQDateTime(const QDateTime &dt); // wall-clock fields, zone ignored

    constexpr double serial() const { return m_serial; }

    QDate date() const;
    QTime time() const;
    // The same wall-clock fields, marked UTC so that a local daylight-saving gap
    // cannot make it invalid. For display use date() and time().
    QDateTime toQDateTime() const;

    DateTime datePart() const;
    int year() const { return date().year(); }
    int month() const { return date().month(); }
    int day() const { return date().day(); }
    int hour() const;
    int minute() const;
    int second() const;
    int msec() const;
    int msecOfDay() const;
    int dayOfWeek() const { return date().dayOfWeek(); } // ISO: Monday 1 .. Sunday 7
    int dayOfYear() const { return date().dayOfYear(); }

    DateTime addDays(int n) const;
    DateTime addMonths(int n) const; // day cut back to the target month's last day
    DateTime addYears(int n) const;  // 12 * n months
    DateTime endOfMonth() const;     // last day of the month at 23:59:59.999
    DateTime replaceTime(int hour, int minute, int second, int msec) const;
    DateTime replaceDate(int year, int month, int day) const;

    friend constexpr bool operator==(DateTime a, DateTime b) { return a.m_serial == b.m_serial; }
    friend constexpr auto operator<=>(DateTime a, DateTime b) { return a.m_serial <=> b.m_serial; }

private:
    static DateTime compose(long long days, int msecOfDay);
    long long wholeDays() const;

    double m_serial = 0.0;
};

bool isLeapYear(int year);
int daysInMonth(int year, int month);
bool isValidDate(int year, int month, int day);

} // namespace kelvarin
