#pragma once

#include "rules/datetime.h"
#include "rules/displayformat.h"
#include "rules/putoff.h"
#include "rules/reminder.h"

#include <QCoreApplication>
#include <QLocale>
#include <QString>
#include <functional>
#include <optional>

namespace kelvarin {

// What a tick writes. The program implements it over the reminder store; tests
// over a fake. Each call returns false and fills error (when given) on failure.
class TickWriter
{
public:
    virtual ~TickWriter() = default;
    // A one-off is closed for good: done, not seen.
    virtual bool markDone(qint64 id, QString *error) = 0;
    // A recurring reminder moves to its next occurrence: not done, not seen.
    virtual bool moveTo(qint64 id, DateTime next, QString *error) = 0;
    // A due reminder is left out of the due list until `until`, not seen.
    virtual bool putOff(qint64 id, DateTime until, QString *error) = 0;
};

struct TickResult
{
    enum class Outcome {
        Closed,  // a one-off was marked done
        Moved,   // a recurring reminder got its next date
        PutOff,  // a due reminder was put off; next holds until when
        Ignored, // a Tipo that names no kind: nothing written
        Failed,  // nothing more happened; error says why
    };

    Outcome outcome = Outcome::Ignored;
    std::optional<DateTime> next; // the new date after Moved, the return after PutOff
    QString message; // "Prossimo avviso: ..." after Moved, "Rimandato a ..." after PutOff;
                     // why after Ignored
    QString error;                // for a message box after Failed

    bool ok() const { return outcome != Outcome::Failed; }
};

// Ticks the reminder the alert window shows: closes a one-off, or moves a
// recurring reminder by whole steps of its kind until it is no longer due. The
// caller re-reads its due list after any outcome but Failed.
class Ticker
{
    Q_DECLARE_TR_FUNCTIONS(Ticker)

public:
    // now and saturdayIsHoliday are asked at the moment of the tick, so a clock
    // moving on or an option changed in the options window counts at once.
    Ticker(TickWriter &writer, std::function<DateTime()> now,
           std::function<bool()> saturdayIsHoliday, QLocale locale = programLocale());

    TickResult tick(const Reminder &row) const;

    // "Rimanda": puts the reminder off as chosen (at: the time picked for
    // AtTime), leaving its date and kind alone. Any caller that shows a due
    // reminder (the alert window, a notification) puts it off through here.
    TickResult putOff(const Reminder &row, PutOffChoice choice, QTime at = {}) const;
    static QString putOffMessage(DateTime until, const QLocale &locale);

    // "Prossimo avviso: " + long date with weekday and month in words + " " +
    // hh:mm:ss on the 24-hour clock + " " + the day's holiday names.
    static QString nextAlertMessage(DateTime next, bool saturdayIsHoliday, const QLocale &locale);

private:
    TickWriter &m_writer;
    std::function<DateTime()> m_now;
    std::function<bool()> m_saturdayIsHoliday;
    QLocale m_locale;
};

} // namespace kelvarin
