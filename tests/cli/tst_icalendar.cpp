/*
 * Runs calendar exports and imports through a CliFixture and checks exit status, messages, file
 * text and stored rows. Reminders are seeded into one fixture, exported to an .ics file and
 * usually imported into a second, empty fixture, so what comes back can only have come from the
 * file. Other tests write small calendars by hand from kHead, kGood and kTail, whose line counts
 * fix the line numbers expected in the messages. Python's icalendar module and libical serve as
 * independent readers of the exported file. The slots share no fixture, but the memory check of
 * the last one counts child processes started by earlier ones.
 */
#include "clifixture.h"

#include "ical/icalendarfile.h"

#include "rules/recurrencekind.h"
#include "rules/workingdayrule.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTimeZone>

#include <libical/ical.h>
#include <sys/resource.h>

using namespace kelvarin;
using namespace kelvarin::test;
using namespace Qt::StringLiterals;

// Lets QtTest keep a DateTime in a data column: addColumn<DateTime> and QFETCH need the type known
// to the meta-type system. The macro has to stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(kelvarin::DateTime)

namespace {

// Every kind once, with dates, times, advance notices and notes that test the
// file format: line breaks (also Windows ones), the characters iCalendar
// escapes, an empty and a missing note, long lines, dates that a short month
// cut back below the initial day, month-end kinds stored before the month end.
QList<Reminder> allKinds()
{
    // Notes are dealt out by row index modulo the size of this list. The empty and the null entry
    // both matter: they compare equal with ==, and only the isNull() check in sameReminder() tells
    // them apart. The 300 x's exceed the 75 octets of an iCalendar line, so that note has to be
    // folded.
    const QStringList notes{
        u"semplice"_qs,
        u"due righe\nseconda"_qs,
        u"righe di Windows\r\naltra"_qs,
        u"punto e virgola; virgola, barra \\ due punti: fine"_qs,
        u"città – 20 € «citazione» 日本"_qs,
        QString(u""_qs),
        QString(),
        QString(300, u'x') + u" lunga"_qs,
        u"  spazi ai lati  "_qs,
        u"tab\tdentro"_qs,
    };
    QList<Reminder> rows;
    int i = 0;
    for (const RecurrenceKind &k : recurrenceKinds()) {
        Reminder r;
        r.tipo = k.text();
        // The index spreads the values while keeping every date valid: days come out as 1, 8, 15
        // or 22, so no month is too short. Index 5 gives 8 June 2026 at 05:05, since 35 % 28 = 7
        // and 65 % 60 = 5.
        r.data = DateTime::encode(2026, 1 + i % 12, 1 + (i * 7) % 28, i % 24, (i * 13) % 60);
        // Stays within 0 to 255. Index 7 gives 259 % 256 = 3.
        r.ggant = (i * 37) % 256;
        r.note = notes.at(i % notes.size());
        // Other kinds leave ggIniziale unset. rulesAloneGiveTheKindsBack() dereferences it for
        // every kind with keepsInitialDay, so a row of such a kind must have it.
        if (k.keepsInitialDay)
            r.ggIniziale = r.data.day();
        rows << r;
        ++i;
    }
    // A monthly reminder that a tick left on 28 February (initial day 31) and
    // a yearly one of 29 February on a common year.
    rows << reminder(DateTime::encode(2027, 2, 28, 9, 0), u"Mensile"_qs, u"tagliato"_qs, 1, 31);
    rows << reminder(DateTime::encode(2027, 2, 28, 7, 0), u"Annuale"_qs, u"bisestile"_qs, 0, 29);
    // On 29 March 2026 clocks in Rome jump from 02:00 to 03:00, so 02:30 does not exist on that
    // day. The stored wall time must still survive the round trip unchanged.
    rows << reminder(DateTime::encode(2026, 3, 29, 2, 30), u"Singolo"_qs, u"ora legale"_qs);
    // A date long before 1970, so a start with a negative Unix time is covered as well.
    rows << reminder(DateTime::encode(1850, 6, 1, 12, 0), u"Decennale"_qs, u"antico"_qs, 0, 1);
    return rows;
}

// Stops at the first field that differs and describes it in why, which is left untouched when the
// reminders are equal. The id is not compared, because an imported row gets its id from another
// database.
bool sameReminder(const Reminder &a, const Reminder &b, QString *why)
{
    auto differ = [why](const QString &what, const QString &x, const QString &y) {
        *why = what % u": "_s % x % u" / "_s % y;
        return false;
    };
    if (a.data != b.data)
        return differ(u"data"_qs, QString::number(a.data.serial(), 'f', 9),
                      QString::number(b.data.serial(), 'f', 9));
    if (a.tipo != b.tipo)
        return differ(u"tipo"_qs, a.tipo, b.tipo);
    if (a.ggant != b.ggant)
        return differ(u"ggant"_qs, QString::number(a.ggant), QString::number(b.ggant));
    // The null state is compared separately because a null and an empty QString are equal to each
    // other.
    if (a.note != b.note || a.note.isNull() != b.note.isNull())
        return differ(u"note"_qs, a.note, b.note);
    // The comparison is between optionals, so unset differs from a set 0. The value_or(0) serves
    // only the message, where an unset day is shown as 0.
    if (a.ggIniziale != b.ggIniziale)
        return differ(u"GgIniziale"_qs, QString::number(a.ggIniziale.value_or(0)),
                      QString::number(b.ggIniziale.value_or(0)));
    return true;
}

// r as the export writes it: a working-day kind saved off its rule starts
// on the rule's day (no settings file: Saturday is a holiday).
Reminder onRule(Reminder r)
{
    // An unknown kind, or one for which workingDayOnRule() gives no day, returns r unchanged.
    // Otherwise only the date is replaced and the time of day stays: Sunday 31/01/2027 08:30 of
    // "Fine mese (lavorativo)" becomes Friday 29/01/2027 08:30.
    if (const RecurrenceKind *kind = LookupKind(r.tipo)) {
        if (const auto day = workingDayOnRule(*kind, r.data.date(), true))
            r.data = r.data.replaceDate(day->year(), day->month(), day->day());
    }
    return r;
}

// The line of the BEGIN that opens the item holding uid.
int beginLineOf(const QByteArray &file, const QByteArray &uid)
{
    const QList<QByteArray> lines = file.split('\n');
    int begin = 0;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).startsWith("BEGIN:VEVENT") || lines.at(i).startsWith("BEGIN:VTODO"))
            begin = i + 1;
        // Splitting at the line feed leaves the carriage return on each line, hence trimmed().
        if (lines.at(i).trimmed() == "UID:" + uid)
            return begin;
    }
    return -1;
}

