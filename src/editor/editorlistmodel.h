#pragma once

#include "store/rowset.h"

#include <QAbstractTableModel>
#include <QList>

namespace kelvarin {

class ReminderStore;

// The editor's grid: the reminders in the editor's order (latest date first),
// read a page at a time as the view scrolls to them, so a large table opens
// with one screenful read. Rows stay as read until the model is made again.
class EditorListModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        DateColumn,
        MemoColumn,
        KindColumn,
        NoticeColumn,
        IdColumn,
        ColumnCount
    };
    // Rows read at a time: a few screens of the grid.
    static constexpr int kPageRows = 64;

    // Reads the first page at once; a failed read leaves the model empty
    // (see failed()).
    explicit EditorListModel(ReminderStore &store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // The reminder shown in that row; 0 when there is none.
    qint64 idAt(int row) const;
    // The last read went wrong; the rows read before it stay.
    bool failed() const { return m_failed; }

private:
    ReminderStore &m_store;
    QList<EditorListRow> m_rows;
    bool m_atEnd = false;
    bool m_failed = false;
};

} // namespace kelvarin
