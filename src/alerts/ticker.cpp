/*
 * Carries out a tick or a put-off on one reminder as a single write through the TickWriter and
 * reports it in a TickResult. A tick looks up the row's kind first: a one-off is marked done, a
 * recurring reminder gets its next date computed and is moved there. An unknown kind or a failed
 * computation returns before anything is written. The text announcing a new date is built only
 * once its write has succeeded. Nothing is remembered between calls.
 */
#include "alerts/ticker.h"

#include "rules/holidays.h"
#include "rules/nextoccurrence.h"
#include "rules/recurrencekind.h"

namespace kelvarin {

namespace {

// The locale's time separator, taken from its short time format ("HH:mm").
QChar timeSeparator(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    // Text between single quotes in a format is literal, so punctuation in there must not be taken
    // for the separator.
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        // Letters are field codes such as HH or mm; the first other visible character is the
        // answer, '.' for "HH.mm".
        if (!quoted && !c.isLetter() && !c.isSpace())
            return c;
    }
    // Reached when the format holds only letters, blanks and quoted text, as "HH mm" does.
    return u':';
}

QString twoDigits(int n)
{
    // The width is a minimum: 7 becomes "07", 12 stays "12".
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

// The writer is held by reference and must outlive the Ticker. Both functions are called without a
// check, so neither may be empty.
Ticker::Ticker(TickWriter &writer, std::function<DateTime()> now,
               std::function<bool()> saturdayIsHoliday, QLocale locale)
    : m_writer(writer),
      m_now(std::move(now)),
      m_saturdayIsHoliday(std::move(saturdayIsHoliday)),
      m_locale(std::move(locale))
{
}

QString Ticker::nextAlertMessage(DateTime next, bool saturdayIsHoliday, const QLocale &locale)
{
    QString names;
    // Called for the names alone; the yes or no it returns is not used.
    IsHoliday(next, saturdayIsHoliday, &names);
    const QChar sep = timeSeparator(locale);
    return tr("Prossimo avviso: ") % locale.toString(next.date(), QLocale::LongFormat) % u' ' %
           twoDigits(next.hour()) % sep % twoDigits(next.minute()) % sep %
           twoDigits(next.second()) % u' ' % names;
}

TickResult Ticker::tick(const Reminder &row) const
{
    TickResult result;
    const RecurrenceKind *kind = LookupKind(row.tipo);
    if (!kind) {
        // Shown quoted, so a trailing blank or another letter case can be seen.
        result.outcome = TickResult::Outcome::Ignored;
        result.message =
            row.tipo.isEmpty()
                ? tr("Promemoria senza tipo: non spuntato. Correggerlo in Gestione promemoria.")
                : tr("Tipo \"%1\" sconosciuto: promemoria non spuntato.").arg(row.tipo);
        return result;
    }

    QString writeError;
    // A one-off ends here, before the clock or the Saturday option is asked.
    if (kind->isOneOff()) {
        if (!m_writer.markDone(row.id, &writeError)) {
            result.outcome = TickResult::Outcome::Failed;
            result.error = tr("Impossibile spuntare il promemoria: %1").arg(writeError);
            return result;
        }
        result.outcome = TickResult::Outcome::Closed;
        return result;
    }

    // Asked once, so that the date computed and the holiday names in the message follow the same
    // answer even if the option changes meanwhile.
    const bool saturday = m_saturdayIsHoliday();
    const NextOccurrenceResult next =
        NextOccurrence(row.data, *kind, row.ggant, row.ggIniziale, m_now, saturday);
    // next.date is read only past this check. The last branch below takes every error not named
    // before it, so a new error value needs its own branch to avoid the year 9999 text.
    if (!next.ok()) {
        result.outcome = TickResult::Outcome::Failed;
        if (next.error == NextOccurrenceError::MissingInitialDay)
            result.error = tr("Il promemoria non ha il giorno iniziale del mese: "
                              "la sua data non è stata cambiata.");
        else if (next.error == NextOccurrenceError::InvalidDate)
            result.error = tr("La data del promemoria non è valida (fuori dagli anni da 100 "
                              "a 9999): la sua data non è stata cambiata. Correggerla in "
                              "Gestione promemoria.");
        else
            result.error = tr("La prossima data del promemoria va oltre l'anno 9999: "
                              "la sua data non è stata cambiata.");
        return result;
    }

    if (!m_writer.moveTo(row.id, *next.date, &writeError)) {
        result.outcome = TickResult::Outcome::Failed;
        result.error = tr("Impossibile spostare il promemoria alla prossima data: %1").arg(writeError);
        return result;
    }
    result.outcome = TickResult::Outcome::Moved;
    result.next = next.date;
    result.message = nextAlertMessage(*next.date, saturday, m_locale);
    return result;
}

QString Ticker::putOffMessage(DateTime until, const QLocale &locale)
{
    const QChar sep = timeSeparator(locale);
    // Both values go into one arg() call, which fills the markers in a single pass, so the date's
    // text is never searched for markers.
    return tr("Rimandato a %1 %2")
        .arg(locale.toString(until.date(), QLocale::LongFormat),
             twoDigits(until.hour()) % sep % twoDigits(until.minute()));
}

TickResult Ticker::putOff(const Reminder &row, PutOffChoice choice, QTime at) const
{
    TickResult result;
    // The kind is not looked up here, so a row whose Tipo is unknown can still be put off. This
    // one value is written, returned and shown.
    const DateTime until = putOffUntil(choice, m_now(), at);
    QString writeError;
    if (!m_writer.putOff(row.id, until, &writeError)) {
        result.outcome = TickResult::Outcome::Failed;
        result.error = tr("Impossibile rimandare il promemoria: %1").arg(writeError);
        return result;
    }
    result.outcome = TickResult::Outcome::PutOff;
    result.next = until;
    result.message = putOffMessage(until, m_locale);
    return result;
}

} // namespace kelvarin
