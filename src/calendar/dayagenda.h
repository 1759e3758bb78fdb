#pragma once

#include "calendar/agendalisting.h"
#include "calendar/monthrows.h"
#include "rules/datetime.h"
#include "shell/framelesswindow.h"

#include <memory>

class QLabel;

namespace kelvarin {

class AgendaBox;
class ReminderStore;
class Settings;

// The reminders of one day: above those whose current date is the day, below
// the later repetitions that fall on it. Filled by mostra(), from the tray
// at start, from a calendar marker, or by its own step buttons.
class DayAgenda final : public FramelessWindow
{
    Q_OBJECT

public:
    static constexpr int Width = 456;
    static constexpr int Height = 280;

    // rows: the classification shared with the month calendar; one of its
    // own when none is given.
    DayAgenda(ReminderStore &store, const Settings &settings, QWidget *parent = nullptr,
              std::shared_ptr<MonthRows> rows = {});
    ~DayAgenda() override;

    // Lists the day of x. A start-up call shows the window only as the
    // "All'avvio:" choice says; any other call always shows it.
    void mostra(bool startup, DateTime x);

    DateTime agendaDate() const { return m_agendaDate; }
    // The step buttons: from agendaDate, days or months (a year is 12), the
    // day cut back to the target month's end.
    void stepDays(int days);
    void stepMonths(int months);

    AgendaBox *storedBox() const { return m_storedText; }
    AgendaBox *projectedBox() const { return m_projectedText; }

    // The minute tick: a shown agenda lists its day again when the store
    // changed, without coming forward.
    void refresh();
    // The rows' classification, shared with the month calendar.
    std::shared_ptr<MonthRows> monthRows() const { return m_rows; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildControls();
    // Lists the day of x in the boxes and tells whether it is empty; nullopt
    // when the rows could not be read or a row could not be placed (said in a
    // message when tell is set).
    std::optional<bool> list(DateTime x, bool tell);
    QColor timeColour(const AgendaBox *box) const;
    // The time lines already listed take the look now chosen.
    void recolourTimes();

    ReminderStore &m_store;
    const Settings &m_settings;
    DateTime m_agendaDate;
    QLabel *m_dateLabel = nullptr;
    AgendaBox *m_storedText = nullptr;
    AgendaBox *m_projectedText = nullptr;
    std::shared_ptr<MonthRows> m_rows;
    quint64 m_listedRead = 0; // MonthRows::reads() when the boxes were filled
    // What the boxes were last filled with, while that listing stands.
    struct Listed
    {
        QDate day;
        bool saturdayIsHoliday = false;
        bool empty = false;
    };
    std::optional<Listed> m_listed;
    bool m_timesHighContrast = false;
};

} // namespace kelvarin
