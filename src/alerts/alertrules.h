#pragma once

#include "store/rowset.h"

#include <QList>
#include <QString>
#include <QTime>
#include <optional>

namespace kelvarin {

// The IDs of the rows the window showed before a tick, sorted, so a look-up
// costs a halving search and the whole takes eight bytes a row.
class ShownIds
{
public:
    ShownIds() = default;
    explicit ShownIds(QList<qint64> ids);
    bool isEmpty() const { return m_ids.isEmpty(); }
    bool contains(qint64 id) const;

private:
    QList<qint64> m_ids;
};

// What the tick learns from the due rows' IDs and seen flags before it marks
// them seen, taken one row at a time as the store reads them: no list is kept.
class DueMarks
{
public:
    // `watched`: the reminder whose Visto is wanted (the editor's).
    DueMarks(const ShownIds &shown, std::optional<qint64> watched)
        : m_shown(shown), m_watched(watched)
    {
    }
    void add(qint64 id, bool visto);
    bool isEmpty() const { return m_count == 0; }
    // Every due row was shown before; false when none is due or the window
    // showed nothing.
    bool noNew() const { return m_count > 0 && !m_shown.isEmpty() && m_allShown; }
    // Visto of the watched reminder; false when it is not due.
    bool watchedSeen() const { return m_watchedSeen; }

private:
    const ShownIds &m_shown;
    std::optional<qint64> m_watched;
    int m_count = 0;
    bool m_allShown = true;
    bool m_watchedSeen = false;
};

// The decisions of the alert cycle and the alert window, kept apart from the
// timers and widgets so they can be checked one by one.
class AlertRules
{
public:
    // True when every row of the due list was shown before the tick; no
    // shown IDs (the window was hidden) give false.
    static bool noNewReminders(const DueList &due, const ShownIds &shown);
    static bool inDueList(const DueList &due, qint64 id) { return due.contains(id); }

    // Something new is announced (sound, push to the front) only when the
    // window was hidden or now lists a row it did not show before.
    static bool announces(bool somethingNew, bool windowVisible, bool noNew);
    static bool playsAlertSound(bool somethingNew, bool soundOn, bool windowVisible, bool noNew)
    {
        return soundOn && announces(somethingNew, windowVisible, noNew);
    }

    // Row number (1-based) the window shows after a tick: the row it showed
    // before, found by ID, when the list holds nothing new to it; else the first.
    static int rowToShow(const DueList &due, bool wasVisible, int shownCount,
                         std::optional<qint64> shownId, bool noNew);

    // "Record n di m"; a negative or missing row number reads 0.
    static QString recordLabel(int recNo, int count);

    // Fixed-time snooze acts in the one minute whose hour and minute are T's.
    static bool snoozeTimeMatches(QTime now, QTime at)
    {
        return now.hour() == at.hour() && now.minute() == at.minute();
    }

    // First period of the minute timer, so that the first tick falls at second 1.
    static int firstTickDelayMs(int secondOfMinute)
    {
        return secondOfMinute == 0 ? 1000 : (61 - secondOfMinute) * 1000;
    }
    // Period after a regular tick that fired msOfMinute into its minute: up to
    // second 1 of the next minute. A tick that fired a little early (before
    // second 1) is not followed by a second one in the same minute.
    static int nextTickDelayMs(int msOfMinute)
    {
        int delay = (61'000 - msOfMinute % 60'000) % 60'000;
        if (delay <= 1'000)
            delay += 60'000;
        return delay;
    }
};

// Which of the alert window's controls can be used.
struct AlertControls
{
    bool navFirst = false; // first and previous
    bool navLast = false;  // next and last
    bool tick = false;     // "Spunta"
    bool editor = false;   // "Gestione promemoria..."
    bool calendar = false;
    bool options = false;
    bool about = false;

    struct Peers
    {
        bool editor = false;
        bool calendar = false;
        bool options = false;
        bool about = false;
    };
    // Navigator buttons are off where they would not move; commands whose
    // window does not exist yet are off.
    static AlertControls compute(int recNo, int count, Peers peers);
};

} // namespace kelvarin