const QByteArray kHead = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//test//IT\r\n";
const QByteArray kGood = "BEGIN:VEVENT\r\nUID:buono@test\r\nDTSTAMP:20260101T000000Z\r\n"
                         "DTSTART:20261220T100000\r\nSUMMARY:buono\r\nEND:VEVENT\r\n";
const QByteArray kTail = "END:VCALENDAR\r\n";

} // namespace

// QtTest calls the private slots in the order of their declaration. A slot ending in _data is not
// a test itself: it fills the table from which the slot of the same name without the suffix is
// run, once per row.
class TestICalendar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTripOfEveryKind();
    void rulesAloneGiveTheKindsBack();
    void exportOpensElsewhere();
    void importOfAnotherProgramsFile_data();
    void importOfAnotherProgramsFile();
    void importTwiceAddsNothing();
    void badFiles_data();
    void badFiles();
    void allOrNothing();
    void workingDayOffItsRule();
    void endlessTimeZone_data();
    void endlessTimeZone();
    void foldInsideACharacter();
    void timeZoneCoversTheExportedDates();
    void largeFileInBoundedMemory();
};

void TestICalendar::roundTripOfEveryKind()
{
    CliFixture from;
    const QList<Reminder> rows = allKinds();
    QVERIFY(from.seed(rows));
    const QString file = from.path(u"tutti.ics"_qs);
    QCOMPARE(from.run({u"--esporta"_qs, file}), int(ExitOk));
    QVERIFY(from.out.startsWith(QByteArray("Esportati " + QByteArray::number(rows.size()) + " promemoria")));
    const QByteArray ics = readFile(file);
    QVERIFY(ics.contains("BEGIN:VTIMEZONE") && ics.contains("DTSTART;TZID=Europe/Rome:"));
    // The 31st of every month is every month's last day; the 29th of
    // February too. The kind itself travels in X-KELVARIN-TIPO.
    QVERIFY(!ics.contains("BYMONTHDAY=28,29,30,31;"));
    QVERIFY(ics.contains("RRULE:FREQ=MONTHLY;BYMONTHDAY=-1\r\n"));
    QVERIFY(ics.contains("RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1\r\n"));
    QVERIFY(ics.contains("RRULE:FREQ=MONTHLY;INTERVAL=3;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1"));
    QVERIFY(ics.contains("X-KELVARIN-TIPO:Decennale - fine mese (lavorativo)"));

    // A second, empty database, so a reminder cannot be taken for one already present and every
    // row must be rebuilt from the file.
    CliFixture to;
    QCOMPARE(to.run({u"--importa"_qs, file}), int(ExitOk));
    QVERIFY2(to.err.isEmpty(), to.err.constData());
    const QList<Reminder> back = to.rows();
    // The loop below only asks that each original has some match, so the equal count is what
    // excludes extra rows.
    QCOMPARE(back.size(), rows.size());
    // The export lists by date; match each imported row to its original.
    for (const Reminder &stored : rows) {
        const Reminder original = onRule(stored);
        bool found = false;
        QString why;
        for (const Reminder &b : back) {
            if (sameReminder(original, b, &why)) {
                found = true;
                break;
            }
        }
        if (!found) {
            // After a failed search, why describes the last row compared, which may be an
            // unrelated one. This second pass runs the comparison again on rows with the same kind
            // and date, so the message names the field that really went wrong, such as the note.
            for (const Reminder &b : back) {
                if (b.tipo == original.tipo && b.data == original.data)
                    sameReminder(original, b, &why);
            }
        }
        QVERIFY2(found, qPrintable(original.tipo % u" "_s % why));
    }
}

