/*
 * Serves reminders to a table view from rows held in memory, growing that list by pages.
 * canFetchMore() gates fetchMore(), which asks the store for the rows following the last one held
 * and announces them to the view; data() and idAt() read only from m_rows. A short page or a
 * failed read ends the fetching for good.
 */
#include "editor/editorlistmodel.h"

#include "store/reminderstore.h"

#include <QStringBuilder>

namespace kelvarin {

EditorListModel::EditorListModel(ReminderStore &store, QObject *parent)
    : QAbstractTableModel(parent), m_store(store)
{
    fetchMore({});
}

int EditorListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int EditorListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant EditorListModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_rows.size())
        return {};
    const EditorListRow &r = m_rows.at(index.row());
    switch (index.column()) {
    case DateColumn:
        // The QString() turns the string builder's expression into a real string before it becomes
        // a QVariant.
        return QString(r.data.date().toString(QStringLiteral("dd/MM/yy")) % u' ' %
                       r.data.time().toString(QStringLiteral("HH:mm")));
    case MemoColumn:
        return r.memos;
    case KindColumn:
        return r.tipo;
    case NoticeColumn:
        return QString::number(r.ggant);
    case IdColumn:
        return QString::number(r.id);
    default:
        return {};
    }
}

QVariant EditorListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case DateColumn:
        return tr("Data");
    case MemoColumn:
        return tr("Memo");
    case KindColumn:
        return tr("Tipo");
    case NoticeColumn:
        return tr("GG di Preavviso");
    case IdColumn:
        return QStringLiteral("id");
    default:
        return {};
    }
}

Qt::ItemFlags EditorListModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

bool EditorListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_atEnd && !m_failed;
}

void EditorListModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    // The place to go on from is the last row's date and id, not a row count; the id tells rows
    // with the same date apart.
    std::optional<EditorPlace> after;
    if (!m_rows.isEmpty())
        after = EditorPlace{m_rows.constLast().data, m_rows.constLast().id};
    const std::optional<QList<EditorListRow>> page =
        m_store.editorListAfter(after, kPageRows);
    if (!page) {
        m_failed = true;
        return;
    }
    // With 128 reminders the first two pages are full, and only a third, empty read shows the end.
    if (page->size() < kPageRows)
        m_atEnd = true;
    if (page->isEmpty())
        return;
    // Both ends are inclusive: 64 rows held and 10 read announce 64 to 73. An empty page must not
    // get here, as its last row would precede its first.
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + page->size() - 1));
    m_rows.append(*page);
    endInsertRows();
}

qint64 EditorListModel::idAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).id : 0;
}

} // namespace kelvarin
