#pragma once

#include <QLabel>
#include <QPointer>

class QLineEdit;

namespace kelvarin {

// Says under a number field which numbers it takes ("un numero intero da 0
// a 255", the command line's words) while what was typed is refused or out
// of range. A tooltip would not do: the release of the very key that showed
// it hides it again. The note goes once the field holds a number in range,
// or when the field loses the focus (a record loaded meanwhile, a spin box
// back on its last good value).
class RangeNote final : public QLabel
{
    Q_OBJECT

public:
    // The note is drawn on the field's window, just below the field.
    RangeNote(QLineEdit *field, int minimum, int maximum);

    static QString text(int minimum, int maximum);
    // True for a whole number (plain digits) within the range.
    bool accepts(const QString &text) const;

    // A key the field refused: the note shows whatever the field holds.
    void refused();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow(const QString &text);
    void place();

    QPointer<QLineEdit> m_field;
    int m_minimum;
    int m_maximum;
};

} // namespace kelvarin
