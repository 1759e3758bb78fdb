#pragma once

#include "calendar/monthgrid.h"
#include "rules/datetime.h"
#include "shell/framelesswindow.h"

#include <QColor>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QToolButton;

namespace kelvarin {

class Clock;
class DayAgenda;
class EditorDateTarget;
class MonthRows;
class ReminderStore;
class Settings;

// The month calendar: six weeks of days with holidays, moon phases and the
// markers that count the reminders of each day. The same window serves as
// the editor's date picker, smaller, where a click on a day picks it.
class MonthCalendar final : public FramelessWindow
{
    Q_OBJECT

public:
    enum class Role
    {
        Main,      // "Kelvarin - Calendario", opened from the tray
        DatePicker // "seleziona la data", owned by the editor
    };

    static constexpr int Width = 371;
    static constexpr int Height = 306;
    static constexpr double PickerScale = 0.59;

    MonthCalendar(Role role, ReminderStore &store, const Settings &settings, const Clock &clock,
                  QWidget *parent = nullptr);
    ~MonthCalendar() override;

    Role role() const { return m_role; }
    bool isPicker() const { return m_role == Role::DatePicker; }

    // Peers, all optional: without an editor nothing is written back and a
    // double-click does nothing; without an agenda markers open nothing.
    void setEditor(EditorDateTarget *editor) { m_editor = editor; }
    // The agenda and the calendar share one classification of the rows.
    void setDayAgenda(DayAgenda *agenda);
    // The agenda made when a day is first opened: rows is the classification
    // it is made with, which the calendar shares from now.
    void setDayAgenda(std::function<DayAgenda *()> agenda, std::shared_ptr<MonthRows> rows);
    // True while the alert cycle raises the alert window: the picker then
    // keeps the focus instead of closing.
    void setAlertBusy(std::function<bool()> busy) { m_alertBusy = std::move(busy); }

    // A picker for the editor sharing this calendar's store, options, clock
    // and peers; the caller owns it.
    std::unique_ptr<MonthCalendar> makePicker(EditorDateTarget *editor,
                                              QWidget *parent = nullptr) const;

    // The tray command: forget any pick, show, bring to the front, recompute.
    void showPlain();
    // The editor's calendar button: forget any pick, place just below the
    // date field and show on the month of the field's date. A field that holds
    // a text that is no date is said in a message and the picker stays shut.
    void showPicker();

    DateTime shownDate() const { return m_shownDate; }
    void setShownDate(DateTime date) { m_shownDate = date; }
    bool dateChosen() const { return m_dateChosen; }
    DateTime chosenDate() const { return m_chosenDate; }

    // Rebuilds every cell for the month of date.
    void recalc(DateTime date);
    // The minute tick: an open calendar shows what another program wrote
    // meanwhile (and a new day's frame); the rows are read again only when
    // the store changed.
    void refresh();
    // The parts of recalc, apart for measuring: the grid with holidays, moon
    // and counts as the options ask (reading the reminders once), then the
    // widgets updated from it.
    MonthGrid computeGrid(DateTime date, DateTime now);
    void showGrid(const MonthGrid &grid);

    // Navigation: months and years, the day cut back to the month's end.
    void stepMonths(int months);
    // The keyboard's day: moves by days, the month following it.
    void stepDays(int days);
    // The cell of the selected day (shownDate's day), marked on the grid.
    int selectedCell() const { return m_selectedCell; }

    // Cell actions (index 0..41).
    void pickDay(int cell);          // picker: the day into the editor, close
    void newReminderOnDay(int cell); // main: a new reminder on that day
    void openAgenda(int cell);       // either role: the day agenda of that day

    // Writes the date back into the editor when it is shown: the picked day
    // with the field's time of day, or the field unchanged. Run by every close.
    // False, with a message and nothing written, when the field holds a text
    // that is no date (an empty one stands for now): the window then stays.
    bool writeDateBack();

    static QColor colour(DayColour c);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // Says that the editor's date field cannot be read; true when it could not.
    bool refuseUnreadableField();
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Cell
    {
        QLabel *label = nullptr;
        QLabel *icon = nullptr;
        QWidget *upper = nullptr;
        QWidget *lower = nullptr;
        int day = 0;
        DayColour colour = DayColour::Black;
    };

    void buildControls();
    int s(int v) const; // scales a layout coordinate for the picker
    QRect cellRect(int index) const;
    void rettangolo(int left, int top, bool visible);
    void reportOnce(const QString &text);
    void markSelected();
    // The day numbers in their colours, raised in the high-contrast look.
    void applyDayColours();

    Role m_role;
    ReminderStore &m_store;
    const Settings &m_settings;
    const Clock &m_clock;
    EditorDateTarget *m_editor = nullptr;
    std::function<DayAgenda *()> m_agenda;
    std::function<bool()> m_alertBusy;
    std::shared_ptr<MonthRows> m_rows;

    DateTime m_shownDate;
    DateTime m_chosenDate;
    bool m_dateChosen = false;
    QString m_lastReport; // a problem is reported once, not at every activation

    std::array<Cell, MonthGrid::Cells> m_cells;
    std::array<QWidget *, 4> m_redrect{};
    QWidget *m_selectedMark = nullptr;
    int m_selectedCell = -1;
    bool m_coloursHighContrast = false;
    QLabel *m_caption = nullptr;
    QToolButton *m_closeButton = nullptr;
    std::array<QPixmap, 4> m_moonIcons;
};

} // namespace kelvarin