void TestICalendar::rulesAloneGiveTheKindsBack()
{
    // Another program keeps the standard properties and drops ours: every
    // kind must come back from its RRULE alone.
    CliFixture from;
    const QList<Reminder> rows = allKinds();
    QVERIFY(from.seed(rows));
    const QString file = from.path(u"tutti.ics"_qs);
    QCOMPARE(from.run({u"--esporta"_qs, file}), int(ExitOk));
    QByteArray stripped;
    // Each piece keeps its carriage return, so adding the line feed back restores the CRLF ending
    // of the lines that remain.
    for (const QByteArray &line : readFile(file).split('\n')) {
        if (!line.startsWith("X-KELVARIN"))
            stripped += line + '\n';
    }
    QVERIFY(writeFile(file, stripped));

    CliFixture to;
    QCOMPARE(to.run({u"--importa"_qs, file}), int(ExitOk));
    const QList<Reminder> back = to.rows();
    QCOMPARE(back.size(), rows.size());
    for (const Reminder &stored : rows) {
        Reminder original = onRule(stored);
        // A day no month of the rule passes comes back as the month's end.
        if (const RecurrenceKind *kind = LookupKind(original.tipo); kind && kind->keepsInitialDay) {
            // A step of a multiple of 12 months always lands in the same month, so that month's
            // own length is the limit. The leap year 2000 gives February 29 days. Other steps pass
            // through months of different lengths, and the limit is 31.
            const int longest =
                kind->stepMonths % 12 == 0 ? daysInMonth(2000, original.data.month()) : 31;
            // From this day on, the rule says the same as "last day of the month" and the original
            // kind cannot be told from it. "Mensile" with day 31 is expected as "Fine mese", and
            // "Annuale" with 29 February as "Annuale - fine mese". The initial day goes too, as
            // the month-end kinds are expected without one. The June reminder with initial day 1
            // is below its limit of 30 and keeps its kind.
            if (*original.ggIniziale >= longest) {
                original.tipo = original.tipo == u"Mensile" ? u"Fine mese"_s
                                                            : original.tipo % u" - fine mese"_s;
                original.ggIniziale.reset();
            }
        }
        const auto it = std::find_if(back.begin(), back.end(), [&](const Reminder &b) {
            return b.data == original.data && b.tipo == original.tipo && b.ggant == original.ggant
                && b.ggIniziale == original.ggIniziale;
        });
        QVERIFY2(it != back.end(), qPrintable(original.tipo));
        // The note is compared only where it has no carriage return, is not empty and has no white
        // space at its ends. roundTripOfEveryKind() compares those special notes exactly, with the
        // X-KELVARIN lines still in the file.
        if (!original.note.isEmpty() && !original.note.contains(u'\r')
            && original.note.trimmed() == original.note)
            QCOMPARE(it->note, original.note);
    }
}

void TestICalendar::exportOpensElsewhere()
{
    const QString python = QStandardPaths::findExecutable(u"python3"_qs, {u"/usr/bin"_qs});
    if (python.isEmpty())
        QSKIP("python3 is not installed");
    CliFixture f;
    QVERIFY(f.seed(allKinds()));
    const QString file = f.path(u"tutti.ics"_qs);
    QCOMPARE(f.run({u"--esporta"_qs, file}), int(ExitOk));
    QProcess p;
    // Exit status 77 is this script's own signal for a missing module and leads to a skip. A
    // failed assert or a parse error ends Python with another non-zero status and fails the test.
    p.start(python, {u"-c"_qs, u"import sys\n"
                               "try:\n    import icalendar\nexcept ImportError:\n    sys.exit(77)\n"
                               "cal = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())\n"
                               "events = cal.walk('VEVENT')\n"
                               "assert all(e.get('DTSTART').dt.tzinfo is not None for e in events)\n"
                               "print(len(events), sum(1 for e in events if e.get('RRULE')))\n"_qs,
                     file});
    QVERIFY(p.waitForFinished(30000));
    if (p.exitCode() == 77)
        QSKIP("Python's icalendar module is not installed");
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    // Every event read back with its zone; all but the one-offs with a rule.
    QCOMPARE(p.readAllStandardOutput().trimmed(), QByteArray("42 40"));
}

