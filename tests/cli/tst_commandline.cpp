/*
 * Checks the reminder command line against a real database: its text and JSON listings, its exit
 * statuses, the rules for adding, and what it says and leaves behind when the input, the file, the
 * lock or the disk is bad. The tables of cases run the command inside this process under a fixed
 * clock and compare output, error text and stored rows. Where the process itself matters (no
 * display, another user, peak memory) the built executable is started instead. No test uses data
 * left by another, so each can run alone.
 */
#include "clifixture.h"

#include "../support/smalldisk.h"
#include "cli/clidate.h"
#include "cli/daylisting.h"
#include "rules/displayformat.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlError>

#include <sys/resource.h>
#include <unistd.h>

using namespace kelvarin;
using namespace kelvarin::test;
using namespace Qt::StringLiterals;

// The test tables hold their values by meta-type, so DateTime has to be declared before addColumn
// and QFETCH name it. The macro works only outside a namespace.
Q_DECLARE_METATYPE(kelvarin::DateTime)

namespace {

// Six reminders around December 2026; the last one is done and never shows.
QList<Reminder> seedRows()
{
    // The order is part of the data: the monthly reminder is third, so it gets number 3, which the
    // test on put-off reminders uses. Inserting a row before it would shift that number.
    return {
        reminder(DateTime::encode(2026, 12, 20, 9, 0), u"Singolo"_qs, u"dentista"_qs),
        reminder(DateTime::encode(2026, 12, 1, 10, 0), u"Settimanale"_qs, u"riunione"_qs, 2),
        reminder(DateTime::encode(2026, 1, 31, 8, 30), u"Mensile"_qs, u"affitto\nbonifico"_qs, 3, 31),
        reminder(DateTime::encode(2026, 12, 23, 7, 0), u"Giornaliero (lavorativo)"_qs, u"treno"_qs),
        reminder(DateTime::encode(2026, 11, 30, 18, 0), u"Fine mese (lavorativo)"_qs, u"stipendi"_qs),
        reminder(DateTime::encode(2026, 12, 20, 12, 0), u"Singolo"_qs, u"già fatto"_qs, 0, {}, true),
    };
}

// Text that does not parse, or that has an array at the top, gives an empty object. The callers
// need no parse check of their own where they compare a size or a name first.
QJsonObject parseObject(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

// Qt Test pairs the slots by name: x_data() fills a table, then x() runs once for each of its
// rows. A row therefore starts with a new fixture, and nothing stored for one row is seen by the
// next.
class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textOutput_data();
    void textOutput();
    void monthFitsTheWidth_data();
    void monthFitsTheWidth();
    void monthCounts_data();
    void monthCounts();
    void jsonAgendaHasBothGroups();
    void dueListExitStatus_data();
    void dueListExitStatus();
    void dueListLeavesOutPutOffReminders();
    void addFollowsTheEditorRules_data();
    void addFollowsTheEditorRules();
    void badInput_data();
    void badInput();
    void foreignDatabaseIsLeftAlone();
    void missingDatabaseIsEmptyAndNotCreated();
    void notesAsStored_data();
    void notesAsStored();
    void missingInitialDayNamesTheFirstRow();
    void monthForms_data();
    void monthForms();
    void settingsFileIsOnlyRead();
    void busyDatabase_data();
    void busyDatabase();
    void realExecutable();
    void unreadableDatabaseIsNotCalledDamaged();
    void withoutHomeTheCommandSpeaks();
    void fullDiskReportsTheFirstError();
    void monthJsonIsTheDocument();
    void monthJsonWithinTwiceTheText();
};

void TestCommandLine::textOutput_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");

    // The 20th also has the reminder marked done, at 12:00. Its absence here shows that done rows
    // are left out of the agenda.
    QTest::newRow("agenda of a day with one stored reminder")
        << QStringList{u"--agenda"_qs, u"20/12/2026"_qs}
        << u"Agenda di domenica 20/12/2026\n"
           "Promemoria già scadenzati\n"
           "  09:00:00  Singolo  dentista\n"
           "Promemoria di prossima scadenzatura\n"
           "  (nessuno)\n"_qs;
    // 31 December 2026 is a Thursday and no holiday, so three rules meet on it: the last working
    // day of the month, day 31 of the monthly reminder, and the working day after the 30th. The
    // weekly reminder falls on Tuesdays and stays out. The second line of a note is aligned under
    // the first.
    QTest::newRow("agenda in ISO form: three repetitions, latest time first")
        << QStringList{u"--agenda"_qs, u"2026-12-31"_qs}
        << u"Agenda di giovedì 31/12/2026\n"
           "Promemoria già scadenzati\n"
           "  (nessuno)\n"
           "Promemoria di prossima scadenzatura\n"
           "  18:00:00  Fine mese (lavorativo)  stipendi\n"
           "  08:30:00  Mensile  affitto\n"
           "            bonifico\n"
           "  07:00:00  Giornaliero (lavorativo)  treno\n"_qs;
    // The weekly reminder starts on 1 December, and 1 + 14 gives the 15th, the fixture's date. The
    // clock stands at 12:00 and the 10:00 entry still appears: the agenda covers the whole day,
    // not what is left of it.
    QTest::newRow("agenda without a date is today's (the clock's)")
        << QStringList{u"--agenda"_qs}
        << u"Agenda di martedì 15/12/2026\n"
           "Promemoria già scadenzati\n"
           "  (nessuno)\n"
           "Promemoria di prossima scadenzatura\n"
           "  10:00:00  Settimanale  riunione\n"_qs;
    // The time after the date is accepted and does not narrow the listing. Christmas is no working
    // day, so the reminder that has repeated on working days since the 23rd is absent.
    QTest::newRow("agenda of a holiday names it")
        << QStringList{u"--agenda"_qs, u"25/12/2026 18:30"_qs}
        << u"Agenda di venerdì 25/12/2026 (Natale)\n"
           "Promemoria già scadenzati\n"
           "  (nessuno)\n"
           "Promemoria di prossima scadenzatura\n"
           "  (nessuno)\n"_qs;
    // Only a piece of the month is given. The newline at its start ties the day's heading to the
    // beginning of a line, after an empty one.
    QTest::newRow("month in detail lists the days with reminders")
        << QStringList{u"--mese"_qs, u"2026-12"_qs, u"--dettaglio"_qs}
        << u"\ngiovedì 31/12/2026\n"
           "  Promemoria già scadenzati\n"
           "    (nessuno)\n"
           "  Promemoria di prossima scadenzatura\n"
           "    18:00:00  Fine mese (lavorativo)  stipendi\n"
           "    08:30:00  Mensile  affitto\n"
           "              bonifico\n"
           "    07:00:00  Giornaliero (lavorativo)  treno\n"_qs;
    // Under a day stands stored + projected, and nothing where both are zero, as on the 21st.
    // Tuesday the 29th has 0+2, the weekly and the working-day reminder; the 23rd has 1+0 because
    // that date is the one in the table.
    QTest::newRow("month grid: the last week, holidays marked, counts below")
        << QStringList{u"--mese"_qs, u"12/2026"_qs}
        << u"   21     22     23     24 ●   25*    26*    27*\n"
           "         0+1    1+0    0+1\n"
           "   28     29     30 ◑   31\n"
           "  0+1    0+2    0+1    0+3\n"_qs;
    // The expected text stops at "ore", so the order of the lines and the day of the moon phase
    // are fixed but its time is not.
    QTest::newRow("month names its holidays and moon phases")
        << QStringList{u"--mese"_qs, u"2026-12"_qs}
        << u"Festività: 25/12/2026 Natale\nFestività: 26/12/2026 S. Stefano\n"
           "01/12/2026 Ultimo quarto: ore"_qs;
}

