#pragma once

#include <QStringList>
#include <QStringView>
#include <array>

namespace kelvarin {

enum class WorkingDayShift
{
    None,
    Forward,
    Backward
};

// One entry of the fixed table of recurrence kinds. A kind is stored only as
// its text in the reminder's Tipo; everything else follows from the text.
struct RecurrenceKind
{
    const char16_t *kindText;
    int stepDays;   // 1, 7 or 14; 0 for month steps and the one-off kind
    int stepMonths; // 1..120; a step of n years is 12 * n months
    bool endOfMonth;
    WorkingDayShift workingDayShift;
    bool keepsInitialDay;

    QString text() const { return QString::fromUtf16(kindText); }
    bool isOneOff() const { return stepDays == 0 && stepMonths == 0; }
};

// The 38 kinds in the order the editor lists them.
const std::array<RecurrenceKind, 38> &recurrenceKinds();
QStringList recurrenceKindTexts();

// Exact text match only: no trimming, no case folding. nullptr for no kind.
const RecurrenceKind *LookupKind(QStringView text);

} // namespace kelvarin
