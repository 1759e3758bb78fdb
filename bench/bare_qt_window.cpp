// The floor for the window benchmarks: a Qt Widgets program that shows one
// small window and waits, started and measured as Kelvarin is.
#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Qt"));
    window.setWindowTitle(QStringLiteral("bare-qt-window"));
    window.resize(300, 120);
    window.show();
    return app.exec();
}
