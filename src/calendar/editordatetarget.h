#pragma once

#include "rules/datetime.h"

#include <QRect>
#include <QString>
#include <optional>

namespace kelvarin {

// What the month calendar (main calendar and date picker) asks of the reminder
// editor. The editor implements it; the calendar never touches its widgets.
class EditorDateTarget
{
public:
    virtual ~EditorDateTarget() = default;

    // The editor window is visible and its table is open: only then does a
    // close of the calendar or the picker write the date back.
    virtual bool editorShown() const = 0;
    // The date field read in the program's date-time form; nothing when it is
    // empty or cannot be read.
    virtual std::optional<DateTime> dateFieldValue() const = 0;
    // The date field's text as typed, for the message when it cannot be read.
    virtual QString dateFieldText() const = 0;
    // Puts the record into editing (unless it is already editing or
    // inserting) and writes the value into the date field in the program's
    // form. False when the database refused it.
    virtual bool writeDateField(DateTime value) = 0;
    // Where the date field is on screen, to place the picker below it.
    virtual QRect dateFieldGlobalRect() const = 0;
    // A double-click on a calendar day: back to the single-record view, open
    // the editor as the tray command does, focus the date field and start a
    // new record.
    virtual void startNewReminder() = 0;
};

} // namespace kelvarin
