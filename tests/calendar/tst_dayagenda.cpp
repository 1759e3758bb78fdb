/*
 * Exercises the agenda window for one day: which reminders its two boxes list and in what order,
 * when the window appears, how buttons and keys move it to another day, when it is filled again
 * and how it wraps and draws text. Tests build their world with make(), a fixture standing at a
 * given moment plus an agenda over that fixture's store and settings, add rows, call mostra() and
 * read the result back as text or from the boxes' models. The agenda works on objects the fixture
 * owns, so it has to be destroyed first. The first test looks at what the whole process has loaded
 * and therefore depends on running before the rest.
 */
#include "calendarfixture.h"

#include "calendar/agendaview.h"
#include "shell/contrast.h"

#include <QFile>
#include <QImage>
#include <QKeySequence>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QToolButton>

using namespace kelvarin;
using namespace kelvarin::test;

class TestDayAgenda : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // the fixture of the one before.
    void init();
    // Has to stay the first test slot: Qt Test runs slots in the order they are declared here.
    void stepButtonsDrawTheirOwnPictures();
    void startUpChoices_data();
    void startUpChoices();
    void latestTimeOfDayFirst();
    void entryWithoutANote();
    void weeklyReminderInTheLowerBox();
    void steps_data();
    void steps();
    void refilledInPlace();
    void openedAgainOverTheSameRows_data();
    void openedAgainOverTheSameRows();
    void missingInitialDayStopsTheListing();
    void keyboard_data();
    void keyboard();
    void timesFollowTheLook();
    void emptyBoxSaysSo_data();
    void emptyBoxSaysSo();
    void longLinesWrapInsideTheBox_data();
    void longLinesWrapInsideTheBox();
    void longNoteDoesNotFreezeTheAgenda_data();
    void longNoteDoesNotFreezeTheAgenda();

private:
    // Declared before the agenda because members are destroyed in reverse order: the store and
    // settings must outlive the window that uses them.
    std::unique_ptr<CalendarFixture> m_f;
    std::unique_ptr<DayAgenda> m_agenda;

    void make(DateTime now)
    {
        // The old agenda goes before the old fixture does; replacing m_f first would destroy the
        // store and settings under a living window.
        m_agenda.reset();
        m_f = std::make_unique<CalendarFixture>(now);
        m_agenda = std::make_unique<DayAgenda>(*m_f->store, *m_f->settings);
    }
    // The shown date as day/month/year text. The label is found by its object name, so renaming it
    // in the window breaks these tests.
    QString label3() const { return m_agenda->findChild<QLabel *>(u"Label3"_s)->text(); }
    // The upper box lists reminders stored on the shown day itself; the lower one lists those
    // whose repetition reaches the day from an earlier date.
    QString upper() const { return m_agenda->storedBox()->toPlainText(); }
    QString lower() const { return m_agenda->projectedBox()->toPlainText(); }
    // Pixels of a box far darker than its background: drawn text.
    static int darkPixels(AgendaBox *box)
    {
        // Only the viewport is grabbed, so the frame around the box does not count as text.
        const QImage image = box->viewport()->grab().toImage();
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 80)
                    ++dark;
        return dark;
    }
};

void TestDayAgenda::init()
{
    // Same order as in make(): the window first, then what it works on.
    m_agenda.reset();
    m_f.reset();
}