void TestCommandLine::textOutput()
{
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    CliFixture f;
    QVERIFY(f.seed(seedRows()));
    QCOMPARE(f.run(args), int(ExitOk));
    QVERIFY2(f.err.isEmpty(), f.err.constData());
    const QString out = QString::fromUtf8(f.out);
    // An agenda is short enough to compare whole, which also catches extra lines. The month cases
    // give only a fragment, so they are searched for in the output.
    if (args.first() == u"--agenda")
        QCOMPARE(out, expected);
    else
        QVERIFY2(out.contains(expected), qPrintable(out));
}

void TestCommandLine::monthFitsTheWidth_data()
{
    QTest::addColumn<int>("columns");
    QTest::newRow("80 columns") << 80;
    QTest::newRow("a terminal of 60") << 60;
    QTest::newRow("a wide terminal keeps the legend on one line") << 200;
}

void TestCommandLine::monthFitsTheWidth()
{
    QFETCH(int, columns);
    CliFixture f;
    QVERIFY(f.seed(seedRows()));
    f.columns = columns;
    QCOMPARE(f.run({u"--mese"_qs, u"2026-12"_qs}), int(ExitOk));
    const QStringList lines = QString::fromUtf8(f.out).split(u'\n');
    // The size counts UTF-16 units. The moon signs and accented letters in the expected legend
    // take one unit each, so for them it equals the number of characters.
    for (const QString &line : lines)
        QVERIFY2(line.size() <= columns, qPrintable(line));
    // Nothing of the legend is lost to the wrapping.
    const QString joined = lines.join(u"  "_qs);
    // Items of the legend are two spaces apart, and the lines were joined with two spaces. A break
    // between two items therefore reads like the unbroken legend, while a break inside an item
    // would make these searches fail.
    QVERIFY(joined.contains(u"* festivo  ○ luna nuova"_qs));
    QVERIFY(joined.contains(u"n+m: promemoria già scadenzati + di prossima scadenzatura"_qs));
    // The whole legend is 129 characters long, so from 140 columns it has to stand on one line. Of
    // the widths in the table only 200 gets here.
    if (columns >= 140)
        QVERIFY(lines.contains(u"* festivo  ○ luna nuova  ◐ primo quarto  ● luna piena  ◑ ultimo "
                                "quarto  n+m: promemoria già scadenzati + di prossima "
                                "scadenzatura"_qs));
}

// A reminder counts as stored on the date held in the table and as projected on the later dates it
// repeats on. The weekly one is stored on the 1st and projected on the 8th, 15th, 22nd and 29th.
void TestCommandLine::monthCounts_data()
{
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("projected");
    QTest::addColumn<bool>("holiday");

    QTest::newRow("1 Dec: the weekly one is stored") << 1 << 1 << 0 << false;
    QTest::newRow("8 Dec: a holiday; weekly projected") << 8 << 0 << 1 << true;
    // The 20th is a Sunday, which is why it is a holiday without having a name. Two rows carry
    // this date, and the done one would make the count 2.
    QTest::newRow("20 Dec: the one-off; the done one is not counted") << 20 << 1 << 0 << true;
    QTest::newRow("23 Dec: the working-day one is stored") << 23 << 1 << 0 << false;
    QTest::newRow("24 Dec: working day repeated") << 24 << 0 << 1 << false;
    QTest::newRow("26 Dec: Saturday, a holiday (no settings file)") << 26 << 0 << 0 << true;
    QTest::newRow("29 Dec: weekly and working day") << 29 << 0 << 2 << false;
    QTest::newRow("31 Dec: month end, initial day 31, working day") << 31 << 0 << 3 << false;
}

void TestCommandLine::monthCounts()
{
    QFETCH(int, day);
    QFETCH(int, stored);
    QFETCH(int, projected);
    QFETCH(bool, holiday);
    CliFixture f;
    QVERIFY(f.seed(seedRows()));
    QCOMPARE(f.run({u"--mese"_qs, u"2026-12"_qs, u"--json"_qs}), int(ExitOk));
    const QJsonObject month = parseObject(f.out);
    QCOMPARE(month.value(u"mese").toString(), u"2026-12"_qs);
    const QJsonArray days = month.value(u"giorni").toArray();
    // The array has one entry for each day, also for days without reminders. Day n is therefore at
    // index n - 1, which the lookup below relies on.
    QCOMPARE(days.size(), 31);
    const QJsonObject d = days.at(day - 1).toObject();
    QCOMPARE(d.value(u"data").toString(), QDate(2026, 12, day).toString(Qt::ISODate));
    QCOMPARE(d.value(u"memorizzati").toInt(), stored);
    QCOMPARE(d.value(u"ripetizioni").toInt(), projected);
    QCOMPARE(d.value(u"festivo").toBool(), holiday);
}

void TestCommandLine::jsonAgendaHasBothGroups()
{
    CliFixture f;
    QVERIFY(f.seed(seedRows()));
    // 1 December is the weekly reminder's own date, so it belongs to the stored group alone. A
    // listing that also projected it onto its starting day would fill the second group.
    QCOMPARE(f.run({u"--agenda"_qs, u"2026-12-01"_qs, u"--json"_qs}), int(ExitOk));
    const QJsonObject day = parseObject(f.out);
    const QJsonArray stored = day.value(u"gia_scadenzati").toArray();
    QCOMPARE(stored.size(), 1);
    const QJsonObject r = stored.at(0).toObject();
    QCOMPARE(r.value(u"data").toString(), u"2026-12-01T10:00:00"_qs);
    QCOMPARE(r.value(u"tipo").toString(), u"Settimanale"_qs);
    QCOMPARE(r.value(u"preavviso").toInt(), 2);
    QCOMPARE(r.value(u"note").toString(), u"riunione"_qs);
    QCOMPARE(day.value(u"prossima_scadenzatura").toArray().size(), 0);
}

void TestCommandLine::dueListExitStatus_data()
{
    QTest::addColumn<DateTime>("now");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected");

    // The earliest seeded date is 31 January 2026 with 3 days of notice, so nothing can be due
    // before 28 January 2026. Nothing due means empty output as well as the ordinary exit status.
    QTest::newRow("nothing due yet") << DateTime::encode(2025, 1, 1, 0, 0) << int(ExitOk) << QString();
    // The weekly reminder is due 2 days before 1 December 10:00, which is exactly this moment. The
    // month-end one has no notice and waits until 18:00 of the 30th. The list goes from the latest
    // date to the earliest, and a line break in a note is printed as " / " to keep one reminder to
    // a line.
    QTest::newRow("three due, newest first, the advance notice counts")
        << DateTime::encode(2026, 11, 29, 10, 0) << int(ExitDue)
        << u"01/12/2026 10:00:00  Settimanale  preavviso 2  riunione\n"
           "31/01/2026 08:30:00  Mensile  preavviso 3  affitto / bonifico\n"_qs;
    // Date and clock are equal here, so the comparison has to include equality. The new line goes
    // between the other two because the order follows the reminder's date, not the moment it
    // became due.
    QTest::newRow("the exact moment is due")
        << DateTime::encode(2026, 11, 30, 18, 0) << int(ExitDue)
        << u"01/12/2026 10:00:00  Settimanale  preavviso 2  riunione\n"
           "30/11/2026 18:00:00  Fine mese (lavorativo)  preavviso 0  stipendi\n"
           "31/01/2026 08:30:00  Mensile  preavviso 3  affitto / bonifico\n"_qs;
}