void TestICalendar::importOfAnotherProgramsFile_data()
{
    // Column names and types must match the QFETCH calls of the test exactly. An initialDay of 0
    // stands for a reminder without one, since the test compares it with value_or(0).
    QTest::addColumn<QByteArray>("uid");
    QTest::addColumn<DateTime>("data");
    QTest::addColumn<QString>("tipo");
    QTest::addColumn<int>("ggant");
    QTest::addColumn<int>("initialDay");
    QTest::addColumn<QString>("note");
    QTest::addColumn<bool>("approximated");

    // 16:30 in Rome in September is 14:30 UTC, as summer time is two hours ahead.
    QTest::newRow("UTC time to local, a description that repeats the summary")
        << QByteArray("uid1@example.com") << DateTime::encode(1996, 9, 18, 16, 30) << u"Singolo"_qs
        << 0 << 0
        << u"Networld+Interop Conference and Exhibit\n"
           "Atlanta World Congress Center\nAtlanta, Georgia"_qs
        << false;
    QTest::newRow("all-day yearly event at 09:00")
        << QByteArray("19970901T130000Z-123403@example.com") << DateTime::encode(1997, 11, 2, 9, 0)
        << u"Annuale"_qs << 0 << 2 << u"Our Blissful Anniversary"_qs << false;
    // New York is six hours behind Rome on this date, so 15:00 here is 09:00 there.
    QTest::newRow("every other week, New York time to Rome, summary and description joined")
        << QByteArray("every-other-week@example.com") << DateTime::encode(1997, 9, 2, 15, 0)
        << u"Bisettimanale"_qs << 0 << 0 << u"Every other week\nIn room 4"_qs << false;
    QTest::newRow("last day of the month")
        << QByteArray("last-day@example.com") << DateTime::encode(1997, 9, 30, 15, 0)
        << u"Fine mese"_qs << 0 << 0 << u"Last day of the month"_qs << false;
    // The event is not lost when its rule has no matching kind. It becomes a one-off on its first
    // date, and the rule's text is added to the note so that the user can still see it.
    QTest::newRow("first Friday: no kind, the rule kept in the note")
        << QByteArray("first-friday@example.com") << DateTime::encode(1997, 9, 5, 15, 0)
        << u"Singolo"_qs << 0 << 0
        << u"First Friday\n[Ricorrenza non importata: RRULE:FREQ=MONTHLY;BYDAY=1FR]"_qs << true;
    QTest::newRow("last work day, floating time")
        << QByteArray("last-work-day@example.com") << DateTime::encode(1997, 9, 30, 9, 0)
        << u"Fine mese (lavorativo)"_qs << 0 << 0 << u"Last work day of the month"_qs << true;
    QTest::newRow("two alarms: the longest advance, in whole days")
        << QByteArray("alarms@example.com") << DateTime::encode(1997, 3, 17, 14, 30)
        << u"Singolo"_qs << 2 << 0 << u"Dentist"_qs << false;
    // The advance is stored in whole days, so 15 minutes becomes 0. The change is not silent: the
    // entry must carry an approximation.
    QTest::newRow("a quarter of an hour rounds to no day")
        << QByteArray("quarter-hour@example.com") << DateTime::encode(1997, 3, 18, 9, 0)
        << u"Singolo"_qs << 0 << 0 << u"Call"_qs << true;
    QTest::newRow("to-do with a due date")
        << QByteArray("20070313T123432Z-456553@example.com") << DateTime::encode(2007, 5, 1, 9, 0)
        << u"Singolo"_qs << 0 << 0 << u"Submit Quebec Income Tax Return for 2006"_qs << false;
}

// Every data row imports the whole file again into a fresh database, and the row's uid only picks
// which entry to check. The exit status and the counts are therefore the same for all rows, and a
// new item in rfc5545.ics changes them for every row.
void TestICalendar::importOfAnotherProgramsFile()
{
    QFETCH(QByteArray, uid);
    QFETCH(DateTime, data);
    QFETCH(QString, tipo);
    QFETCH(int, ggant);
    QFETCH(int, initialDay);
    QFETCH(QString, note);
    QFETCH(bool, approximated);

    const QString file = QStringLiteral(KELVARIN_CLI_DATA "/rfc5545.ics");
    CliFixture f;
    // The first Friday cannot be repeated: the import says so, and still writes the rest.
    QCOMPARE(f.run({u"--importa"_qs, file, u"--json"_qs}), int(ExitImportPartial));
    const int fridayLine = beginLineOf(readFile(file), "first-friday@example.com");
    QVERIFY(QString::fromUtf8(f.err).contains(u"riga "_s % QString::number(fridayLine)
                                              % u": ricorrenza che Kelvarin non sa ripetere"_s));
    const QJsonObject report = QJsonDocument::fromJson(f.out).object();
    // One for each row of the data table, so every item imported from the file is also checked
    // field by field.
    QCOMPARE(report.value(u"importati").toArray().size(), 9);
    QCOMPARE(report.value(u"saltati").toArray().size(), 2); // a completed to-do, one without a date
    QCOMPARE(report.value(u"rifiutati").toArray().size(), 0);

    QJsonObject entry;
    // The JSON report ties the file to the database: the uid finds the entry, and the entry's id
    // then finds the stored row.
    for (const QJsonValue &v : report.value(u"importati").toArray()) {
        if (v.toObject().value(u"uid").toString().toUtf8() == uid)
            entry = v.toObject();
    }
    // An object still empty here means that the uid was not among the imported items. Without this
    // check the comparisons below would run on default values.
    QVERIFY(!entry.isEmpty());
    QCOMPARE(entry.value(u"riga").toInt(), beginLineOf(readFile(file), uid));
    QCOMPARE(entry.value(u"approssimazioni").toArray().isEmpty(), !approximated);

    const QList<Reminder> rows = f.rows();
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const Reminder &r) {
        return r.id == entry.value(u"id").toInteger();
    });
    QVERIFY(it != rows.end());
    QCOMPARE(it->data, data);
    QCOMPARE(it->tipo, tipo);
    QCOMPARE(it->ggant, ggant);
    QCOMPARE(it->ggIniziale.value_or(0), initialDay);
    QCOMPARE(it->note, note);
}