// First, before anything else in this process could load one: the step
// buttons' pictures are drawn, so the agenda reads no image file, loads no
// image plugin and searches no icon theme.
void TestDayAgenda::stepButtonsDrawTheirOwnPictures()
{
    // On Linux a loaded shared library shows up by path in this file, so a plugin from an
    // imageformats directory is found by its directory name. If the file cannot be opened the
    // answer is false.
    const auto pluginLoaded = [] {
        QFile maps(u"/proc/self/maps"_s);
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
    };
    // Asked before the agenda exists, so that a plugin found afterwards can only come from
    // building it.
    QVERIFY(!pluginLoaded());
    make(at(2011, 9, 14, 8, 12));
    QVERIFY(!pluginLoaded());

    // A device pixel ratio of 1.0 gives an image of exactly the size asked for. A missing button
    // gives a null image, whose size is not 12 by 12, so the checks below fail instead of
    // crashing.
    const auto picture = [this](const char *name) {
        const auto *b = m_agenda->findChild<QToolButton *>(QString::fromLatin1(name));
        return b ? b->icon().pixmap(QSize(12, 12), 1.0).toImage() : QImage();
    };
    // Counts pixels more than half opaque; their colour plays no part.
    const auto inked = [](const QImage &image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += qAlpha(image.pixel(x, y)) > 128;
        return n;
    };
    // Antialiased edges may round differently once mirrored.
    const auto sameCoverage = [](const QImage &a, const QImage &b) {
        // Needed before the loops, which read b at a's coordinates. It also turns a missing
        // forward button, a null image, into a failure.
        if (a.size() != b.size())
            return false;
        // Compares opacity only, pixel by pixel, with 48 of 255 allowed: 200 against 160 passes,
        // 200 against 150 does not.
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))) > 48)
                    return false;
        return true;
    };
    // Back and forward in pairs: a year, a month, a day.
    const std::array<std::pair<const char *, const char *>, 3> pairs{
        {{"SpeedButton6", "SpeedButton4"}, {"SpeedButton5", "SpeedButton3"},
         {"SpeedButton2", "SpeedButton1"}}};
    // Back pictures seen so far, so that the year, month and day buttons are shown to differ from
    // one another.
    QList<QImage> backs;
    for (const auto &[back, forward] : pairs) {
        const QImage b = picture(back);
        QCOMPARE(b.size(), QSize(12, 12));
        // Without this, two blank pictures would pass as mirror images of each other.
        QVERIFY2(inked(b) > 10, back);
        QVERIFY2(sameCoverage(b.mirrored(true, false), picture(forward)), forward);
        QVERIFY(!backs.contains(b));
        backs.append(b);
    }
}

// The setting counts only when mostra() is told that this is the start-up. The last row has the
// choice "never" and still expects a window, because there the agenda is asked for by other means.
void TestDayAgenda::startUpChoices_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<bool>("dailyFromYesterday");
    QTest::addColumn<bool>("startup");
    QTest::addColumn<bool>("shown");

    QTest::newRow("if not empty, empty day") << int(AgendaIfNotEmpty) << false << true << false;
    QTest::newRow("if not empty, a daily reminder")
        << int(AgendaIfNotEmpty) << true << true << true;
    QTest::newRow("always, empty day") << int(AgendaAlways) << false << true << true;
    QTest::newRow("never, a daily reminder") << int(AgendaNever) << true << true << false;
    QTest::newRow("never, not at start-up") << int(AgendaNever) << false << false << true;
}

void TestDayAgenda::startUpChoices()
{
    QFETCH(int, choice);
    QFETCH(bool, dailyFromYesterday);
    QFETCH(bool, startup);
    QFETCH(bool, shown);
    make(at(2011, 9, 14, 8, 12));
    m_f->settings->setAgendaAtStart(choice);
    // Stored on the 13th and repeating daily, it reaches the 14th only through its repetition. "If
    // not empty" therefore has to count the lower box too, not just the rows stored on the day.
    if (dailyFromYesterday)
        m_f->add(at(2011, 9, 13, 7), u"Giornaliero"_s, u"Pillola"_s);

    m_agenda->mostra(startup, m_f->clock.now());
    QCOMPARE(m_agenda->isVisible(), shown);
    // Filled either way, with today's date.
    QCOMPARE(label3(), u"14/09/2011"_s);
    QCOMPARE(lower().contains(u"Pillola"_s), dailyFromYesterday);
    QVERIFY(upper().isEmpty());
}