void TestCommandLine::dueListExitStatus()
{
    QFETCH(DateTime, now);
    QFETCH(int, status);
    QFETCH(QString, expected);
    CliFixture f;
    QVERIFY(f.seed(seedRows()));
    // The clock is set after seeding and before run(), which hands it to the command line.
    f.clock.set(now);
    QCOMPARE(f.run({u"--scadenti"_qs}), status);
    QCOMPARE(QString::fromUtf8(f.out), expected);
    // Listing marks nothing seen: the running program still alerts.
    for (const Reminder &r : f.rows())
        QVERIFY(!r.visto);
}

void TestCommandLine::dueListLeavesOutPutOffReminders()
{
    // "Rimanda" on the monthly reminder until 10:10: the command line agrees
    // with the alert window until then, and lists it again from that minute.
    CliFixture f;
    QVERIFY(f.seed(seedRows()));
    {
        // The inner block ends the store's life before the command line opens the same database.
        // The number 3 is the monthly reminder's place in seedRows().
        ReminderStore store(f.folder());
        QVERIFY(store.open());
        QVERIFY(store.putOff(3, DateTime::encode(2026, 11, 29, 10, 10)));
    }
    // One minute before the put-off ends, the monthly reminder is hidden although its own date is
    // long past. The weekly one has been due since 10:00 and keeps the exit status at ExitDue in
    // both runs, so only the text tells the two apart.
    f.clock.set(DateTime::encode(2026, 11, 29, 10, 9));
    QCOMPARE(f.run({u"--scadenti"_qs}), int(ExitDue));
    QCOMPARE(QString::fromUtf8(f.out), u"01/12/2026 10:00:00  Settimanale  preavviso 2  riunione\n"_qs);
    // The end of the put-off is inclusive: at 10:10 itself the reminder is back. No row is written
    // between the two runs; only the clock moves.
    f.clock.set(DateTime::encode(2026, 11, 29, 10, 10));
    QCOMPARE(f.run({u"--scadenti"_qs}), int(ExitDue));
    QCOMPARE(QString::fromUtf8(f.out),
             u"01/12/2026 10:00:00  Settimanale  preavviso 2  riunione\n"
             "31/01/2026 08:30:00  Mensile  preavviso 3  affitto / bonifico\n"_qs);
}

void TestCommandLine::addFollowsTheEditorRules_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<DateTime>("data");
    QTest::addColumn<QString>("tipo");
    QTest::addColumn<int>("ggant");
    QTest::addColumn<int>("initialDay"); // 0: empty
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("said"); // after the first line of the output

    // The 45 seconds are dropped. The monthly kind also stores 31 as its initial day, so that a
    // shorter month in between does not lose the day it started from.
    QTest::newRow("Italian date, seconds cut, monthly keeps the day")
        << QStringList{u"--aggiungi"_qs, u"31/01/2025 10:30:45"_qs, u"--tipo"_qs, u"Mensile"_qs,
                       u"affitto"_qs}
        << DateTime::encode(2025, 1, 31, 10, 30) << u"Mensile"_qs << 0 << 31 << u"affitto"_qs << QString();
    // The same date as above under a month-end kind: the date itself tells nothing about later
    // months, so the initial day stays empty.
    QTest::newRow("end of month keeps no day")
        << QStringList{u"--aggiungi"_qs, u"31/01/2025 10:30"_qs, u"--tipo"_qs, u"Fine mese"_qs,
                       u"bollette"_qs}
        << DateTime::encode(2025, 1, 31, 10, 30) << u"Fine mese"_qs << 0 << 0 << u"bollette"_qs << QString();
    // Words left over after the date are joined by single spaces into one note, so a note needs no
    // quotes in the shell.
    QTest::newRow("ISO date, one-off by default, words joined")
        << QStringList{u"--aggiungi"_qs, u"2026-12-20T09:00"_qs, u"chiamare"_qs, u"il"_qs,
                       u"medico"_qs}
        << DateTime::encode(2026, 12, 20, 9, 0) << u"Singolo"_qs << 0 << 0
        << u"chiamare il medico"_qs << QString();
    // 255 is the highest notice taken; 256 is refused in the table of bad input. The leap day is
    // kept as initial day 29.
    QTest::newRow("no time is midnight; advance notice at the top of the range")
        << QStringList{u"--aggiungi"_qs, u"29/02/2028"_qs, u"--tipo"_qs, u"Annuale"_qs,
                       u"--preavviso"_qs, u"255"_qs, u"bisestile"_qs}
        << DateTime::encode(2028, 2, 29) << u"Annuale"_qs << 255 << 29 << u"bisestile"_qs << QString();
    // 08:00:59 becomes 08:00, so seconds are cut and not rounded to the nearest minute.
    QTest::newRow("decade kind keeps the day, its end-of-month twin does not")
        << QStringList{u"--aggiungi"_qs, u"2030-05-17 08:00:59"_qs, u"--tipo"_qs,
                       u"Decennale"_qs, u"passaporto"_qs}
        << DateTime::encode(2030, 5, 17, 8, 0) << u"Decennale"_qs << 0 << 17 << u"passaporto"_qs << QString();
    // The time may be written with a dot: 8.15 is read as 08:15. The stored date stays 17 May
    // although the kind is a month-end one.
    QTest::newRow("working-day kind keeps no day")
        << QStringList{u"--aggiungi"_qs, u"17/05/2030 8.15"_qs, u"--tipo"_qs,
                       u"Decennale - fine mese (lavorativo)"_qs, u"x"_qs}
        << DateTime::encode(2030, 5, 17, 8, 15) << u"Decennale - fine mese (lavorativo)"_qs << 0
        << 0 << u"x"_qs << QString();
    // The kind is matched without regard to case, but the table receives "Mensile" as the program
    // spells it.
    QTest::newRow("kind in any letter case stores the kind's own text")
        << QStringList{u"--aggiungi"_qs, u"31/01/2025 10:30"_qs, u"--tipo"_qs, u"mensile"_qs,
                       u"--preavviso"_qs, u"1"_qs, u"affitto"_qs}
        << DateTime::encode(2025, 1, 31, 10, 30) << u"Mensile"_qs << 1 << 31 << u"affitto"_qs
        << u"Mensile, preavviso 1 giorno\n"_qs;
    // 31 January 2027 is a Sunday and the 30th a Saturday, so the last working day is Friday the
    // 29th. The move goes backwards, because going forwards would leave the month.
    QTest::newRow("month-end working day on a Sunday goes to Friday, and says so")
        << QStringList{u"--aggiungi"_qs, u"31/01/2027 08:30"_qs, u"--tipo"_qs,
                       u"Fine mese (lavorativo)"_qs, u"stipendi"_qs}
        << DateTime::encode(2027, 1, 29, 8, 30) << u"Fine mese (lavorativo)"_qs << 0 << 0
        << u"stipendi"_qs
        << u"Il 31/01/2027 non è l'ultimo giorno lavorativo del mese: spostato a venerdì "
           "29/01/2027.\n"_qs;
    // Easter Monday is a movable holiday, so this needs the computed calendar and not just the
    // weekday. Unlike the month-end kind, the daily one moves forwards to the next working day.
    QTest::newRow("daily working day on Easter Monday goes to Tuesday")
        << QStringList{u"--aggiungi"_qs, u"29/03/2027 07:00"_qs, u"--tipo"_qs,
                       u"giornaliero (LAVORATIVO)"_qs, u"treno"_qs}
        << DateTime::encode(2027, 3, 30, 7, 0) << u"Giornaliero (lavorativo)"_qs << 0 << 0
        << u"treno"_qs
        << u"Il 29/03/2027 non è un giorno lavorativo: spostato a martedì 30/03/2027.\n"_qs;
}