void TestICalendar::importTwiceAddsNothing()
{
    CliFixture f;
    QVERIFY(f.seed(allKinds()));
    const QString file = f.path(u"tutti.ics"_qs);
    QCOMPARE(f.run({u"--esporta"_qs, file}), int(ExitOk));
    // Back into the database it came from: every reminder is already there.
    QCOMPARE(f.run({u"--importa"_qs, file}), int(ExitOk));
    QVERIFY(f.out.contains("Importati 0 promemoria; 42 già presenti"));
    QCOMPARE(f.rows().size(), 42);

    // A file without UIDs twice into a fresh database.
    const QString other = f.path(u"senza-uid.ics"_qs);
    QVERIFY(writeFile(other, kHead
                                 + "BEGIN:VEVENT\r\nDTSTAMP:20260101T000000Z\r\n"
                                   "DTSTART:20261220T100000\r\nSUMMARY:senza uid\r\nEND:VEVENT\r\n"
                                 + kTail));
    CliFixture g;
    QCOMPARE(g.run({u"--importa"_qs, other}), int(ExitOk));
    QCOMPARE(g.run({u"--importa"_qs, other}), int(ExitOk));
    QCOMPARE(g.rows().size(), 1);
}

void TestICalendar::badFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("written");

    QTest::newRow("a broken line inside an event: that event only")
        << kHead + kGood
               + "BEGIN:VEVENT\r\nUID:rotto@test\r\nDTSTART:20261221T100000\r\n"
                 "questa riga non ha i due punti\r\nEND:VEVENT\r\n"
               + kTail
        << int(ExitImportPartial) << u"riga 13: riga non valida: questa riga non ha i due punti"_qs
        << 1;
    QTest::newRow("a broken line outside the events: nothing")
        << kHead + "riga sbagliata\r\n" + kGood + kTail << int(ExitFailed)
        << u"riga 4: riga non valida"_qs << 0;
    QTest::newRow("no end of the calendar: nothing")
        << kHead + kGood << int(ExitFailed) << u"riga 9: il file finisce senza END:VCALENDAR"_qs << 0;
    QTest::newRow("END of another component")
        << kHead + "BEGIN:VEVENT\r\nEND:VTODO\r\n" + kTail << int(ExitFailed)
        << u"riga 5: END:VTODO non corrisponde a BEGIN:VEVENT"_qs << 0;
    QTest::newRow("not an iCalendar file at all")
        << QByteArray("Nome,Data\r\ndentista,20/12/2026\r\n") << int(ExitFailed)
        << u"riga 1: non è un file iCalendar"_qs << 0;
    QTest::newRow("empty file") << QByteArray() << int(ExitFailed) << u"riga 1: il file è vuoto"_qs << 0;
    // The byte E0 is "à" in Latin-1. In UTF-8 it opens a three-byte sequence, which the line
    // ending here breaks off.
    QTest::newRow("text that is not UTF-8")
        << kHead + kGood + "BEGIN:VEVENT\r\nSUMMARY:citt\xe0\r\nEND:VEVENT\r\n" + kTail
        << int(ExitFailed) << u"riga 11: il testo non è UTF-8 valido"_qs << 0;
    QTest::newRow("event without a start")
        << kHead + kGood + "BEGIN:VEVENT\r\nUID:senza@test\r\nSUMMARY:quando?\r\nEND:VEVENT\r\n" + kTail
        << int(ExitImportPartial) << u"riga 10: manca DTSTART"_qs << 1;
    // Month 13, day 99 and hour 25 do not exist. Only the line number is expected, so the wording
    // of the reason may change freely.
    QTest::newRow("a start that is no date")
        << kHead + kGood
               + "BEGIN:VEVENT\r\nUID:data@test\r\nDTSTART:20261399T250000\r\nSUMMARY:x\r\nEND:VEVENT\r\n"
               + kTail
        << int(ExitImportPartial) << u"riga 10: "_qs << 1;
    // The status is partial, yet one reminder is written: the event itself is stored and only its
    // repetition is lost.
    QTest::newRow("a rule no kind can say: kept in the note")
        << kHead
               + "BEGIN:VEVENT\r\nUID:mar-gio@test\r\nDTSTART:20261201T100000\r\nSUMMARY:corso\r\n"
                 "RRULE:FREQ=WEEKLY;BYDAY=TU,TH\r\nEND:VEVENT\r\n"
               + kTail
        << int(ExitImportPartial) << u"riga 4: ricorrenza che Kelvarin non sa ripetere"_qs << 1;
    QTest::newRow("a rule with an end")
        << kHead
               + "BEGIN:VEVENT\r\nUID:count@test\r\nDTSTART:20261201T100000\r\nSUMMARY:dieci volte\r\n"
                 "RRULE:FREQ=DAILY;COUNT=10\r\nEND:VEVENT\r\n"
               + kTail
        << int(ExitImportPartial) << u"riga 4: ricorrenza che Kelvarin non sa ripetere"_qs << 1;
}

