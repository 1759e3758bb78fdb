#pragma once

#include "rules/datetime.h"
#include "rules/reminder.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace kelvarin {

// A static snapshot of a statement's result with a current row, as the program's
// data sets behave: rows are read when the set is opened and changes made by
// other statements show only after requery(). A snapshot holds no database
// resource, so it stays valid while the connection is closed (compaction).
template <typename Row>
class Snapshot
{
public:
    // Re-runs the statement that produced the snapshot; nullopt on failure.
    using Fetch = std::function<std::optional<QList<Row>>(DateTime now)>;

    Snapshot() = default;
    explicit Snapshot(QList<Row> rows, Fetch fetch = {})
        : m_rows(std::move(rows)), m_fetch(std::move(fetch)), m_pos(m_rows.isEmpty() ? -1 : 0)
    {
    }

    int count() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    // Current row number counted from 1; 0 when there is no current row.
    int recNo() const { return m_pos + 1; }
    bool hasCurrent() const { return m_pos >= 0; }
    // The current row; only valid when hasCurrent().
    const Row &current() const { return m_rows.at(m_pos); }
    const Row &at(int index) const { return m_rows.at(index); }
    const QList<Row> &rows() const { return m_rows; }

    bool first() { return moveTo(1); }
    bool last() { return moveTo(count()); }
    bool next() { return m_pos >= 0 && moveTo(recNo() + 1); }
    bool prior() { return m_pos >= 0 && moveTo(recNo() - 1); }
    bool isFirst() const { return m_pos == 0; }
    bool isLast() const { return m_pos >= 0 && m_pos == count() - 1; }
    // Moves to row number n (1-based); false, position unchanged, when out of range.
    bool moveTo(int n)
    {
        if (n < 1 || n > count())
            return false;
        m_pos = n - 1;
        return true;
    }

    // Makes the first row whose `id` equals `id` current; false, position
    // unchanged, when there is none.
    bool locate(qint64 id)
    {
        for (int i = 0; i < count(); ++i) {
            if (m_rows.at(i).id == id) {
                m_pos = i;
                return true;
            }
        }
        return false;
    }
    bool contains(qint64 id) const
    {
        for (const Row &r : m_rows)
            if (r.id == id)
                return true;
        return false;
    }
    const Row *find(qint64 id) const
    {
        for (const Row &r : m_rows)
            if (r.id == id)
                return &r;
        return nullptr;
    }

    // Reads the rows again (with `now` for statements that use it) and moves to
    // the first row. False when the snapshot has no statement or the statement
    // failed; the rows are then left as they were.
    bool requery(DateTime now = DateTime())
    {
        if (!m_fetch)
            return false;
        std::optional<QList<Row>> rows = m_fetch(now);
        if (!rows)
            return false;
        m_rows = std::move(*rows);
        m_pos = m_rows.isEmpty() ? -1 : 0;
        return true;
    }

private:
    QList<Row> m_rows;
    Fetch m_fetch;
    int m_pos = -1;
};

using RowSet = Snapshot<Reminder>;

// One row of the due list without its texts: with every reminder due the list
// stays a few megabytes. The note and kind are read by ID when a row is shown
// or acted on (ReminderStore::reminder()).
struct DueRow
{
    qint64 id = 0;
    DateTime data;
    int ggant = 0;
    bool visto = false;
    bool fatto = false;
};

using DueList = Snapshot<DueRow>;

// One row of the editor's list (statement 11).
struct EditorListRow
{
    qint64 id = 0;
    DateTime data;
    QString memos; // the note: " " when null, first 255 characters + "..." from 255 on
    QString tipo;
    int ggant = 0;
};

using EditorListSet = Snapshot<EditorListRow>;

// A place in the editor's order (Data descending, then ID): a row's Data as
// stored and its ID. The rows after it come next in the editor.
struct EditorPlace
{
    DateTime data;
    qint64 id = 0;
};

} // namespace kelvarin

// Lists of every due row grow by moving memory.
Q_DECLARE_TYPEINFO(kelvarin::DueRow, Q_RELOCATABLE_TYPE);
