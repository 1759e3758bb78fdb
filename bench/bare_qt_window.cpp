// The floor for the window benchmarks: a Qt Widgets program that shows one
// small window and waits, started and measured as Kelvarin is. The key N
// opens a second window (made at the first press, shown again after), the
// floor for a window opened from the program's own: Escape closes it.
#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

namespace {
class SecondWindow : public QWidget
{
public:
    SecondWindow()
    {
        setWindowTitle(QStringLiteral("bare-qt-second"));
        auto *grid = new QGridLayout(this);
        for (int row = 0; row < 6; ++row) {
            grid->addWidget(new QLabel(QStringLiteral("Etichetta %1").arg(row)), row, 0);
            grid->addWidget(new QLineEdit(QStringLiteral("testo %1").arg(row)), row, 1);
            grid->addWidget(new QPushButton(QStringLiteral("Pulsante %1").arg(row)), row, 2);
        }
        resize(456, 280);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape)
            close();
        else
            QWidget::keyPressEvent(event);
    }
};

class FirstWindow : public QLabel
{
public:
    FirstWindow() : QLabel(QStringLiteral("Qt")) {}

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() != Qt::Key_N) {
            QLabel::keyPressEvent(event);
            return;
        }
        if (!m_second)
            m_second = std::make_unique<SecondWindow>();
        m_second->show();
        m_second->raise();
        m_second->activateWindow();
    }

private:
    std::unique_ptr<SecondWindow> m_second;
};
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    FirstWindow window;
    window.setWindowTitle(QStringLiteral("bare-qt-window"));
    window.resize(300, 120);
    window.show();
    return app.exec();
}