void TestICalendar::badFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(int, written);
    CliFixture f;
    const QString file = f.path(u"prova.ics"_qs);
    QVERIFY(writeFile(file, content));
    QCOMPARE(f.run({u"--importa"_qs, file}), status);
    const QString err = QString::fromUtf8(f.err);
    // The message must begin with the program's name and the file's path, and then contain the
    // expected text anywhere.
    QVERIFY2(err.startsWith(u"kelvarinctl: "_qs % file) && err.contains(message), qPrintable(err));
    QCOMPARE(f.rows().size(), written);
}

void TestICalendar::allOrNothing()
{
    CliFixture f;
    const QString file = f.path(u"prova.ics"_qs);
    // The same content as the "event without a start" row of badFiles_data(). There the good event
    // is written and the status is partial; with the option, one bad event keeps the good one out
    // too.
    QVERIFY(writeFile(file, kHead + kGood
                                + "BEGIN:VEVENT\r\nUID:senza@test\r\nSUMMARY:quando?\r\nEND:VEVENT\r\n"
                                + kTail));
    QCOMPARE(f.run({u"--importa"_qs, file, u"--tutto-o-niente"_qs}), int(ExitFailed));
    QVERIFY(QString::fromUtf8(f.err).contains(u"nessun promemoria importato (--tutto-o-niente)"_qs));
    QCOMPARE(f.rows().size(), 0);

    // A file over the limit is refused before it is read.
    const QString big = f.path(u"grande.ics"_qs);
    {
        QFile out(big);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QVERIFY(out.write(kHead + kGood) > 0);
        QVERIFY(out.resize(kMaxCalendarBytes + 1)); // sparse: no disk used
    }
    QCOMPARE(f.run({u"--importa"_qs, big}), int(ExitFailed));
    QVERIFY2(QString::fromUtf8(f.err).contains(u"è troppo grande (oltre 500 MB)"_qs), f.err.constData());
    QCOMPARE(f.rows().size(), 0);
}

void TestICalendar::workingDayOffItsRule()
{
    // Import: the kind's rule gives Friday 29/01/2027, not Sunday the 31st.
    CliFixture f;
    const QString file = f.path(u"lavorativo.ics"_qs);
    QVERIFY(writeFile(file, kHead
                                + "BEGIN:VEVENT\r\nUID:stipendi@test\r\nDTSTART:20270131T083000\r\n"
                                  "SUMMARY:stipendi\r\nX-KELVARIN-TIPO:Fine mese (lavorativo)\r\n"
                                  "END:VEVENT\r\n"
                                + kTail));
    QCOMPARE(f.run({u"--importa"_qs, file}), int(ExitOk));
    // The move is reported on standard output and the status stays ExitOk: a shifted day is a
    // notice, not an error.
    QVERIFY2(f.out.contains("riga 4: Il 31/01/2027 non \xc3\xa8 l'ultimo giorno lavorativo del mese: "
                            "spostato a venerd\xc3\xac 29/01/2027\n"),
             f.out.constData());
    QCOMPARE(f.rows().size(), 1);
    QCOMPARE(f.rows().first().data, DateTime::encode(2027, 1, 29, 8, 30));

    // Export: a reminder stored off its rule starts on the rule's day, which
    // its RRULE gives; one on its rule starts where it is.
    CliFixture g;
    // The two rules move in opposite directions. The month-end kind goes back from Sunday 31
    // January to Friday the 29th. The daily kind goes forward from Easter Monday, 29 March, to
    // Tuesday the 30th. Friday 26 February is already the last working day of its month and must
    // not move.
    QVERIFY(g.seed({reminder(DateTime::encode(2027, 1, 31, 8, 30), u"Fine mese (lavorativo)"_qs,
                             u"domenica"_qs),
                    reminder(DateTime::encode(2027, 3, 29, 7, 0), u"Giornaliero (lavorativo)"_qs,
                             u"pasquetta"_qs),
                    reminder(DateTime::encode(2027, 2, 26, 9, 0), u"Fine mese (lavorativo)"_qs,
                             u"venerdi"_qs)}));
    const QString out = g.path(u"uscita.ics"_qs);
    QCOMPARE(g.run({u"--esporta"_qs, out}), int(ExitOk));
    const QByteArray ics = readFile(out);
    QVERIFY(ics.contains("DTSTART;TZID=Europe/Rome:20270129T083000\r\n"));
    QVERIFY(ics.contains("DTSTART;TZID=Europe/Rome:20270330T070000\r\n"));
    QVERIFY(ics.contains("DTSTART;TZID=Europe/Rome:20270226T090000\r\n"));
    QVERIFY(!ics.contains("20270131T") && !ics.contains("20270329T"));
    // The database keeps what was stored.
    QCOMPARE(g.rows().first().data, DateTime::encode(2027, 1, 31, 8, 30));
}