void TestCommandLine::addFollowsTheEditorRules()
{
    QFETCH(QStringList, args);
    QFETCH(DateTime, data);
    QFETCH(QString, tipo);
    QFETCH(int, ggant);
    QFETCH(int, initialDay);
    QFETCH(QString, note);
    QFETCH(QString, said);
    CliFixture f; // no database yet: the first add makes it from the template
    QCOMPARE(f.run(args), int(ExitOk));
    // In a database just made from the template the first reminder must get number 1. This also
    // shows that the template brings no rows along.
    QVERIFY(f.out.startsWith("Aggiunto il promemoria n. 1: "));
    const QString out = QString::fromUtf8(f.out);
    // A case that expects no further message still checks that there is none: the output must be
    // the single confirmation line.
    if (!said.isEmpty())
        QVERIFY2(out.contains(said), qPrintable(out));
    else
        QCOMPARE(out.count(u'\n'), 1);
    const QList<Reminder> rows = f.rows();
    QCOMPARE(rows.size(), 1);
    const Reminder &r = rows.first();
    QCOMPARE(r.data, data);
    QCOMPARE(r.tipo, tipo);
    QCOMPARE(r.ggant, ggant);
    // An empty initial day is read as 0, which is no day of a month, so it cannot be confused with
    // a stored one.
    QCOMPARE(r.ggIniziale.value_or(0), initialDay);
    QCOMPARE(r.note, note);
    QVERIFY(!r.visto && !r.fatto);
    // Adding may create the database, but it must not leave a settings file beside it.
    QVERIFY(!QFileInfo::exists(f.path(u"kelvarin.ini"_qs)));
}

void TestCommandLine::badInput_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown option") << QStringList{u"--settimana"_qs} << int(ExitUsage)
                                    << u"opzione sconosciuta: settimana"_qs;
    QTest::newRow("no command") << QStringList{u"--json"_qs} << int(ExitUsage)
                                << u"nessun comando"_qs;
    QTest::newRow("two commands") << QStringList{u"--agenda"_qs, u"--scadenti"_qs}
                                  << int(ExitUsage) << u"un solo comando"_qs;
    QTest::newRow("option without its value") << QStringList{u"--aggiungi"_qs} << int(ExitUsage)
                                              << u"manca il valore dell'opzione --aggiungi"_qs;
    QTest::newRow("date that does not exist")
        << QStringList{u"--aggiungi"_qs, u"31/02/2026"_qs, u"x"_qs} << int(ExitUsage)
        << u"data «31/02/2026» non valida"_qs;
    // 24:00 is refused and not taken as midnight of the following day.
    QTest::newRow("time that does not exist")
        << QStringList{u"--aggiungi"_qs, u"2026-12-20T24:00"_qs, u"x"_qs} << int(ExitUsage)
        << u"data «2026-12-20T24:00» non valida"_qs;
    QTest::newRow("agenda date in words") << QStringList{u"--agenda"_qs, u"domani"_qs}
                                          << int(ExitUsage) << u"data «domani» non valida"_qs;
    QTest::newRow("month out of range") << QStringList{u"--mese"_qs, u"2026-13"_qs}
                                        << int(ExitUsage) << u"mese «2026-13» non valido"_qs;
    // A mistyped kind is an error even when the intended one is easy to guess. The guess is only
    // offered in the message, and nothing is stored under it.
    QTest::newRow("kind mistyped: a near miss")
        << QStringList{u"--aggiungi"_qs, u"20/12/2026"_qs, u"--tipo"_qs, u"settimanle"_qs, u"x"_qs}
        << int(ExitUsage) << u"tipo «settimanle» non valido. Forse «Settimanale»?"_qs;
    QTest::newRow("kind far from any: the list only")
        << QStringList{u"--aggiungi"_qs, u"20/12/2026"_qs, u"--tipo"_qs, u"ogni tanto"_qs, u"x"_qs}
        << int(ExitUsage) << u"tipo «ogni tanto» non valido. I tipi validi sono:\n  Singolo\n"_qs;
    QTest::newRow("advance notice above 255")
        << QStringList{u"--aggiungi"_qs, u"20/12/2026"_qs, u"--preavviso"_qs, u"256"_qs, u"x"_qs}
        << int(ExitUsage) << u"preavviso «256» non valido"_qs;
    // A value that begins with a dash must reach the option as its value. The message about the
    // notice shows that "-1" was not read as an unknown option.
    QTest::newRow("advance notice below 0")
        << QStringList{u"--aggiungi"_qs, u"20/12/2026"_qs, u"--preavviso"_qs, u"-1"_qs, u"x"_qs}
        << int(ExitUsage) << u"preavviso «-1» non valido"_qs;
    QTest::newRow("advance notice not a number")
        << QStringList{u"--aggiungi"_qs, u"20/12/2026"_qs, u"--preavviso"_qs, u"tre"_qs, u"x"_qs}
        << int(ExitUsage) << u"preavviso «tre» non valido"_qs;
    QTest::newRow("add without a note") << QStringList{u"--aggiungi"_qs, u"20/12/2026"_qs}
                                        << int(ExitUsage) << u"manca la nota"_qs;
    // The date after --agenda may be left out, so --tipo is not swallowed as its value. It is
    // recognised as an option and then refused for this command.
    QTest::newRow("option of another command")
        << QStringList{u"--agenda"_qs, u"--tipo"_qs, u"Mensile"_qs} << int(ExitUsage)
        << u"l'opzione --tipo non vale per questo comando"_qs;
    // This case and the two after it are well-formed commands that fail on the file, so they end
    // with ExitFailed and not ExitUsage.
    QTest::newRow("missing .ics") << QStringList{u"--importa"_qs, u"@/nessuno.ics"_qs}
                                  << int(ExitFailed) << u"nessuno.ics non esiste"_qs;
    QTest::newRow("unreadable .ics (a folder)") << QStringList{u"--importa"_qs, u"@/cartella.ics"_qs}
                                                << int(ExitFailed) << u"cartella.ics non è un file"_qs;
    QTest::newRow("export into a folder that does not exist")
        << QStringList{u"--esporta"_qs, u"@/manca/uscita.ics"_qs} << int(ExitFailed)
        << u"non posso scrivere il file"_qs;
}

