#pragma once

#include "calendar/monthrows.h"

#include <QAbstractListModel>
#include <QColor>
#include <QFont>
#include <QListView>
#include <vector>

namespace kelvarin {

// The lines of one box of the day agenda: for each entry its time, its note
// (wrapped at a number of columns: the box's face is fixed-width) and a blank
// line. A busy day lists thousands of entries; the view lays out and draws
// only the lines in sight, where a text document laid out every entry first.
class AgendaModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit AgendaModel(QObject *parent = nullptr);

    void setEntries(std::vector<AgendaEntry> entries, int columns);
    void setFont(const QFont &font);
    void setTimeColour(const QColor &colour);
    QColor timeColour() const { return m_timeColour; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool isTimeLine(int row) const;
    // The box's text as a text document of the same lines would give it:
    // lines wrapped by width are joined again.
    QString plainText() const;

private:
    enum class Kind : quint8
    {
        Time,
        Note,
        Blank
    };
    struct Line
    {
        qint32 entry;
        qint32 start; // within the entry's note
        qint32 length;
        Kind kind;
        bool wrapped; // the next line goes on with the same paragraph
    };
    QString lineText(const Line &line) const;

    std::vector<AgendaEntry> m_entries; // notes as shown
    std::vector<Line> m_lines;
    QFont m_font;
    QFont m_timeFont;
    QColor m_timeColour;
};

// One box of the day agenda: the lines of AgendaModel in the box's colours,
// and a word over an empty box.
class AgendaBox final : public QListView
{
    Q_OBJECT

public:
    explicit AgendaBox(QWidget *parent = nullptr);

    AgendaModel *lines() const { return m_model; }
    void setEntries(std::vector<AgendaEntry> entries);
    // How many characters of the box's face a line holds.
    int columns() const;
    QString toPlainText() const { return m_model->plainText(); }
    // Drawn over an empty box only, never part of its text.
    void setPlaceholderText(const QString &text) { m_placeholder = text; }
    QString placeholderText() const { return m_placeholder; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    AgendaModel *m_model;
    QString m_placeholder;
};

} // namespace kelvarin