void TestICalendar::endlessTimeZone_data()
{
    QTest::addColumn<QByteArray>("rule");
    QTest::newRow("hourly") << QByteArray("FREQ=HOURLY");
    QTest::newRow("every minute") << QByteArray("FREQ=MINUTELY;INTERVAL=1");
    QTest::newRow("every second") << QByteArray("FREQ=SECONDLY");
    // Looking at FREQ alone would let this one through: the frequency is yearly, but BYSECOND adds
    // changes within a minute.
    QTest::newRow("yearly, but at every second") << QByteArray("FREQ=YEARLY;BYSECOND=0,30");
}

void TestICalendar::endlessTimeZone()
{
    // A zone whose offset changes all the time, used by an event: the import
    // must end, quickly, and write nothing.
    QFETCH(QByteArray, rule);
    CliFixture f;
    const QString file = f.path(u"fuso.ics"_qs);
    QVERIFY(writeFile(file, kHead
                                + "BEGIN:VTIMEZONE\r\nTZID:Ostile\r\nBEGIN:STANDARD\r\n"
                                  "DTSTART:19700101T000000\r\nTZOFFSETFROM:+0100\r\n"
                                  "TZOFFSETTO:+0200\r\nRRULE:"
                                + rule
                                + "\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
                                  "BEGIN:VEVENT\r\nUID:ostile@test\r\n"
                                  "DTSTART;TZID=Ostile:20301220T100000\r\nSUMMARY:x\r\nEND:VEVENT\r\n"
                                + kTail));
    // Started as a process of its own, so that a hanging import can be killed and reported as a
    // failure instead of blocking the whole test run.
    QProcess p;
    p.start(QStringLiteral(KELVARINCTL), {u"--cartella"_qs, f.folder(), u"--importa"_qs, file});
    QElapsedTimer clock;
    clock.start();
    // Two limits: 20 s ends a hang, while the 5 s check below fails an import that does finish but
    // too slowly. The wait after kill() lets the process end before its QProcess is destroyed.
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        QFAIL("the import did not end within 20 s");
    }
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(p.exitCode(), int(ExitFailed));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains(u"riga 10: un fuso orario (VTIMEZONE) che cambia ogni ora, minuto o secondo"_qs),
             qPrintable(err));
    QCOMPARE(f.rows().size(), 0);
}

void TestICalendar::foldInsideACharacter()
{
    // "caffè": the fold falls between the two bytes of "è".
    CliFixture f;
    const QString file = f.path(u"piegata.ics"_qs);
    // "è" is C3 A8 in UTF-8. Removing the line break and the one space after it brings the two
    // bytes together again, so unfolding has to work on bytes, before the text is decoded or
    // checked as UTF-8.
    QVERIFY(writeFile(file, kHead
                                + "BEGIN:VEVENT\r\nUID:caffe@test\r\nDTSTART:20261220T100000\r\n"
                                  "SUMMARY:un caff\xc3\r\n \xa8 al bar\r\nEND:VEVENT\r\n"
                                + kTail));
    QCOMPARE(f.run({u"--importa"_qs, file}), int(ExitOk));
    QVERIFY2(f.err.isEmpty(), f.err.constData());
    QCOMPARE(f.rows().size(), 1);
    QCOMPARE(f.rows().first().note, u"un caffè al bar"_qs);
}