void TestCommandLine::badInput()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, message);
    CliFixture f;
    QVERIFY(f.seed(seedRows()));
    // A folder with an .ics name lets the import meet something that exists but is no file.
    QVERIFY(QDir(f.folder()).mkdir(u"cartella.ics"_qs));
    // The table is built before the fixture and its folder exist, so paths are written with "@/"
    // and completed here.
    for (QString &a : args)
        a.replace(u"@/"_qs, f.folder() + u'/');
    QCOMPARE(f.run(args), status);
    const QString err = QString::fromUtf8(f.err);
    // Errors go to the error output under the program's name and leave the normal output empty, so
    // a script reading the listing never gets a message in its place.
    QVERIFY2(err.startsWith(u"kelvarinctl: "_qs) && err.contains(message), qPrintable(err));
    QVERIFY(f.out.isEmpty());
    QCOMPARE(f.rows().size(), seedRows().size()); // nothing written
}

void TestCommandLine::foreignDatabaseIsLeftAlone()
{
    CliFixture f;
    const QByteArray garbage("Standard Jet DB\0\0\0 not ours at all", 36);
    QVERIFY(writeFile(f.path(u"Zol.mdb"_qs), garbage));
    // The file exists but is not a database of this program. Adding creates a database only where
    // there is none, so here it has to refuse and not replace the file.
    QCOMPARE(f.run({u"--aggiungi"_qs, u"20/12/2026"_qs, u"x"_qs}), int(ExitFailed));
    QVERIFY(QString::fromUtf8(f.err).contains(u"non è un database di Kelvarin"_qs));
    QCOMPARE(QString::fromUtf8(f.err).count(f.path(u"Zol.mdb"_qs)), 1); // the file named once
    // Reading is tried too, because it must give the same refusal and name the file just once. The
    // last check compares the bytes after both commands.
    QCOMPARE(f.run({u"--mese"_qs}), int(ExitFailed));
    QCOMPARE(QString::fromUtf8(f.err).count(f.path(u"Zol.mdb"_qs)), 1);
    QCOMPARE(readFile(f.path(u"Zol.mdb"_qs)), garbage);
}

// Notes written by other programs straight into the table: the listing reads
// them from the engine's bytes and must show them as the program does.
void TestCommandLine::notesAsStored_data()
{
    QTest::addColumn<QString>("note"); // an SQL expression
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QJsonValue>("json");

    // In the text, NULL and an empty note look alike and leave no blanks at the end of the line.
    // In JSON they differ: null for the first, an empty string for the second. A missing key would
    // be undefined and would not equal null.
    QTest::newRow("null") << u"NULL"_qs << QByteArray("  09:00:00  Settimanale\n") << QJsonValue();
    QTest::newRow("empty, not null") << u"''"_qs << QByteArray("  09:00:00  Settimanale\n")
                                     << QJsonValue(u""_qs);
    // The text listing takes CR LF as one line end and shows the last empty line as bare
    // indentation. JSON keeps the note as stored, with its CR LF pairs.
    QTest::newRow("lines ended by CR LF, a last empty one")
        << u"'uno' || char(13, 10) || 'due' || char(13, 10)"_qs
        << QByteArray("  09:00:00  Settimanale  uno\n"
                      "            due\n"
                      "            \n")
        << QJsonValue(u"uno\r\ndue\r\n"_qs);
    // When the note starts with a line break, the heading line ends after the kind, without
    // trailing blanks, and the text begins on the next line.
    QTest::newRow("a first empty line") << u"char(10) || 'sotto'"_qs
                                        << QByteArray("  09:00:00  Settimanale\n"
                                                      "            sotto\n")
                                        << QJsonValue(u"\nsotto"_qs);
    // The bytes are a, b, FF, c, and FF can never occur in UTF-8. The expected literal is split
    // before the "c", since otherwise that letter would be read as one more hex digit of the
    // escape.
    QTest::newRow("bytes that are not UTF-8 read as the replacement character")
        << u"CAST(X'6162FF63' AS TEXT)"_qs
        << QByteArray("  09:00:00  Settimanale  ab\xef\xbf\xbd" "c\n")
        << QJsonValue(u"ab\ufffdc"_qs);
    // The lengths are given because a plain C string would end at the NUL. The note has 8 bytes
    // but 7 UTF-16 units, as "à" takes two bytes in UTF-8.
    QTest::newRow("accents and a NUL kept")
        << u"CAST(X'67C3A000646F706F' AS TEXT)"_qs
        << QByteArray("  09:00:00  Settimanale  g\xc3\xa0\0dopo\n", 34)
        << QJsonValue(QStringView(u"g\u00e0\0dopo", 7).toString());
}

void TestCommandLine::notesAsStored()
{
    QFETCH(QString, note);
    QFETCH(QByteArray, entry);
    QFETCH(QJsonValue, json);
    CliFixture f;
    QVERIFY(f.seed({}));
    {
        // The row is written over a separate, named connection, so the notes do not pass through
        // the store's own insert and can be NULL or invalid text.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_qs, u"raw"_qs);
        db.setDatabaseName(f.path(u"Zol.mdb"_qs));
        QVERIFY(db.open());
        QSqlQuery q(db);
        // Wednesday 2 December 2026, 09:00; weekly, so also on the 9th.
        QVERIFY2(q.exec(u"INSERT INTO zol (Data, Note, Tipo) VALUES (46358.375, "_qs % note
                        % u", 'Settimanale')"_qs),
                 qPrintable(q.lastError().text()));
    }
    // A connection may be removed only when no QSqlDatabase or QSqlQuery still uses it. The block
    // above ends both first.
    QSqlDatabase::removeDatabase(u"raw"_qs);

    // The 9th shows the row as a repetition; the month below shows it on the 2nd as stored. The
    // two listings together cover both groups and both output forms.
    QCOMPARE(f.run({u"--agenda"_qs, u"2026-12-09"_qs}), int(ExitOk));
    QCOMPARE(f.out, QByteArray("Agenda di mercoled\xc3\xac 09/12/2026\n"
                               "Promemoria gi\xc3\xa0 scadenzati\n"
                               "  (nessuno)\n"
                               "Promemoria di prossima scadenzatura\n")
                 + entry);
    QCOMPARE(f.run({u"--mese"_qs, u"2026-12"_qs, u"--dettaglio"_qs, u"--json"_qs}), int(ExitOk));
    const QJsonArray days = parseObject(f.out).value(u"giorni").toArray();
    // Index 1 is 2 December, the date in the table. The repetitions on later days are in the other
    // group.
    const QJsonObject stored = days.at(1).toObject().value(u"gia_scadenzati").toArray().at(0).toObject();
    QCOMPARE(stored.value(u"note"), json);
    QCOMPARE(stored.value(u"tipo").toString(), u"Settimanale"_qs);
}

// A kind that returns to its initial day cannot be placed without one: the
// listing stops at the first such day, and on it at the first row in the
// day's order (latest time first), whatever order the rows were stored in.
void TestCommandLine::missingInitialDayNamesTheFirstRow()
{
    CliFixture f;
    QVERIFY(f.seed({
        reminder(DateTime::encode(2026, 11, 10, 8, 0), u"Mensile"_qs, u"mattina"_qs),
        reminder(DateTime::encode(2026, 11, 12, 20, 0), u"Mensile"_qs, u"sera"_qs),
        // Two months apart: December is not one of its months.
        reminder(DateTime::encode(2026, 11, 5, 23, 0), u"Bimestrale"_qs, u"saltato"_qs),
    }));
    // Both monthly rows fail on the same first day, and 20:00 comes before 08:00 in the day's
    // order, so reminder 2 is named. The 23:00 row would come before both, but from November it
    // goes on to January and is not asked about in December.
    QCOMPARE(f.run({u"--mese"_qs, u"2026-12"_qs}), int(ExitFailed));
    QVERIFY2(f.err.contains("promemoria n. 2 ha un tipo"), f.err.constData());
    // The failure leaves no half-printed month: the output is empty and not cut off at the bad
    // day.
    QCOMPARE(f.out, QByteArray());
    // Before the rows' month nothing needs the initial day.
    QCOMPARE(f.run({u"--mese"_qs, u"2026-10"_qs}), int(ExitOk));
}

