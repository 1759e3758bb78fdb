// Runs on a real X server (xvfb-run): which window lies above which is the
// server's stacking order, which the offscreen platform does not keep.
#include "alertfixture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>
#include <xcb/xcb.h>

using namespace kelvarin;
using namespace kelvarin::test;
using namespace Qt::StringLiterals;

namespace {
// Position of a top-level window in the root's stacking order, bottom first;
// -1 when it is not a child of the root.
int stackIndex(QWidget *w)
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree)
        return -1;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const int n = xcb_query_tree_children_length(tree);
    int at = -1;
    for (int i = 0; i < n; ++i)
        if (children[i] == xcb_window_t(w->winId()))
            at = i;
    free(tree);
    return at;
}
} // namespace

class TestErrorBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), u"xcb"_s); }

    // An error box that is open when a tick brings the alert window up (the
    // options that cannot be saved in a read-only data folder) stays above it,
    // or the program waits for an answer to a box nobody sees.
    void errorBoxStaysAboveTheAlertWindow()
    {
        AlertFixture f(DateTime::encode(2026, 12, 15, 14, 0, 1));
        f.add(DateTime::encode(2026, 12, 15, 13, 59));
        MessageBox::reset();
        MessageBox::setSuppressed(false);
        int boxAt = -1, alertAt = -1;
        QTimer::singleShot(300, [&] {
            QWidget *box = QApplication::activeModalWidget();
            QVERIFY(box);
            f.cycle().tick(); // the tick raises the alert window
            QVERIFY(f.window->isVisible());
            QApplication::sync();
            QTest::qWait(200);
            boxAt = stackIndex(box);
            alertAt = stackIndex(f.window.get());
            box->close();
        });
        MessageBox::warning(nullptr, u"Kelvarin"_s, u"Non è stato possibile salvare le opzioni"_s);
        MessageBox::setSuppressed(true);
        QVERIFY(alertAt >= 0);
        QVERIFY2(boxAt > alertAt, qPrintable(u"box %1, alert %2"_s.arg(boxAt).arg(alertAt)));
    }
};

QTEST_MAIN(TestErrorBox)
#include "x11_errorbox.moc"