void TestDayAgenda::latestTimeOfDayFirst()
{
    make(at(2011, 9, 14, 8, 12));
    // Added earliest first, so the expected order cannot come from the order of insertion.
    m_f->add(at(2011, 9, 14, 8), u"Singolo"_s, u"colazione"_s);
    m_f->add(at(2011, 9, 14, 17, 30), u"Singolo"_s, u"riunione"_s);
    m_f->add(at(2011, 9, 12, 12), u"Giornaliero"_s, u"pranzo"_s);
    m_agenda->mostra(false, at(2011, 9, 14));

    // Each entry takes a time row, its note rows and a blank row, and the text is the rows joined
    // by line breaks. The last blank row is what leaves the break at the very end.
    QCOMPARE(upper(), u"17:30:00\nriunione\n\n08:00:00\ncolazione\n"_s);
    QCOMPARE(lower(), u"12:00:00\npranzo\n"_s);

    // The time line is yellow, bold and underlined; the note is plain.
    const QAbstractItemModel *lines = m_agenda->storedBox()->model();
    const QFont time = lines->index(0, 0).data(Qt::FontRole).value<QFont>();
    QCOMPARE(lines->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 255, 0));
    QVERIFY(time.bold() && time.underline());
    const QFont note = lines->index(1, 0).data(Qt::FontRole).value<QFont>();
    QVERIFY(!note.underline() && !note.bold());
}

void TestDayAgenda::entryWithoutANote()
{
    make(at(2011, 9, 14, 8, 12));
    // An empty note still takes a row of its own: time, empty note and separating blank give three
    // line breaks before the next time.
    m_f->add(at(2011, 9, 14, 9, 15), u"Singolo"_s, QString());
    // The two-character line ending has to come out as one break, with no stray carriage return
    // left in the text.
    m_f->add(at(2011, 9, 14, 8), u"Singolo"_s, u"riga uno\r\nriga due"_s);
    m_agenda->mostra(false, at(2011, 9, 14));
    QCOMPARE(upper(), u"09:15:00\n\n\n08:00:00\nriga uno\nriga due\n"_s);
}

void TestDayAgenda::weeklyReminderInTheLowerBox()
{
    // Monday 15 September 2025; stored the Monday before at 10:00.
    make(at(2025, 9, 15, 11));
    // 8 September plus seven days is the 15th. The clock stands at 11:00, an hour past the
    // reminder's time, and the entry is listed all the same.
    m_f->add(at(2025, 9, 8, 10), u"Settimanale"_s, u"corso"_s);
    m_agenda->mostra(true, m_f->clock.now());
    QVERIFY(upper().isEmpty());
    QCOMPARE(lower(), u"10:00:00\ncorso\n"_s);
}

// A month or year step keeps the day number if the target month has it and otherwise takes that
// month's last day: 31 March back a month is 28 February in 2011 and the 29th in 2012.
void TestDayAgenda::steps_data()
{
    QTest::addColumn<DateTime>("from");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("shown");

    QTest::newRow("day forward keeps the time")
        << at(2011, 9, 14, 8, 12) << u"SpeedButton1"_s << u"15/09/2011"_s;
    QTest::newRow("day back over the month")
        << at(2011, 3, 1) << u"SpeedButton2"_s << u"28/02/2011"_s;
    QTest::newRow("month back from 31 March")
        << at(2011, 3, 31) << u"SpeedButton5"_s << u"28/02/2011"_s;
    QTest::newRow("month back from 31 March, leap year")
        << at(2012, 3, 31) << u"SpeedButton5"_s << u"29/02/2012"_s;
    QTest::newRow("month forward") << at(2011, 1, 31) << u"SpeedButton3"_s << u"28/02/2011"_s;
    QTest::newRow("year forward from 29 February")
        << at(2012, 2, 29) << u"SpeedButton4"_s << u"28/02/2013"_s;
    QTest::newRow("year back") << at(2012, 2, 29) << u"SpeedButton6"_s << u"28/02/2011"_s;
}

void TestDayAgenda::steps()
{
    QFETCH(DateTime, from);
    QFETCH(QString, button);
    QFETCH(QString, shown);
    make(at(2011, 9, 14, 8, 12));
    // The step must start from the date given here, not from the clock, which stands at 14
    // September 2011 for every row.
    m_agenda->mostra(true, from);
    m_agenda->findChild<QToolButton *>(button)->click();
    QCOMPARE(label3(), shown);
    QVERIFY(m_agenda->isVisible());
    // The step changes the date alone. In the first row 08:12 has to survive it; the other rows
    // start at midnight.
    QCOMPARE(m_agenda->agendaDate().time(), from.time());
}

