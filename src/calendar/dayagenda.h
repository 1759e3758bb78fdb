#pragma once

#include "calendar/agendalisting.h"
#include "rules/datetime.h"
#include "shell/framelesswindow.h"

class QLabel;
class QTextEdit;

namespace kelvarin {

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

    DayAgenda(ReminderStore &store, const Settings &settings, QWidget *parent = nullptr);
    ~DayAgenda() override;

    // Lists the day of x. A start-up call shows the window only as the
    // "All'avvio:" choice says; any other call always shows it.
    void mostra(bool startup, DateTime x);

    DateTime agendaDate() const { return m_agendaDate; }
    // The step buttons: from agendaDate, days or months (a year is 12), the
    // day cut back to the target month's end.
    void stepDays(int days);
    void stepMonths(int months);

    QTextEdit *storedBox() const { return m_storedText; }
    QTextEdit *projectedBox() const { return m_projectedText; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildControls();
    void fillBox(QTextEdit *box, const QList<Reminder> &entries) const;
    QColor timeColour(const QTextEdit *box) const;
    // The time lines already listed take the look now chosen.
    void recolourTimes();

    ReminderStore &m_store;
    const Settings &m_settings;
    DateTime m_agendaDate;
    QLabel *m_dateLabel = nullptr;
    QTextEdit *m_storedText = nullptr;
    QTextEdit *m_projectedText = nullptr;
    bool m_timesHighContrast = false;
};

} // namespace kelvarin