void TestCommandLine::monthForms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("first");

    QTest::newRow("ISO") << u"2025-03"_qs << QDate(2025, 3, 1);
    QTest::newRow("ISO, one digit, blanks around") << u" \t2025-3\n"_qs << QDate(2025, 3, 1);
    QTest::newRow("Italian") << u"3/2025"_qs << QDate(2025, 3, 1);
    QTest::newRow("Italian, two digits, vertical blanks") << u"\v12/2025\f"_qs << QDate(2025, 12, 1);
    // The year always takes four digits, so year 1 is written 0001. Together with the refused year
    // 0 this marks the lower end of the range.
    QTest::newRow("year 1") << u"1/0001"_qs << QDate(1, 1, 1);
    QTest::newRow("three month digits") << u"2025-003"_qs << QDate();
    QTest::newRow("two year digits") << u"25-03"_qs << QDate();
    QTest::newRow("five year digits") << u"10000-01"_qs << QDate();
    QTest::newRow("month 13") << u"2025-13"_qs << QDate();
    QTest::newRow("month 0") << u"2025-0"_qs << QDate();
    QTest::newRow("year 0") << u"0000-01"_qs << QDate();
    QTest::newRow("slash with the year first") << u"2025/03"_qs << QDate();
    QTest::newRow("blank inside") << u"2025 -03"_qs << QDate();
    QTest::newRow("a sign") << u"2025-+3"_qs << QDate();
    QTest::newRow("two dashes") << u"2025--3"_qs << QDate();
    QTest::newRow("trailing text") << u"12/2025x"_qs << QDate();
    QTest::newRow("no-break space is no blank") << u"2025-03\u00a0"_qs << QDate();
    // These characters count as digits in Unicode and would spell 2025. Only the ASCII digits are
    // accepted, so a general digit test would let this row through.
    QTest::newRow("digits of another script") << u"\u0662\u0660\u0662\u0665-03"_qs << QDate();
    QTest::newRow("empty") << QString() << QDate();
}

void TestCommandLine::monthForms()
{
    QFETCH(QString, text);
    QFETCH(QDate, first);
    // A refused text gives no value, which is compared here as the null date. The rows with
    // QDate() are therefore the ones that must be refused.
    QCOMPARE(parseCliMonth(text).value_or(QDate()), first);
}

void TestCommandLine::missingDatabaseIsEmptyAndNotCreated()
{
    CliFixture f;
    // Without a database the reading commands act as on an empty one and succeed. The check at the
    // end shows that none of the three made the file.
    QCOMPARE(f.run({u"--scadenti"_qs}), int(ExitOk));
    QCOMPARE(f.run({u"--agenda"_qs, u"20/12/2026"_qs}), int(ExitOk));
    QVERIFY(f.out.contains("(nessuno)"));
    QCOMPARE(f.run({u"--esporta"_qs, f.path(u"vuoto.ics"_qs)}), int(ExitOk));
    // An export without reminders still writes a complete calendar, closed by its last line.
    QVERIFY(readFile(f.path(u"vuoto.ics"_qs)).contains("END:VCALENDAR"));
    QVERIFY(!QFileInfo::exists(f.path(u"Zol.mdb"_qs)));
    QVERIFY(!QFileInfo::exists(f.path(u"kelvarin.ini"_qs)));
}

void TestCommandLine::settingsFileIsOnlyRead()
{
    CliFixture f;
    QVERIFY(f.seed(seedRows()));
    // Saturday is a working day in this file: the working-day reminder then
    // repeats on Saturday 2 January 2027, and S. Stefano stays a holiday.
    const QByteArray ini = "[Calendario]\r\nSabato=0\r\n; kept as it is\r\n";
    QVERIFY(writeFile(f.path(u"kelvarin.ini"_qs), ini));
    // The time is taken before the first run. Comparing bytes alone would miss a settings file
    // rewritten with the same content.
    const QDateTime modified = QFileInfo(f.path(u"kelvarin.ini"_qs)).lastModified();
    QCOMPARE(f.run({u"--mese"_qs, u"2026-12"_qs, u"--json"_qs}), int(ExitOk));
    const QJsonArray days = parseObject(f.out).value(u"giorni").toArray();
    QCOMPARE(days.at(4).toObject().value(u"festivo").toBool(), false);  // Saturday 5th
    // In 2026 S. Stefano falls on a Saturday. Making Saturdays working days must not cancel a
    // holiday that has its own name.
    QCOMPARE(days.at(25).toObject().value(u"festivo").toBool(), true);  // S. Stefano
    QCOMPARE(f.run({u"--agenda"_qs, u"2027-01-02"_qs}), int(ExitOk));
    QVERIFY2(f.out.contains("07:00:00  Giornaliero (lavorativo)  treno"), f.out.constData());
    QCOMPARE(readFile(f.path(u"kelvarin.ini"_qs)), ini);
    QCOMPARE(QFileInfo(f.path(u"kelvarin.ini"_qs)).lastModified(), modified);
}

void TestCommandLine::busyDatabase_data()
{
    QTest::addColumn<QString>("lock");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");

    // Another writer holds the write lock: reading goes on, writing waits and gives up.
    QTest::newRow("write lock: the agenda still reads")
        << u"IMMEDIATE"_qs << QStringList{u"--agenda"_qs, u"20/12/2026"_qs} << int(ExitOk);
    QTest::newRow("write lock: add waits, then gives up")
        << u"IMMEDIATE"_qs << QStringList{u"--aggiungi"_qs, u"20/12/2026"_qs, u"x"_qs} << int(ExitBusy);
    QTest::newRow("write lock: import waits, then gives up")
        << u"IMMEDIATE"_qs << QStringList{u"--importa"_qs, u"@/uno.ics"_qs} << int(ExitBusy);
    // A reader cannot get past this lock either. The case checks that the refusal is reported as
    // busy, with its own exit status, and not as a broken file.
    QTest::newRow("exclusive lock: even reading gives up, not taken for damage")
        << u"EXCLUSIVE"_qs << QStringList{u"--mese"_qs} << int(ExitBusy);
}