void TestDayAgenda::refilledInPlace()
{
    make(at(2011, 9, 14, 8, 12));
    m_f->add(at(2011, 9, 14, 9), u"Singolo"_s, u"primo"_s);
    m_f->add(at(2011, 9, 15, 9), u"Singolo"_s, u"secondo"_s);
    m_agenda->mostra(false, at(2011, 9, 14));
    // Moved away by hand, so a second mostra() that placed the window afresh would be noticed.
    m_agenda->move(300, 200);
    m_agenda->mostra(false, at(2011, 9, 15));
    QCOMPARE(m_agenda->pos(), QPoint(300, 200));
    QCOMPARE(upper(), u"09:00:00\nsecondo\n"_s);

    // A reminder changed since is shown only at the next listing.
    m_f->add(at(2011, 9, 15, 10), u"Singolo"_s, u"terzo"_s);
    QVERIFY(!upper().contains(u"terzo"_s));
    m_agenda->mostra(false, at(2011, 9, 15));
    QVERIFY(upper().contains(u"terzo"_s));
}

void TestDayAgenda::openedAgainOverTheSameRows_data()
{
    QTest::addColumn<QString>("meanwhile");
    // Whether the upper box's model is reset on the second opening. The text alone cannot tell:
    // two rows that expect a refill end with the same text as the row where nothing happened.
    QTest::addColumn<bool>("filledAgain");
    QTest::addColumn<QString>("shown");
    QTest::newRow("nothing") << u"nothing"_s << false << u"09:00:00\nprimo\n"_s;
    QTest::newRow("a row added") << u"add"_s << true << u"10:00:00\nterzo\n\n09:00:00\nprimo\n"_s;
    QTest::newRow("the note changed by another connection")
        << u"other"_s << true << u"09:00:00\ncambiato\n"_s;
    QTest::newRow("another day shown between")
        << u"another day"_s << true << u"09:00:00\nprimo\n"_s;
    // Saturday 17 September 2011: a working-day kind moves with the setting.
    QTest::newRow("Saturday no longer a holiday")
        << u"saturday"_s << true << u"09:00:00\nprimo\n"_s;
}

// Opened again on the day it shows, over rows nothing changed since, the
// agenda is not filled again (a busy day reads thousands of notes); any
// change, or another day between, fills it again with what is there now.
void TestDayAgenda::openedAgainOverTheSameRows()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, filledAgain);
    QFETCH(QString, shown);
    make(at(2011, 9, 14, 8, 12));
    m_f->add(at(2011, 9, 17, 9), u"Singolo"_s, u"primo"_s);
    m_f->add(at(2011, 9, 15, 9), u"Singolo"_s, u"secondo"_s);
    m_agenda->mostra(false, at(2011, 9, 17));
    QCOMPARE(upper(), u"09:00:00\nprimo\n"_s);
    m_agenda->close();

    if (meanwhile == u"add"_s) {
        m_f->add(at(2011, 9, 17, 10), u"Singolo"_s, u"terzo"_s);
    } else if (meanwhile == u"other"_s) {
        // A second store on the same folder with a connection of its own. The first store receives
        // no call, so the agenda has to learn of the change from the database.
        ReminderStore other(m_f->store->dataFolder());
        QVERIFY(other.open().ok());
        QSqlQuery q(QSqlDatabase::database(other.connectionName()));
        // ID 1 is the reminder "primo", the first row added above.
        QVERIFY(q.exec(u"UPDATE zol SET Note = 'cambiato' WHERE ID = 1"_s));
    } else if (meanwhile == u"another day"_s) {
        m_agenda->mostra(false, at(2011, 9, 15));
        QCOMPARE(upper(), u"09:00:00\nsecondo\n"_s);
        m_agenda->close();
    } else if (meanwhile == u"saturday"_s) {
        // Toggled rather than set, so that it is a real change whatever the default is.
        m_f->settings->setSaturdayHoliday(!m_f->settings->saturdayHoliday());
    }

    // Created only now, so that resets from the first listing or from the other day shown in
    // between are not counted.
    QSignalSpy filled(m_agenda->storedBox()->model(), &QAbstractItemModel::modelReset);
    m_agenda->mostra(false, at(2011, 9, 17));
    QVERIFY(m_agenda->isVisible());
    // Asks whether there was a reset, not how many: one filling may reset the model more than
    // once.
    QCOMPARE(filled.count() > 0, filledAgain);
    QCOMPARE(upper(), shown);
    QCOMPARE(label3(), u"17/09/2011"_s);
}

