/*
 * Holds the fixed table of recurrence kinds and two ways to use it: the list of texts in table
 * order, and the lookup from a stored text to its entry. Both walk the same array, so an edited
 * row shows in the two of them at once.
 */
#include "rules/recurrencekind.h"

namespace kelvarin {

const std::array<RecurrenceKind, 38> &recurrenceKinds()
{
    // The columns are text, step in days, step in months, end of month, working-day shift and
    // keeps initial day. At most one of the two steps is non-zero in a row. The last column is
    // true just for month steps without end of month: "Mensile" needs a day to return to, "Fine
    // mese" takes it from the month. Static storage matters, as LookupKind() hands out pointers
    // into the table.
    static constexpr std::array<RecurrenceKind, 38> kinds{{
        {u"Singolo", 0, 0, false, WorkingDayShift::None, false},
        {u"Giornaliero", 1, 0, false, WorkingDayShift::None, false},
        {u"Giornaliero (lavorativo)", 1, 0, false, WorkingDayShift::Forward, false},
        {u"Settimanale", 7, 0, false, WorkingDayShift::None, false},
        {u"Bisettimanale", 14, 0, false, WorkingDayShift::None, false},
        {u"Mensile", 0, 1, false, WorkingDayShift::None, true},
        {u"Fine mese", 0, 1, true, WorkingDayShift::None, false},
        {u"Fine mese (lavorativo)", 0, 1, true, WorkingDayShift::Backward, false},
        {u"Bimestrale", 0, 2, false, WorkingDayShift::None, true},
        {u"Bimestrale - fine mese", 0, 2, true, WorkingDayShift::None, false},
        {u"Bimestrale - fine mese (lavorativo)", 0, 2, true, WorkingDayShift::Backward, false},
        {u"Trimestrale", 0, 3, false, WorkingDayShift::None, true},
        {u"Trimestrale - fine mese", 0, 3, true, WorkingDayShift::None, false},
        {u"Trimestrale - fine mese (lavorativo)", 0, 3, true, WorkingDayShift::Backward, false},
        {u"Quadrimestrale", 0, 4, false, WorkingDayShift::None, true},
        {u"Quadrimestrale - fine mese", 0, 4, true, WorkingDayShift::None, false},
        {u"Quadrimestrale - fine mese (lavorativo)", 0, 4, true, WorkingDayShift::Backward, false},
        {u"Semestrale", 0, 6, false, WorkingDayShift::None, true},
        {u"Semestrale - fine mese", 0, 6, true, WorkingDayShift::None, false},
        {u"Semestrale - fine mese (lavorativo)", 0, 6, true, WorkingDayShift::Backward, false},
        {u"Annuale", 0, 12, false, WorkingDayShift::None, true},
        {u"Annuale - fine mese", 0, 12, true, WorkingDayShift::None, false},
        {u"Annuale - fine mese (lavorativo)", 0, 12, true, WorkingDayShift::Backward, false},
        {u"Biennale", 0, 24, false, WorkingDayShift::None, true},
        {u"Biennale - fine mese", 0, 24, true, WorkingDayShift::None, false},
        {u"Biennale - fine mese (lavorativo)", 0, 24, true, WorkingDayShift::Backward, false},
        {u"Triennale", 0, 36, false, WorkingDayShift::None, true},
        {u"Triennale - fine mese", 0, 36, true, WorkingDayShift::None, false},
        {u"Triennale - fine mese (lavorativo)", 0, 36, true, WorkingDayShift::Backward, false},
        {u"Quadriennale", 0, 48, false, WorkingDayShift::None, true},
        {u"Quadriennale - fine mese", 0, 48, true, WorkingDayShift::None, false},
        {u"Quadriennale - fine mese (lavorativo)", 0, 48, true, WorkingDayShift::Backward, false},
        {u"Quinquennale", 0, 60, false, WorkingDayShift::None, true},
        {u"Quinquennale - fine mese", 0, 60, true, WorkingDayShift::None, false},
        {u"Quinquennale - fine mese (lavorativo)", 0, 60, true, WorkingDayShift::Backward, false},
        {u"Decennale", 0, 120, false, WorkingDayShift::None, true},
        {u"Decennale - fine mese", 0, 120, true, WorkingDayShift::None, false},
        {u"Decennale - fine mese (lavorativo)", 0, 120, true, WorkingDayShift::Backward, false},
    }};
    return kinds;
}

QStringList recurrenceKindTexts()
{
    QStringList texts;
    // Only a size hint: a number that no longer fits the table would cost a reallocation, not a
    // wrong list.
    texts.reserve(38);
    for (const RecurrenceKind &k : recurrenceKinds())
        texts << k.text();
    return texts;
}

const RecurrenceKind *LookupKind(QStringView text)
{
    // A scan over the table for each call, so code with many rows does better to look a kind up
    // once and keep the pointer.
    for (const RecurrenceKind &k : recurrenceKinds()) {
        // Compares the characters as they are: "mensile" or "Mensile " with a trailing space finds
        // nothing.
        if (text == QStringView(k.kindText))
            return &k;
    }
    // An empty text ends here too, as no row has one, so the result needs a test before use.
    return nullptr;
}

} // namespace kelvarin
