/*
 * Turns agenda entries into a flat list of one-row lines and draws them in a list view. The box
 * measures how many characters fit and hands the entries with that number to its model, which cuts
 * each note into lines that refer to the entry by index and offset. The view then asks the model
 * for text, font and colour by row, and the delegate paints them. Since notes are cut by character
 * count, the font must be set before the entries are.
 */
#include "calendar/agendaview.h"

#include "rules/displayformat.h"

#include <QEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace kelvarin {

namespace {

// The left margin of a line, as a text document's.
constexpr int kMargin = 4;

// Draws a line as it is, in its font and colour, one row of the face's
// height: no selection, no focus frame, no eliding.
class LineDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // The view uses one painter for the rows it draws, so font and pen are put back after
        // each.
        painter->save();
        painter->setFont(index.data(Qt::FontRole).value<QFont>());
        painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
        painter->drawText(option.rect.adjusted(kMargin, 0, 0, 0),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

    // The width of 1 is nominal, as the text is drawn across the rectangle the view gives; only
    // the height counts.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        return QSize(1, QFontMetrics(index.data(Qt::FontRole).value<QFont>()).lineSpacing());
    }
};

} // namespace

AgendaModel::AgendaModel(QObject *parent) : QAbstractListModel(parent), m_timeColour(Qt::yellow)
{
    setFont(QFont());
}

void AgendaModel::setFont(const QFont &font)
{
    m_font = font;
    m_timeFont = font;
    m_timeFont.setBold(true);
    m_timeFont.setUnderline(true);
}

void AgendaModel::setTimeColour(const QColor &colour)
{
    m_timeColour = colour;
    // With no lines there is no first or last index to report. Only the colour role is named,
    // since text and font stay as they are.
    if (!m_lines.empty())
        Q_EMIT dataChanged(index(0), index(int(m_lines.size()) - 1), {Qt::ForegroundRole});
}

void AgendaModel::setEntries(std::vector<AgendaEntry> entries, int columns)
{
    beginResetModel();
    m_entries = std::move(entries);
    m_lines.clear();
    const qint32 width = qMax(1, columns);
    for (size_t e = 0; e < m_entries.size(); ++e) {
        QString &note = m_entries[e].note;
        note.remove(u'\r');
        // The note is brought to its displayed form before any line is cut, because the offsets
        // kept in the lines point into this text.
        note = noteForDisplay(note);
        const auto entry = qint32(e);
        m_lines.push_back(Line{entry, 0, 0, Kind::Time, false});
        // Each paragraph of the note, cut at the last blank that fits (after
        // it, as a text document wraps), else at the width.
        qint32 start = 0;
        // One round for each paragraph. An empty note still gives one empty line, and a note
        // ending in a line break gives an empty last one.
        for (;;) {
            qint32 end = qint32(note.indexOf(u'\n', start));
            if (end < 0)
                end = qint32(note.size());
            qint32 pos = start;
            // At width 10, "buy milk and bread" has 'n' at position 10; the search goes back to
            // the blank at 8 and cuts at 9, giving "buy milk " and "and bread". A blank exactly at
            // the width stays with its piece, which is then one character longer than the width.
            // Each cut moves at least one character on, so the loop ends.
            while (end - pos > width) {
                // Only back to the line's start: a long line without blanks
                // must not be searched again for every piece.
                qint32 cut = pos + width;
                while (cut > pos && note.at(cut) != u' ')
                    --cut;
                cut = note.at(cut) == u' ' ? cut + 1 : pos + width;
                m_lines.push_back(Line{entry, pos, cut - pos, Kind::Note, true});
                pos = cut;
            }
            m_lines.push_back(Line{entry, pos, end - pos, Kind::Note, false});
            if (end >= note.size())
                break;
            start = end + 1;
        }
        m_lines.push_back(Line{entry, 0, 0, Kind::Blank, false});
    }
    endResetModel();
}

int AgendaModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

bool AgendaModel::isTimeLine(int row) const
{
    return row >= 0 && size_t(row) < m_lines.size() && m_lines[size_t(row)].kind == Kind::Time;
}

QString AgendaModel::lineText(const Line &line) const
{
    const AgendaEntry &e = m_entries[size_t(line.entry)];
    switch (line.kind) {
    case Kind::Time:
        return formatLongTime(e.data.time());
    case Kind::Note:
        return e.note.mid(line.start, line.length);
    case Kind::Blank:
        break;
    }
    return {};
}

QVariant AgendaModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_lines.size())
        return {};
    const Line &line = m_lines[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return lineText(line);
    case Qt::FontRole:
        return line.kind == Kind::Time ? m_timeFont : m_font;
    case Qt::ForegroundRole:
        return line.kind == Kind::Time ? m_timeColour : QColor(Qt::black);
    default:
        return {};
    }
}

// A wrapped line keeps its trailing blank, so joining the pieces without a line break gives back
// the paragraph as it was.
QString AgendaModel::plainText() const
{
    QString out;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        out += lineText(m_lines[i]);
        if (i + 1 < m_lines.size() && !m_lines[i].wrapped)
            out += u'\n';
    }
    return out;
}

AgendaBox::AgendaBox(QWidget *parent) : QListView(parent), m_model(new AgendaModel(this))
{
    setModel(m_model);
    setItemDelegate(new LineDelegate(this));
    // Lets the view measure one row and use its height for the rest, so thousands of lines need
    // not be measured one by one.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is shown even for a short list, so the width that columns() subtracts for it is
    // taken up whatever the content.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_model->setFont(font());
}

// The room for text is the box's width less frame, scroll bar and both margins: 400 pixels left
// and an 'M' of 7 give 57 columns. Both qMax calls keep the result and the divisor at 1 or more.
int AgendaBox::columns() const
{
    const int width =
        this->width() - 2 * frameWidth() - verticalScrollBar()->sizeHint().width() - 2 * kMargin;
    return qMax(1, width / qMax(1, QFontMetrics(font()).horizontalAdvance(u'M')));
}

void AgendaBox::setEntries(std::vector<AgendaEntry> entries)
{
    m_model->setEntries(std::move(entries), columns());
    scrollToTop();
}

void AgendaBox::changeEvent(QEvent *event)
{
    QListView::changeEvent(event);
    // The delegate draws with the model's fonts, not the widget's, so a new font has to be passed
    // on.
    if (event->type() == QEvent::FontChange)
        m_model->setFont(font());
}

void AgendaBox::paintEvent(QPaintEvent *event)
{
    // The base class paints first, so the placeholder lies on top of the finished background.
    QListView::paintEvent(event);
    if (m_model->rowCount() > 0 || m_placeholder.isEmpty())
        return;
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::PlaceholderText));
    p.drawText(viewport()->rect().adjusted(kMargin, kMargin, -kMargin, -kMargin),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_placeholder);
}

} // namespace kelvarin