void TestCommandLine::busyDatabase()
{
    QFETCH(QString, lock);
    QFETCH(QStringList, args);
    QFETCH(int, status);
    CliFixture f;
    QVERIFY(f.seed(seedRows()));
    QVERIFY(writeFile(f.path(u"uno.ics"_qs),
                      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//y//EN\r\nBEGIN:VEVENT\r\n"
                      "UID:uno@test\r\nDTSTAMP:20261201T000000Z\r\nDTSTART:20261220T100000\r\n"
                      "SUMMARY:uno\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"));
    for (QString &a : args)
        a.replace(u"@/"_qs, f.folder() + u'/');

    // A second process holds the lock, mid-write, as long as its input stays open.
    QProcess holder;
    // The lock is held by another process, as it would be in use. With isolation_level=None Python
    // opens no transaction of its own, so the BEGIN in the script decides the kind of lock.
    // Reading its standard input then blocks it until the test closes that channel.
    holder.start(u"python3"_qs,
                 {u"-c"_qs, u"import sqlite3, sys\n"
                            "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                            "db.execute('BEGIN %1')\n"
                            "db.execute(\"INSERT INTO zol (Data, Tipo) VALUES (1, 'Singolo')\")\n"
                            "print('locked', flush=True)\n"
                            "sys.stdin.read()\n"
                            "db.execute('ROLLBACK')\n"_qs.arg(lock),
                  f.path(u"Zol.mdb"_qs)});
    QVERIFY(holder.waitForStarted());
    QByteArray said;
    // "locked" is printed only after the insert, so from here on the lock is certainly held. The
    // output is added up because it may arrive in pieces.
    QTRY_VERIFY_WITH_TIMEOUT((said += holder.readAllStandardOutput()).contains("locked"), 10000);

    QElapsedTimer waited;
    waited.start();
    QCOMPARE(f.run(args), status);
    if (status == ExitBusy) {
        // Giving up at once would return the same status, so the elapsed time is what shows that
        // the command waited for the lock.
        QVERIFY(waited.elapsed() >= 2000); // it waited a few seconds first
        QVERIFY2(QString::fromUtf8(f.err).contains(u"Il database è occupato da un altro programma"_qs),
                 f.err.constData());
    }
    // Closing the channel ends the script's read, and it rolls back. This must come before rows(),
    // which could not read under the exclusive lock.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(5000));
    QCOMPARE(f.rows().size(), seedRows().size()); // nothing half-written
}

void TestCommandLine::realExecutable()
{
    // The executable runs without a display and without Qt Widgets.
    QTemporaryDir dir;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"DISPLAY"_qs);
    env.remove(u"WAYLAND_DISPLAY"_qs);
    // No such platform plugin exists, so a program that started a graphical application would fail
    // at once, even on a machine with a display.
    env.insert(u"QT_QPA_PLATFORM"_qs, u"none-at-all"_qs);
    p.setProcessEnvironment(env);
    // A timeout or a crash gives -1, which none of the expected exit statuses equals, so neither
    // can pass for a normal end.
    auto run = [&](const QStringList &args) {
        p.start(QStringLiteral(KELVARINCTL), args + QStringList{u"--cartella"_qs, dir.path()});
        return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };

    QCOMPARE(run({u"--help"_qs}), 0);
    QVERIFY(p.readAllStandardOutput().contains("--aggiungi DATA NOTA"));

    // Due now (long past) and far in the future: the exit status tells.
    QCOMPARE(run({u"--aggiungi"_qs, u"2999-01-01T09:00"_qs, u"futuro"_qs}), 0);
    QCOMPARE(run({u"--scadenti"_qs}), 0);
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
    QCOMPARE(run({u"--aggiungi"_qs, u"01/01/2001 09:00"_qs, u"passato"_qs}), 0);
    QCOMPARE(run({u"--scadenti"_qs}), 1);
    QCOMPARE(p.readAllStandardOutput(), QByteArray("01/01/2001 09:00:00  Singolo  preavviso 0  passato\n"));

    QCOMPARE(run({u"--boh"_qs}), 2);
    QVERIFY(p.readAllStandardError().contains("opzione sconosciuta"));
    QVERIFY(!QFileInfo::exists(dir.filePath(u"kelvarin.ini"_qs)));
}

namespace {

// kelvarinctl run as the user nobody (root reads any file, and has a home).
struct AsNobody
{
    QProcess p;
    QByteArray out;
    QByteArray err;

    // Only root can change to another user, and the change is made by setpriv. Tests that use this
    // type skip themselves when either is missing.
    static bool available()
    {
        return ::geteuid() == 0 && QFileInfo::exists(u"/usr/bin/setpriv"_qs);
    }
    // The supplementary groups are dropped together with the user and group ids. Keeping root's
    // groups could still open files that nobody must not read.
    int run(const QStringList &args, const QProcessEnvironment &env)
    {
        p.setProcessEnvironment(env);
        p.start(u"/usr/bin/setpriv"_qs, QStringList{u"--reuid=65534"_qs, u"--regid=65534"_qs,
                                                   u"--clear-groups"_qs, QStringLiteral(KELVARINCTL)}
                                            + args);
        if (!p.waitForFinished(20000))
            return -1;
        out = p.readAllStandardOutput();
        err = p.readAllStandardError();
        return p.exitCode();
    }
};

} // namespace