void TestDayAgenda::missingInitialDayStopsTheListing()
{
    make(at(2011, 9, 14, 8, 12));
    // The monthly step from 14 January lands on 14 September, so this entry would have to be
    // placed on the day asked for below.
    m_f->add(at(2011, 1, 14, 18), u"Mensile"_s, u"affitto"_s); // no initial day
    m_f->add(at(2011, 9, 14, 9), u"Singolo"_s, u"dentista"_s);

    // A day its step reaches: said by name, the window is not shown.
    m_agenda->mostra(false, at(2011, 9, 14));
    QVERIFY(!m_agenda->isVisible());
    QVERIFY(MessageBox::lastText().contains(u"affitto"_s));
    // The listing is given up as a whole: "dentista", stored on that day and in good order, is not
    // listed either.
    QVERIFY(upper().isEmpty());

    // Before its stored day the kind is not asked: listed as usual.
    m_agenda->mostra(false, at(2011, 1, 10));
    QVERIFY(m_agenda->isVisible());
    // Still the one message from the refused day; the second listing added none.
    QCOMPARE(MessageBox::shownCount(), 1);
}

// Arrows step a day or a week, the page keys a month, and with Ctrl a year. Month ends are cut as
// with the buttons.
void TestDayAgenda::keyboard_data()
{
    QTest::addColumn<DateTime>("from");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("shown"); // empty: the window closed

    QTest::newRow("right a day") << at(2011, 9, 14, 8, 12) << u"Right"_s << u"15/09/2011"_s;
    QTest::newRow("left over the month") << at(2011, 3, 1) << u"Left"_s << u"28/02/2011"_s;
    QTest::newRow("down a week") << at(2011, 9, 14) << u"Down"_s << u"21/09/2011"_s;
    QTest::newRow("up a week") << at(2011, 9, 14) << u"Up"_s << u"07/09/2011"_s;
    QTest::newRow("page up from 31 March") << at(2011, 3, 31) << u"PgUp"_s << u"28/02/2011"_s;
    QTest::newRow("page down") << at(2011, 9, 14) << u"PgDown"_s << u"14/10/2011"_s;
    QTest::newRow("ctrl page down from 29 February")
        << at(2012, 2, 29) << u"Ctrl+PgDown"_s << u"28/02/2013"_s;
    QTest::newRow("ctrl page up") << at(2011, 9, 14) << u"Ctrl+PgUp"_s << u"14/09/2010"_s;
    QTest::newRow("escape closes") << at(2011, 9, 14) << u"Escape"_s << QString();
}

void TestDayAgenda::keyboard()
{
    QFETCH(DateTime, from);
    QFETCH(QString, keys);
    QFETCH(QString, shown);
    make(at(2011, 9, 14, 8, 12));
    m_f->add(at(2011, 9, 14, 9), u"Singolo"_s, u"dentista"_s);
    m_agenda->mostra(false, from);
    // The boxes leave the keys to the window.
    QVERIFY(!(m_agenda->storedBox()->focusPolicy() & Qt::TabFocus));
    // Keys are named in a comma-separated list. Each name is parsed to its first combination, so
    // "Ctrl+PgDown" is sent as one key press with its modifier.
    for (const QString &k : keys.split(u',')) {
        const QKeyCombination combo = QKeySequence(k)[0];
        QTest::keyClick(m_agenda.get(), combo.key(), combo.keyboardModifiers());
    }
    QCOMPARE(m_agenda->isVisible(), !shown.isEmpty());
    if (!shown.isEmpty())
        QCOMPARE(label3(), shown);
}

