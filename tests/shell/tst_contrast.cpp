/*
 * Tests the contrast functions from tables: a "_data" function fills the rows, and the test of the
 * same name runs once for each. The first pair pins the ratio itself to known numbers; the second
 * uses that ratio to judge the colours raised() gives back, so when both fail, begin with the
 * ratios. No window is opened, since QColor is a plain value, and the core application is enough.
 */
#include "shell/contrast.h"

#include <QTest>

using namespace kelvarin;

// Contrast ratios as WCAG 2 computes them, and text colours raised to a
// readable ratio without changing what colour they are.
class TestContrast : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ratios_data()
    {
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<double>("ratio");
        const QColor cream(255, 255, 220); // the tooltip background
        const QColor orange(255, 136, 0);
        const QColor lime(0, 255, 0);
        // The top of the scale: (1 + 0.05) / (0 + 0.05) = 21, with white's luminance 1 and black's
        // 0.
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("equal colours") << orange << orange << 1.0;
        QTest::newRow("orange on cream") << orange << cream << 2.35;
        QTest::newRow("yellow times on lime") << QColor(255, 255, 0) << lime << 1.28;
        QTest::newRow("lime Saturday holiday on cream") << lime << cream << 1.35;
        QTest::newRow("green Saturday on cream") << QColor(0, 128, 0) << cream << 5.04;
        QTest::newRow("red Sunday on cream") << QColor(255, 0, 0) << cream << 3.92;
        QTest::newRow("black notes on red") << QColor(Qt::black) << QColor(255, 0, 0) << 5.25;
    }

    void ratios()
    {
        QFETCH(QColor, text);
        QFETCH(QColor, background);
        QFETCH(double, ratio);
        // The table's numbers are rounded to two decimals, hence the tolerance: black on red is
        // 0.2626 / 0.05 = 5.252, listed as 5.25.
        QVERIFY2(std::abs(contrast::ratio(text, background) - ratio) < 0.01,
                 qPrintable(QString::number(contrast::ratio(text, background))));
        // The ratio does not depend on which is the text.
        QCOMPARE(contrast::ratio(background, text), contrast::ratio(text, background));
    }

    void raised_data()
    {
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<bool>("unchanged");
        QTest::addColumn<bool>("darker");
        const QColor cream(255, 255, 220);
        QTest::newRow("orange on cream") << QColor(255, 136, 0) << cream << false << true;
        QTest::newRow("yellow times on lime")
            << QColor(255, 255, 0) << QColor(0, 255, 0) << false << true;
        // Yellow starts out lighter than the red, at a ratio of about 3.72. Any colour between the
        // two scores less, so the result has to pass the background and end up darker than it.
        QTest::newRow("yellow times on red")
            << QColor(255, 255, 0) << QColor(255, 0, 0) << false << true;
        QTest::newRow("lime Saturday holiday on cream")
            << QColor(0, 255, 0) << cream << false << true;
        QTest::newRow("fuchsia Easter on cream") << QColor(255, 0, 255) << cream << false << true;
        QTest::newRow("red Sunday on cream") << QColor(255, 0, 0) << cream << false << true;
        QTest::newRow("orange on the menu's pale yellow")
            << QColor(255, 136, 0) << QColor(255, 255, 168) << false << true;
        // Darkening cannot help here: even black gives only about 0.071 / 0.05 = 1.4 on this grey.
        QTest::newRow("navy on a dark background goes lighter")
            << QColor(0, 0, 128) << QColor(40, 40, 40) << false << false;
        // At 5.04 this green must stay, while the red at 3.92 above must change: the two rows hold
        // the minimum between them. For unchanged rows the "darker" column is not checked.
        QTest::newRow("green already readable") << QColor(0, 128, 0) << cream << true << true;
        QTest::newRow("black on lime already readable")
            << QColor(Qt::black) << QColor(0, 255, 0) << true << true;
    }

    void raised()
    {
        QFETCH(QColor, text);
        QFETCH(QColor, background);
        QFETCH(bool, unchanged);
        QFETCH(bool, darker);
        const QColor r = contrast::raised(text, background);
        if (unchanged) {
            QCOMPARE(r, text);
            QCOMPARE(contrast::textColour(text, background, true), text);
            return;
        }
        const double got = contrast::ratio(r, background);
        QVERIFY2(got >= contrast::Minimum, qPrintable(r.name() + u' ' + QString::number(got)));
        // The nearest such colour, not black or white whatever the text was.
        QVERIFY2(got < contrast::Minimum + 0.3, qPrintable(QString::number(got)));
        QCOMPARE(contrast::relativeLuminance(r) < contrast::relativeLuminance(text), darker);
        // The same colour, only darker or lighter.
        QVERIFY2(std::abs(r.toHsl().hslHueF() - text.toHsl().hslHueF()) < 0.01,
                 qPrintable(r.name()));
        // One-sided: saturation may rise, but a clear drop would mean a colour faded towards grey.
        QVERIFY(r.toHsl().hslSaturationF() > text.toHsl().hslSaturationF() - 0.05);
        // The default look keeps the designed colour.
        QCOMPARE(contrast::textColour(text, background, false), text);
        // With the flag set, textColour() must give exactly what raised() gives, not merely
        // something as readable.
        QCOMPARE(contrast::textColour(text, background, true), r);
    }
};

QTEST_GUILESS_MAIN(TestContrast)
#include "tst_contrast.moc"