void TestICalendar::timeZoneCoversTheExportedDates()
{
    CliFixture f;
    QList<Reminder> rows;
    // Five yearly reminders from 20 to 24 December 2026, each with its own day as initial day.
    // With the July one below, the dates lie on both sides of a clock change, so the zone needs
    // both offsets.
    for (int i = 0; i < 5; ++i)
        rows << reminder(DateTime::encode(2026, 12, 20 + i, 9, 0), u"Annuale"_qs, u"x"_qs, 0,
                         20 + i);
    rows << reminder(DateTime::encode(2027, 7, 15, 9, 0), u"Singolo"_qs, u"estate"_qs);
    QVERIFY(f.seed(rows));
    const QString file = f.path(u"zona.ics"_qs);
    QCOMPARE(f.run({u"--esporta"_qs, file}), int(ExitOk));
    const QByteArray ics = readFile(file);
    const qsizetype from = ics.indexOf("BEGIN:VTIMEZONE");
    const qsizetype to = ics.indexOf("END:VTIMEZONE");
    QVERIFY(from >= 0 && to > from);
    const QByteArray zone = ics.mid(from, to - from);
    // No history before the first date: a few lines, not the zone's 1866 on.
    QVERIFY2(zone.count('\n') < 40, zone.constData());
    // No observance in the zone may start in the 1800s or 1900s.
    QVERIFY(!zone.contains("DTSTART:18") && !zone.contains("DTSTART:19"));

    // Another reader, with only the file's zone, puts both dates at the
    // right instant: winter (+01:00) and summer (+02:00).
    icalcomponent *cal = icalparser_parse_string(ics.constData());
    QVERIFY(cal);
    // Looks up the zone defined inside the file, not one known to the system. It belongs to cal,
    // so it must not be used after icalcomponent_free().
    icaltimezone *rome = icalcomponent_get_timezone(cal, "Europe/Rome");
    QVERIFY(rome);
    int checked = 0;
    for (icalcomponent *ev = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); ev;
         ev = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
        icaltimetype start = icalcomponent_get_dtstart(ev);
        // The expected instant comes from Qt's own zone data, independent of the file. 09:00 in
        // December must be 08:00 UTC, and 09:00 in July must be 07:00 UTC.
        const QDateTime local(QDate(start.year, start.month, start.day),
                              QTime(start.hour, start.minute), QTimeZone("Europe/Rome"));
        QCOMPARE(qint64(icaltime_as_timet_with_zone(start, rome)), local.toSecsSinceEpoch());
        ++checked;
    }
    icalcomponent_free(cal);
    // Guards against a loop that finds no events and so passes without comparing anything.
    QCOMPARE(checked, rows.size());
}

void TestICalendar::largeFileInBoundedMemory()
{
    // About 100 MB: 20 000 events with a long note each. Read in one
    // transaction, in memory that does not grow with the file.
    CliFixture f;
    const QString file = f.path(u"grande.ics"_qs);
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QVERIFY(out.write(kHead) > 0);
        QByteArray note = "DESCRIPTION:" + QByteArray(5000, 'n');
        // Folds the line as iCalendar asks, at most 75 octets each. The first holds 75; every
        // insertion adds three bytes, so a step of 76 leaves continuation lines of 74: the space
        // and 73 characters. The size is read again on each pass because the array grows.
        for (qsizetype at = 75; at < note.size(); at += 76)
            note.insert(at, "\r\n ");
        for (int i = 0; i < 20000; ++i) {
            // Months run from 01 to 09 and days from 10 to 19, so every date is valid: event 25
            // falls on 20270815. Dates repeat among the 20 000 events, but the UID and the summary
            // carry the index, so no two events are equal.
            const QByteArray event = "BEGIN:VEVENT\r\nUID:evento-" + QByteArray::number(i)
                + "@test\r\nDTSTART:20270" + QByteArray::number(1 + i % 9) + "1"
                + QByteArray::number(i % 10) + "T100000\r\nSUMMARY:evento "
                + QByteArray::number(i) + "\r\n" + note + "\r\nEND:VEVENT\r\n";
            QVERIFY(out.write(event) == event.size());
        }
        QVERIFY(out.write(kTail) > 0);
        // The memory limit below proves something only while the file is clearly larger than it.
        QVERIFY(out.size() > 100 * 1000 * 1000);
    }
    QProcess p;
    p.start(QStringLiteral(KELVARINCTL), {u"--cartella"_qs, f.folder(), u"--importa"_qs, file});
    QVERIFY(p.waitForFinished(300000));
    QCOMPARE(p.exitCode(), int(ExitOk));
    QVERIFY(p.readAllStandardOutput().contains("Importati 20000 promemoria"));
    rusage usage{};
    // Covers only children that have ended and been waited for, so it must come after
    // waitForFinished(). The figure is a maximum over all of them, including those of earlier
    // tests: a heavier child process started anywhere before this point would count against the
    // limit.
    QCOMPARE(::getrusage(RUSAGE_CHILDREN, &usage), 0);
    // Peak of the largest child so far, in KB: far below the file's size.
    QVERIFY2(usage.ru_maxrss < 80 * 1024, qPrintable(QString::number(usage.ru_maxrss)));
    QCOMPARE(f.rows().size(), 20000);
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestICalendar)
#include "tst_icalendar.moc"