void TestDayAgenda::timesFollowTheLook()
{
    make(at(2011, 9, 14, 8, 12));
    // One reminder for each box, so that in both boxes row 0 is a time line and row 1 a note.
    m_f->add(at(2011, 9, 14, 9), u"Singolo"_s, u"dentista"_s);
    m_f->add(at(2011, 9, 13, 7), u"Giornaliero"_s, u"pillola"_s);
    auto colourOfLine = [](AgendaBox *box, int line) {
        return box->model()->index(line, 0).data(Qt::ForegroundRole).value<QColor>();
    };
    auto timeColour = [&](AgendaBox *box) { return colourOfLine(box, 0); };
    // Switched on before the first listing, so the first pass checks a box filled in this look.
    // The later passes change the setting without calling mostra() again.
    m_f->settings->setHighContrast(true);
    m_agenda->mostra(false, at(2011, 9, 14));
    // Listed, and switched while listed: the time lines follow.
    for (bool high : {true, false, true}) {
        m_f->settings->setHighContrast(high);
        for (AgendaBox *box : {m_agenda->storedBox(), m_agenda->projectedBox()}) {
            const QColor c = timeColour(box);
            if (!high) {
                QCOMPARE(c, QColor(255, 255, 0));
                continue;
            }
            // Contrast is measured against each box's own background, not against one common
            // colour.
            const QColor base = box->palette().color(QPalette::Base);
            QVERIFY2(contrast::ratio(c, base) >= contrast::Minimum, qPrintable(c.name()));
            // Yellow lies at hue 60 of 360, about 0.167. A tolerance of 0.01 is 3.6 degrees, so
            // the colour may get darker but has to remain yellow.
            QVERIFY(std::abs(c.hslHueF() - QColor(255, 255, 0).hslHueF()) < 0.01);
            // Only the time line: the note stays black.
            QCOMPARE(colourOfLine(box, 1), QColor(Qt::black));
        }
    }
}

void TestDayAgenda::emptyBoxSaysSo_data()
{
    QTest::addColumn<bool>("storedToday");
    QTest::addColumn<bool>("dailyFromYesterday");

    QTest::newRow("nothing on the day") << false << false;
    QTest::newRow("upper box only") << true << false;
    QTest::newRow("lower box only") << false << true;
}

void TestDayAgenda::emptyBoxSaysSo()
{
    QFETCH(bool, storedToday);
    QFETCH(bool, dailyFromYesterday);
    make(at(2011, 9, 14, 8, 12));
    if (storedToday)
        m_f->add(at(2011, 9, 14, 9), u"Singolo"_s, u"dentista"_s);
    if (dailyFromYesterday)
        m_f->add(at(2011, 9, 13, 7), u"Giornaliero"_s, u"pillola"_s);
    m_agenda->mostra(false, at(2011, 9, 14));

    const QString none = u"Nessun promemoria"_s;
    for (AgendaBox *box : {m_agenda->storedBox(), m_agenda->projectedBox()}) {
        const bool empty = box->model()->rowCount() == 0;
        // Ties each box to its own reminder, so a row that fills one box also proves that the
        // other stays empty.
        QCOMPARE(empty, box == m_agenda->storedBox() ? !storedToday : !dailyFromYesterday);
        // The words are shown, not listed: copying the box or counting its
        // entries never meets them.
        QVERIFY(!box->toPlainText().contains(none));
        if (empty) {
            QCOMPARE(box->placeholderText(), none);
            // The property alone does not show that the words are drawn, so dark pixels are
            // counted in the painted box.
            QVERIFY2(darkPixels(box) > 20, "an empty box is a bare coloured block");
        }
    }
}

void TestDayAgenda::longLinesWrapInsideTheBox_data()
{
    QTest::addColumn<QString>("note");
    // Lower bounds for a box of 50 to 70 columns. A hundred characters need two rows at either
    // width, which with "uno" makes three; 300 need at least five, so 4 leaves a margin.
    QTest::addColumn<int>("atLeast"); // lines
    QString words;
    // Numbered from visita00 to visita39, so that a lost, doubled or swapped word changes the
    // text.
    for (int i = 0; i < 40; ++i)
        words += u"visita%1 "_s.arg(i, 2, 10, QChar(u'0'));
    QTest::newRow("short") << u"dentista"_s << 1;
    QTest::newRow("words") << words.trimmed() << 5;
    QTest::newRow("no blanks") << QString(300, u'x') << 4;
    QTest::newRow("two paragraphs") << u"uno\n"_s + QString(100, u'y') << 3;
}