void TestCommandLine::unreadableDatabaseIsNotCalledDamaged()
{
    if (!AsNobody::available())
        QSKIP("needs root and setpriv to run the command as another user");
    CliFixture f;
    QVERIFY(f.seed(seedRows()));
    // A healthy database of root's, mode 600, in a folder anyone may enter.
    QVERIFY(QFile::setPermissions(f.path(u"Zol.mdb"_qs),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // A QTemporaryDir is open to its owner only. Without this step the other user would be stopped
    // at the folder, and the test would not reach the file whose permissions it is about.
    QVERIFY(QFile::setPermissions(f.folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                  | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                  | QFileDevice::ExeOther));
    AsNobody nobody;
    QCOMPARE(nobody.run({u"--cartella"_qs, f.folder(), u"--agenda"_qs, u"20/12/2026"_qs},
                        QProcessEnvironment::systemEnvironment()),
             int(ExitFailed));
    const QString err = QString::fromUtf8(nobody.err);
    QVERIFY2(err.contains(u"il file non si può leggere (permesso negato"_qs), qPrintable(err));
    // A file that cannot be read says nothing about its content, so the message must not call it
    // damaged. The rows counted afterwards show that the database is intact.
    QVERIFY2(!err.contains(u"danneggiato"_qs), qPrintable(err));
    QCOMPARE(f.rows().size(), seedRows().size());
}

void TestCommandLine::withoutHomeTheCommandSpeaks()
{
    if (!AsNobody::available())
        QSKIP("needs root and setpriv to run the command as another user");
    // nobody's home does not exist: the data folder cannot be made.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No --cartella is given here, so the command has to find its default folder. With both
    // variables gone it falls back on the home of the user's account.
    env.remove(u"HOME"_qs);
    env.remove(u"XDG_CONFIG_HOME"_qs);
    AsNobody nobody;
    QCOMPARE(nobody.run({u"--aggiungi"_qs, u"20/12/2026"_qs, u"x"_qs}, env), int(ExitFailed));
    const QString err = QString::fromUtf8(nobody.err);
    QVERIFY2(err.startsWith(u"kelvarinctl: non posso creare la cartella dei dati /nonexistent/"_qs),
             qPrintable(err));
    // The message must fit a command that just ends, and its path must have no doubled slash from
    // joining an empty or slash-ended part.
    QVERIFY2(!err.contains(u"verrà chiuso"_qs) && !err.contains(u"//"_qs), qPrintable(err));
}

void TestCommandLine::fullDiskReportsTheFirstError()
{
    if (::geteuid() != 0)
        QSKIP("needs root to mount a small file system");
    QTemporaryDir base;
    const QString folder = base.filePath(u"piccolo"_qs);
    // Declared after the temporary folder, the disk is destroyed before it, so the folder it is
    // mounted on is still there at that moment.
    SmallDisk disk(folder, 600);
    if (!disk.mounted())
        QSKIP("no small file system could be mounted");
    CliFixture f;
    // The database on the small disk; the file to import beside the test.
    QVERIFY(QFile::copy(templatePath(), folder + u"/Zol.mdb"_qs));
    // 3000 events with a 300-character title come to more than 900 000 bytes, too much for a
    // filled disk. Their UIDs differ, so none can be taken for a repeat of another.
    QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//IT\r\n";
    for (int i = 0; i < 3000; ++i)
        ics += "BEGIN:VEVENT\r\nUID:e" + QByteArray::number(i) + "@t\r\nDTSTART:20270110T100000\r\n"
            "SUMMARY:" + QByteArray(300, 'x') + "\r\nEND:VEVENT\r\n";
    ics += "END:VCALENDAR\r\n";
    QVERIFY(writeFile(f.path(u"molti.ics"_qs), ics));
    // The disk is filled after the database has been copied onto it, so the import opens a good
    // database and fails only when it writes.
    disk.fill();

    // The fixture's run() always names its own folder, so the command line is built here directly
    // to work on the small disk.
    CommandLine cli(f.clock, QStringLiteral(KELVARIN_BIN_DIR));
    QCOMPARE(cli.run({u"kelvarinctl"_qs, u"--cartella"_qs, folder, u"--importa"_qs,
                      f.path(u"molti.ics"_qs)}),
             int(ExitFailed));
    QString err = QString::fromUtf8(cli.err());
    QVERIFY2(err.contains(u"disco pieno"_qs), qPrintable(err));
    // After a failed write, undoing the transaction can fail too. The user must read the first
    // cause, the full disk, and not the error that followed from it.
    QVERIFY2(!err.contains(u"rollback"_qs), qPrintable(err));
    disk.release();
    // The space is given back before the table is read. Zero rows show that the import is all or
    // nothing, also when it breaks off midway.
    QCOMPARE(f.rows(folder).size(), 0);

    // The export's file on the full disk.
    QVERIFY(f.seed(seedRows()));
    // Now the database is in the fixture's folder with room to spare, and only the export file is
    // on the full disk. The failure can then come from writing that file alone.
    disk.fill();
    CommandLine out(f.clock, QStringLiteral(KELVARIN_BIN_DIR));
    QCOMPARE(out.run({u"kelvarinctl"_qs, u"--cartella"_qs, f.folder(), u"--esporta"_qs,
                      folder + u"/uscita.ics"_qs}),
             int(ExitFailed));
    err = QString::fromUtf8(out.err());
    QVERIFY2(err.contains(u"non posso scrivere il file "_qs % folder % u"/uscita.ics: disco pieno"_qs),
             qPrintable(err));
    disk.release();
    QVERIFY(!QFileInfo::exists(folder + u"/uscita.ics"_qs));
    // The pattern and the hidden files also cover a temporary file named after the target. A
    // failed export may leave neither the file nor its beginnings.
    QVERIFY(QDir(folder).entryList({u"uscita.ics*"_qs}, QDir::Files | QDir::Hidden).isEmpty());
}

void TestCommandLine::monthJsonIsTheDocument()
{
    // Written as a stream, the month reads as the document it stands for:
    // notes with quotes, backslashes, control characters and more lines.
    CliFixture f;
    QList<Reminder> rows = seedRows();
    rows << reminder(DateTime::encode(2026, 12, 3, 9, 0), u"Singolo"_qs,
                     u"\"virgolette\" \\ barra\ttab\u0001\r\nsotto àè €"_qs);
    // An empty and a null note are added as separate rows, since a streaming writer could easily
    // treat them differently from the document.
    rows << reminder(DateTime::encode(2026, 12, 4, 9, 0), u"Singolo"_qs, QString(u""_qs));
    rows << reminder(DateTime::encode(2026, 12, 5, 9, 0), u"Singolo"_qs, QString());
    QVERIFY(f.seed(rows));
    // The month is written with and without the entries of the days, and both forms are compared
    // with the document.
    for (const bool detail : {false, true}) {
        QStringList args{u"--mese"_qs, u"2026-12"_qs, u"--json"_qs};
        if (detail)
            args << u"--dettaglio"_qs;
        QCOMPARE(f.run(args), int(ExitOk));
        QJsonParseError error{};
        // Comparing parsed objects leaves out spacing and the order of keys, which JSON does not
        // fix. The error check comes first, because broken text would also give an object, an
        // empty one.
        const QJsonDocument streamed = QJsonDocument::fromJson(f.out, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QVERIFY(f.out.endsWith("}\n"));

        ReminderStore store(f.folder());
        QVERIFY(store.openDirect());
        DayListingBuilder builder(QDate(2026, 12, 1), QDate(2026, 12, 31), true, detail);
        // The limit is the first moment after the month, so a reminder on 31 December at any hour
        // is included. Rows from earlier months are visited too, as they may repeat in December.
        QVERIFY(store.visitNotDoneBefore(DateTime::encode(2027, 1, 1),
                                         [&builder](const ReminderRowView &r) { builder.add(r); }));
        const DayListing listing = builder.finish();
        QCOMPARE(streamed.object(), monthJson(listing, QDate(2026, 12, 1), detail));
    }
}

void TestCommandLine::monthJsonWithinTwiceTheText()
{
    // 20 000 daily reminders: every day of the month lists all of them.
    CliFixture f;
    {
        ReminderStore store(f.folder());
        // One transaction for the 20 000 rows avoids a commit to disk for each of them, which
        // would make the test very slow.
        QVERIFY(store.createDatabase(templatePath()) && store.open() && store.beginTransaction());
        // 1 + i % 30 runs from 1 to 30, so the starting dates stay within November and each row
        // already repeats on 1 December. That makes 31 × 20 000 = 620 000 entries to print.
        for (int i = 0; i < 20000; ++i)
            QVERIFY(store.insertReminder(reminder(DateTime::encode(2026, 11, 1 + i % 30, i % 24, 0),
                                                  u"Giornaliero"_qs,
                                                  u"promemoria n. "_qs % QString::number(i))));
        QVERIFY(store.commit());
    }
    if (!QFileInfo::exists(u"/usr/bin/time"_qs))
        QSKIP("/usr/bin/time is not installed");
    // Peak memory is measured in a process of its own, as this one already holds the test's data.
    // %M reports the largest resident size in KB, and -o sends it to a file, away from the
    // command's messages. A timeout or a failed command gives -1.
    auto peakKb = [&](const QStringList &args) {
        const QString report = f.path(u"picco.txt"_qs);
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(u"/usr/bin/time"_qs, QStringList{u"-f"_qs, u"%M"_qs, u"-o"_qs, report,
                                                 QStringLiteral(KELVARINCTL), u"--cartella"_qs,
                                                 f.folder(), u"--mese"_qs, u"2026-12"_qs,
                                                 u"--dettaglio"_qs}
                                         + args);
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            return -1L;
        return readFile(report).trimmed().toLong();
    };
    // The text listing of the same month is the yardstick, so the limit does not depend on the
    // machine. Both values must be above 0 first: a failed JSON run would give -1 and pass the
    // comparison.
    const long text = peakKb({});
    QVERIFY(text > 0);
    const long json = peakKb({u"--json"_qs});
    QVERIFY(json > 0);
    // Holding the whole JSON document in memory would need far more than the text does, so this
    // limit guards the streamed writing.
    QVERIFY2(json <= 2 * text, qPrintable(QString::number(json) % u" KB against "_s
                                          % QString::number(text) % u" KB"_s));
}

// The guiless main creates a core application without a display. The moc output is included after
// it because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
