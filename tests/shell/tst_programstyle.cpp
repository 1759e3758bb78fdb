/*
 * Checks that a menu bar shown in the program's style loads no image plugin, and that the
 * extension icons match the common style's pixel for pixel. The order matters: a plugin once
 * loaded normally stays in the process, so the plugin test comes before those that draw icons.
 */
#include "shell/programstyle.h"

#include <QApplication>
#include <QCommonStyle>
#include <QFile>
#include <QMenuBar>
#include <QStyleOption>
#include <QTest>

using namespace kelvarin;

namespace {
// Linux lists the path of each mapped library here, and Qt keeps its image plugins in a folder
// named imageformats. If the list cannot be opened the answer is false.
bool imagePluginLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}
} // namespace

// The program's style draws what the desktop's style draws, without loading
// Qt's image plugins for the icons a menu bar asks for when it is made.
class TestProgramStyle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // First: no earlier test of this program may have loaded a plugin.
    void aMenuBarLoadsNoImagePlugin()
    {
        // Set before the menu bar exists, since the icons are asked for while it is being made.
        // The application takes ownership of the style.
        QApplication::setStyle(new ProgramStyle);
        QVERIFY(!imagePluginLoaded());
        QMenuBar bar;
        bar.addMenu(QStringLiteral("&File"));
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QVERIFY(!imagePluginLoaded());
    }

    void extensionIconsAreTheCommonStyles_data()
    {
        QTest::addColumn<int>("icon");
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::newRow("horizontal")
            << int(QStyle::SP_ToolBarHorizontalExtensionButton) << Qt::LeftToRight;
        QTest::newRow("horizontal, right to left")
            << int(QStyle::SP_ToolBarHorizontalExtensionButton) << Qt::RightToLeft;
        QTest::newRow("vertical") << int(QStyle::SP_ToolBarVerticalExtensionButton)
                                  << Qt::LeftToRight;
    }

    void extensionIconsAreTheCommonStyles()
    {
        QFETCH(int, icon);
        QFETCH(Qt::LayoutDirection, direction);
        ProgramStyle ours;
        QCommonStyle common;
        QStyleOption option;
        option.direction = direction;
        const auto which = QStyle::StandardPixmap(icon);
        const QIcon mine = ours.standardIcon(which, &option);
        const QIcon theirs = common.standardIcon(which, &option);
        // Two null icons would agree on everything below, so this comes first.
        QVERIFY(!mine.isNull());
        // With equal size lists, the loop below compares images that both icons really have.
        QCOMPARE(mine.availableSizes(), theirs.availableSizes());
        for (const QSize &size : theirs.availableSizes())
            QCOMPARE(mine.pixmap(size).toImage(), theirs.pixmap(size).toImage());
    }
};

QTEST_MAIN(TestProgramStyle)
#include "tst_programstyle.moc"