// The box has no sideways scrolling: a line wider than it goes on below, cut
// after a blank where there is one, and not a character is lost.
void TestDayAgenda::longLinesWrapInsideTheBox()
{
    QFETCH(QString, note);
    QFETCH(int, atLeast);
    make(at(2011, 9, 14, 10));
    m_f->add(at(2011, 9, 14, 9), u"Singolo"_s, note);
    m_agenda->mostra(false, at(2011, 9, 14));
    AgendaBox *box = m_agenda->storedBox();
    const int columns = box->columns();
    QVERIFY2(columns >= 50 && columns <= 70, qPrintable(QString::number(columns)));
    const QAbstractItemModel *model = box->model();
    const int lines = model->rowCount() - 2; // the time, the note, a blank line
    QVERIFY2(lines >= atLeast, qPrintable(QString::number(lines)));
    const int room = box->viewport()->width();
    // Row 0 is the time, so the note's rows run from 1 up to and including lines.
    for (int row = 1; row <= lines; ++row) {
        const QModelIndex line = model->index(row, 0);
        const QString text = line.data().toString();
        const QFontMetrics metrics(line.data(Qt::FontRole).value<QFont>());
        // The blank a row was cut after stays at its end and may reach past the edge, so it is
        // left out of both width checks.
        QVERIFY2(text.trimmed().size() <= columns, qPrintable(text));
        QVERIFY2(metrics.horizontalAdvance(text.trimmed()) < room, qPrintable(text));
        // The last row ends where the note ends, so it need not have a blank there.
        if (row < lines && note.contains(u' '))
            QVERIFY2(text.endsWith(u' ') || text == u"uno"_s, qPrintable(text));
    }
    // Text taken from the box is the note as it was stored: breaks made for display do not appear
    // in it.
    QCOMPARE(box->toPlainText(), u"09:00:00\n"_s + note + u"\n"_s);
}

// A note of a megabyte froze the agenda shown at start for about a minute.
void TestDayAgenda::longNoteDoesNotFreezeTheAgenda_data()
{
    QTest::addColumn<QString>("note");
    QTest::newRow("1 MB without blanks") << QString(1 << 20, u'x');
    QString words;
    // Grows by 11 characters at a time up to the first length of at least 1,048,576, which is
    // 1,048,586. The text ends in a blank.
    while (words.size() < (1 << 20))
        words += u"promemoria "_s;
    QTest::newRow("1 MB of words in one paragraph") << words;
}

void TestDayAgenda::longNoteDoesNotFreezeTheAgenda()
{
    QFETCH(QString, note);
    make(at(2011, 9, 14, 10));
    m_f->add(at(2011, 9, 14, 9), u"Singolo"_s, note);
    QElapsedTimer clock;
    // Started after the row is stored, so only listing and painting are timed.
    clock.start();
    m_agenda->mostra(false, at(2011, 9, 14));
    QVERIFY(m_agenda->isVisible());
    // Forces the painting to happen inside the timed span; a visible window alone may not have
    // painted yet.
    m_agenda->grab(); // laid out and painted
    const qint64 ms = clock.elapsed();
    qInfo("agenda with a %lld-character note painted in %lld ms", qlonglong(note.size()), ms);
    QVERIFY2(ms < 3000, qPrintable(QString::number(ms)));
    // Only line breaks were added; not a character is lost.
    const QStringList lines = upper().split(u'\n');
    QCOMPARE(lines.first(), u"09:00:00"_s);
    // Drops the time row and joins the rest; trimming removes the blank left by the closing empty
    // row. For a note without blanks the joining blanks are taken out too, so breaks inside it
    // would not matter.
    QString joined = lines.mid(1).join(u' ').trimmed();
    if (!note.contains(u' '))
        joined.remove(u' ');
    // The note of words ends in a blank, which trimming took from the joined text as well.
    QCOMPARE(joined, note.trimmed());
}

QTEST_MAIN(TestDayAgenda)
#include "tst_dayagenda.moc"
