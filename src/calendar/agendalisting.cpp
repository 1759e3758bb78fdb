/*
 * Sorts a day's reminders into stored and projected lists and words the warning for a row that
 * cannot be placed. The day is prepared once, then each row is classified against it; the first
 * row without an answer ends the loop, leaving the lists holding only the rows before it.
 */
#include "calendar/agendalisting.h"

#include "rules/displayformat.h"
#include "rules/occurrence.h"

namespace kelvarin {

AgendaListing listDay(const QList<Reminder> &rows, DateTime day, bool saturdayIsHoliday)
{
    AgendaListing out;
    const OccurrenceRows::Day d = OccurrenceRows::prepareDay(day.datePart(), saturdayIsHoliday);
    for (const Reminder &r : rows) {
        const std::optional<OnDay> on = OccurrenceRows::classify(OccurrenceRows::prepareRow(r), d);
        if (!on) {
            out.unplaceable = r;
            break;
        }
        if (*on == OnDay::Stored)
            out.stored << r;
        else if (*on == OnDay::Projected)
            out.projected << r;
    }
    return out;
}

QString missingInitialDayMessage(const Reminder &r)
{
    QString note = r.note.section(u'\n', 0, 0).trimmed();
    if (note.size() > 40)
        note = note.left(40) + QStringLiteral("...");
    // The three texts go in with one arg() call, so a "%1" typed in a note stays as typed.
    return QStringLiteral("Il promemoria del %1 (\"%2\") è di tipo \"%3\" ma non ha il giorno "
                          "iniziale, quindi non si può sapere in quali giorni ricorre.\n"
                          "Aprirlo in \"Gestione promemoria...\" e salvarlo di nuovo.")
        .arg(formatDateTime(r.data), note, r.tipo);
}

} // namespace kelvarin
