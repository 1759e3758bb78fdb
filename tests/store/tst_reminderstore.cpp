/*
 * Tests ReminderStore against real SQLite files: the table's own rules, the rule for when a
 * reminder is due, the order of the lists, migrations, the change log, and how damage, locks and
 * missing rights are reported. A StoreFixture gives each test a fresh database; setUp() also opens
 * it, while setUp(false) leaves it closed so that a RawDb can prepare or alter the file first.
 * RawDb is a second connection, used to act as another program, to inspect the schema and to ask
 * the engine for its query plans. Several tests compute the expected rows in C++ or plain SQL and
 * compare the store's answer with them. Many calls return a plain value, so lastError() is what
 * tells an empty result from a failure.
 */
#include "storefixture.h"

#include "../support/fifo.h"

#include "rules/timeofday.h"
#include "store/datafolder.h"
#include "store/reminderstore.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include <QTest>
#include <algorithm>
#include <functional>
#include <optional>
#include <sqlite3.h>
#include <sys/fsuid.h>
#include <unistd.h>

using namespace kelvarin;
using namespace kelvarin::test;
using namespace Qt::StringLiterals;

using StoreCall = std::function<bool(ReminderStore &)>;
// Lets a callable travel through a test table: QFETCH needs the type known to Qt's meta-type
// system.
Q_DECLARE_METATYPE(StoreCall)

namespace {
// The moment passed as "now" throughout, so that results at the exact limit do not depend on the
// clock.
const DateTime kNow = DateTime::encode(2024, 3, 14, 9, 0);
// A DateTime's serial counts days, so one millisecond is this fraction of it. Used to step just
// past a limit in either direction.
const double kMsec = 1.0 / 86'400'000.0;
} // namespace

// Slots run in the order of declaration, with initTestCase() first. Each test builds its own
// files, so none needs the result of another.
class TestReminderStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void dataFolderFollowsDocumentsFolder();
    void dataFolderFailureIsReported();

    void createdDatabaseHasTableDefaults();
    void idIsNeverReused();
    void tableRules_data();
    void tableRules();

    void dueRule_data();
    void dueRule();
    void dueStatementsUseTheIndexAndFollowTheRule();
    void markingEveryRowSeenHoldsLittleOfTheTable();
    void nextToComeIsTheFirstToComeDue();
    void dueRuleWithPutOff_data();
    void dueRuleWithPutOff();
    void putOffEndsWithATickOrANewDate();
    void migrationAddsPutOffAndRemakesTheIndex();
    void dueListIsNewestFirstWithAllFields();
    void dueListIsStaticUntilRequeried();
    void emptyDueListHasNoCurrentRow();

    void tickStatements();
    void changeObserverHearsThisConnectionsWrites_data();
    void changeObserverHearsThisConnectionsWrites();
    void purgeKeepsRecurringAndOpenReminders();
    void valuesAreBoundNotSpliced();

    void editorListMemos_data();
    void editorListMemos();
    void editorListOrderAndColumns();
    void editorOrderIsReadAFewRowsAtATime_data();
    void editorOrderIsReadAFewRowsAtATime();
    void editorOrderStatementsRangeOverTheirIndex();
    void notDoneByTimeOfDay();
    void notDoneByTimeOfDayReadsEveryFieldInTheEnginesOrder();
    void changeStampFollowsEveryWriter_data();
    void changeStampFollowsEveryWriter();
    void changeStampOfAClosedStore();

    void uidOfARowWithoutOne_data();
    void uidOfARowWithoutOne();
    void uidOfARowWithoutOneIsStable();

    void migrationAddsGgantOnce();
    void directOpenMigratesAndLists();
    void dueIndexIsMadeOnceOnAnExistingDatabase();
    void changeLogNamesTheRowsAWriteChanged_data();
    void changeLogNamesTheRowsAWriteChanged();
    void changeLogIsGivenToAnOldFileAtOpen_data();
    void changeLogIsGivenToAnOldFileAtOpen();
    void changeLogIsTrimmedAtOpen();

    void foreignDatabaseIsLeftUntouched_data();
    void foreignDatabaseIsLeftUntouched();
    void damageDeepInsideIsCaughtByMaintenance();
    void nonRegularDatabaseIsRefusedWithoutWaiting_data();
    void nonRegularDatabaseIsRefusedWithoutWaiting();
    void busyDatabaseIsToldApartFromDamage();
    void unreadableDatabaseIsToldApartFromDamage();
    void createDatabaseFailures_data();
    void createDatabaseFailures();
    void createDatabaseNeverReplacesAFile();
    void statementsOnClosedStoreFail();
    void aFailureDoesNotOutliveTheNextStatement_data();
    void aFailureDoesNotOutliveTheNextStatement();
    void everyStatementSaysBusyForALockedFile_data();
    void everyStatementSaysBusyForALockedFile();
};

// Called once before the tests. If the template database is missing, Qt Test skips the rest, which
// spares a long row of failures with one and the same cause.
void TestReminderStore::initTestCase()
{
    QVERIFY2(QFileInfo::exists(templatePath()), qPrintable(templatePath()));
}

void TestReminderStore::dataFolderFollowsDocumentsFolder()
{
    QTemporaryDir tmp;
    // The old values are kept because the environment belongs to the whole process, and later
    // tests run in it too.
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QString home = tmp.path() + QStringLiteral("/home/user");
    QVERIFY(QDir().mkpath(tmp.path() + QStringLiteral("/config")));
    // The entry uses $HOME, so the answer has to follow the replaced home folder and not the real
    // one.
    QVERIFY(writeFile(tmp.path() + QStringLiteral("/config/user-dirs.dirs"),
                      "XDG_DOCUMENTS_DIR=\"$HOME/Documenti\"\n"));
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (tmp.path() + QStringLiteral("/config")).toUtf8());
    const QString folder = PathToMyDocuments();
    // Restored right after the call and before the first check, since a failing check leaves the
    // function at once.
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);

    QCOMPARE(folder, home + QStringLiteral("/Documenti/Kelvarin_data"));
    // Neither the home nor the documents folder exists yet: all are created.
    QVERIFY(!QFileInfo::exists(home));
    QVERIFY(createDataFolder(folder).ok());
    QVERIFY(QFileInfo(folder).isDir());
}

void TestReminderStore::dataFolderFailureIsReported()
{
    QTemporaryDir tmp;
    const QString file = tmp.path() + QStringLiteral("/plainfile");
    // A folder cannot be made below a regular file, not even by root, so the failure does not
    // depend on who runs the test.
    QVERIFY(writeFile(file, "x"));
    const StoreResult r = createDataFolder(file + QStringLiteral("/Documenti/Kelvarin_data"));
    QCOMPARE(r.error, StoreError::DataFolderNotCreated);
    // Just the beginning is compared, because the text after it may carry a detail from the
    // system.
    QVERIFY(r.message().startsWith(QStringLiteral(
        "Non posso creare la directory! Il programma non può proseguire e verrà chiuso")));
}

void TestReminderStore::createdDatabaseHasTableDefaults()
{
    StoreFixture f;
    QVERIFY(f.setUp(false));
    QVERIFY(f.store->databaseExists());
    // Hidden files are listed too: creating the database must leave nothing but the finished file,
    // no working copy and no journal.
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("Zol.mdb")});
    {
        RawDb raw(f.store->databasePath());
        // Gives the date alone, so the other fields read back below are the table's defaults and
        // not values filled in by the store.
        QVERIFY(raw.exec(QStringLiteral("INSERT INTO zol (Data) VALUES (45000.5)")));
    }
    QVERIFY(f.store->open());
    const RowSet all = f.store->allReminders();
    QCOMPARE(all.count(), 1);
    const Reminder &r = all.current();
    QCOMPARE(r.tipo, QStringLiteral("Singolo"));
    QCOMPARE(r.ggant, 0);
    QCOMPARE(r.visto, false);
    QCOMPARE(r.fatto, false);
    QVERIFY(!r.ggIniziale);
    // isNull() and not isEmpty(): a missing note has to stay distinct from an empty one, which the
    // editor's list shows differently.
    QVERIFY(r.note.isNull());
    QCOMPARE(r.data, DateTime(45000.5));
}

// Deletes the highest ID before inserting again. SQLite's plain row IDs would give that number out
// a second time; the AUTOINCREMENT key does not, so c lies above b although b is gone.
void TestReminderStore::idIsNeverReused()
{
    StoreFixture f;
    QVERIFY(f.setUp());
    const auto a = f.store->insertReminder(makeReminder(kNow));
    const auto b = f.store->insertReminder(makeReminder(kNow));
    QVERIFY(a && b);
    QVERIFY(f.store->deleteReminder(*b));
    const auto c = f.store->insertReminder(makeReminder(kNow));
    QVERIFY(c);
    QVERIFY(*c > *b);
}

void TestReminderStore::tableRules_data()
{
    // The text is put into the VALUES of an INSERT, in the order Data, Tipo, ggant, GgIniziale.
    QTest::addColumn<QString>("values");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("ggant 255") << QStringLiteral("1, 'Singolo', 255, NULL") << true;
    QTest::newRow("ggant 256") << QStringLiteral("1, 'Singolo', 256, NULL") << false;
    QTest::newRow("ggant -1") << QStringLiteral("1, 'Singolo', -1, NULL") << false;
    QTest::newRow("ggant null") << QStringLiteral("1, 'Singolo', NULL, NULL") << false;
    QTest::newRow("GgIniziale 1") << QStringLiteral("1, 'Singolo', 0, 1") << true;
    QTest::newRow("GgIniziale 31") << QStringLiteral("1, 'Singolo', 0, 31") << true;
    QTest::newRow("GgIniziale 0") << QStringLiteral("1, 'Singolo', 0, 0") << false;
    QTest::newRow("GgIniziale 32") << QStringLiteral("1, 'Singolo', 0, 32") << false;
    // The letter takes two bytes in UTF-8, so this value has 50 characters but 100 bytes. It is
    // accepted, which shows that the limit counts characters.
    QTest::newRow("Tipo 50 chars") << (QStringLiteral("1, '") + QString(50, u'è') + QStringLiteral("', 0, NULL")) << true;
    QTest::newRow("Tipo 51 chars") << (QStringLiteral("1, '") + QString(51, u'x') + QStringLiteral("', 0, NULL")) << false;
    QTest::newRow("Tipo null") << QStringLiteral("1, NULL, 0, NULL") << false;
    QTest::newRow("Data null") << QStringLiteral("NULL, 'Singolo', 0, NULL") << false;
}

// Inserts through the raw connection, past the store, so a refusal comes from the table itself and
// holds for other programs that write to the file.
void TestReminderStore::tableRules()
{
    QFETCH(QString, values);
    QFETCH(bool, accepted);
    StoreFixture f;
    QVERIFY(f.setUp(false));
    RawDb raw(f.store->databasePath());
    QCOMPARE(raw.exec(QStringLiteral("INSERT INTO zol (Data, Tipo, ggant, GgIniziale) VALUES (")
                      + values + QStringLiteral(")")),
             accepted);
}

// A reminder comes due at Data minus ggant days. It is listed when that moment is at or before now
// and it is not done, counted as new if it is also unseen, and marked as seen only when the moment
// lies strictly before now. The rows probe both sides of each limit.
void TestReminderStore::dueRule_data()
{
    QTest::addColumn<DateTime>("data");
    QTest::addColumn<int>("ggant");
    QTest::addColumn<bool>("fatto");
    QTest::addColumn<bool>("visto");
    QTest::addColumn<bool>("inDueList");   // statement 5
    QTest::addColumn<bool>("countedNew");  // statement 4
    QTest::addColumn<bool>("markedSeen");  // statement 6

    const DateTime tomorrow9 = DateTime::encode(2024, 3, 15, 9, 0);
    // 15 March 09:00 less one day is exactly now: listed and counted, but not yet marked, since
    // marking asks for a moment strictly in the past.
    QTest::newRow("tomorrow 09:00, 1 day notice, now today 09:00")
        << tomorrow9 << 1 << false << false << true << true << false;
    QTest::newRow("tomorrow 09:00, no notice") << tomorrow9 << 0 << false << false << false << false << false;
    QTest::newRow("due exactly now") << kNow << 0 << false << false << true << true << false;
    // One millisecond past the limit is enough for the marking; one millisecond ahead, in the next
    // row, and the reminder is not due at all.
    QTest::newRow("due one ms ago") << DateTime(kNow.serial() - kMsec) << 0 << false << false << true << true << true;
    QTest::newRow("due one ms ahead") << DateTime(kNow.serial() + kMsec) << 0 << false << false << false << false << false;
    // 255 is the largest notice the table accepts. 255 days ahead less 255 is now; 256 days ahead,
    // in the next row, is still a day away.
    QTest::newRow("255 days notice reaches today")
        << kNow.addDays(255) << 255 << false << false << true << true << false;
    QTest::newRow("255 days notice, one day short")
        << kNow.addDays(256) << 255 << false << false << false << false << false;
    QTest::newRow("past and seen") << kNow.addDays(-3) << 0 << false << true << true << false << true;
    QTest::newRow("done one-off marked seen") << kNow.addDays(-3) << 0 << true << true << false << false << false;
    QTest::newRow("done one-off not seen") << kNow.addDays(-3) << 0 << true << false << false << false << false;
}

// The list and the count are read before markDueSeen(), which changes the flag that the count
// depends on.
void TestReminderStore::dueRule()
{
    QFETCH(DateTime, data);
    QFETCH(int, ggant);
    QFETCH(bool, fatto);
    QFETCH(bool, visto);
    QFETCH(bool, inDueList);
    QFETCH(bool, countedNew);
    QFETCH(bool, markedSeen);

    StoreFixture f;
    QVERIFY(f.setUp());
    const auto id = f.store->insertReminder(makeReminder(data, ggant, QStringLiteral("Singolo"), fatto, visto));
    QVERIFY(id);

    QCOMPARE(f.store->dueList(kNow).contains(*id), inDueList);
    QCOMPARE(f.store->countDueNotSeen(kNow), countedNew ? 1 : 0);
    QVERIFY(f.store->markDueSeen(kNow));
    // A flag that was already set stays set, hence the "or" with the initial value.
    QCOMPARE(f.store->reminder(*id)->visto, visto || markedSeen);
}

// After a long absence every row comes due at once, and the seen-marking
// changes every page of the table: the engine's memory must not grow with it.
void TestReminderStore::markingEveryRowSeenHoldsLittleOfTheTable()
{
    StoreFixture f;
    QVERIFY(f.setUp());
    // About 12 MB of rows.
    const QString note(500, u'x');
    // One transaction for the whole fill: otherwise each of the 24,000 inserts would be committed
    // to disk on its own.
    QVERIFY(f.store->beginTransaction());
    for (int i = 0; i < 24'000; ++i) {
        // The first row lies one day back and each further one a minute earlier, so the moments
        // are strictly past and markDueSeen() has to change all 24,000 rows.
        Reminder r = makeReminder(DateTime(kNow.serial() - 1 - i / 1440.0));
        r.note = note;
        QVERIFY(f.store->insertReminder(r));
    }
    QVERIFY(f.store->commit());
    f.store->close();
    QVERIFY(f.store->open()); // nothing of the table in the cache yet
    const sqlite3_int64 before = sqlite3_memory_used();
    // Passing 1 resets the peak to the current use, so the peak read after the call belongs to
    // markDueSeen() and not to the fill before it.
    sqlite3_memory_highwater(1);
    QVERIFY(f.store->markDueSeen(kNow));
    const sqlite3_int64 grown = sqlite3_memory_highwater(0) - before;
    // The limit is about half the size of the rows: an update that kept the changed pages in
    // memory would go well beyond it.
    QVERIFY2(grown < 6 * 1024 * 1024, qPrintable(QString::number(grown)));
    QCOMPARE(f.store->countDueNotSeen(kNow), 0);
    QCOMPARE(f.store->dueRows(kNow).count(), 24'000);
}

// Builds 73 reminders, works out in C++ which are due and in which order, and holds each of the
// store's due reads to that answer. Then it asks the engine for the plan of the same statements,
// so a rewrite that gives the right rows by reading the whole table fails too.
void TestReminderStore::dueStatementsUseTheIndexAndFollowTheRule()
{
    StoreFixture f;
    QVERIFY(f.setUp());
    // Recurring reminders of the coming days and weeks (some due through their
    // notice), far-future ones, done ones, seen ones, equal dates, and rows due
    // exactly now.
    QList<Reminder> rows;
    // Takes the date as days from now, fractions allowed; the result is due when days is not
    // greater than ggant and fatto is false.
    auto add = [&](double days, int ggant, bool fatto = false, bool visto = false,
                   const QString &tipo = QStringLiteral("Settimanale")) {
        rows.append(makeReminder(DateTime(kNow.serial() + days), ggant, tipo, fatto, visto));
    };
    // Dates 0.37 days apart with notices of 0 to 3 days. Row 7 is 2.59 days ahead with 3 days'
    // notice and so is due, while row 4, 1.48 days ahead without notice, is not.
    for (int i = 0; i < 40; ++i)
        add(i * 0.37, i % 4);
    // Less the notice of 255 days these come due between five days ago and four days ahead, so the
    // limit runs through the middle of the group.
    for (int i = 0; i < 10; ++i)
        add(250 + i, 255);
    add(400, 255);
    // Done rows with past dates: they would be due but for Fatto, and must appear in none of the
    // reads.
    for (int i = 0; i < 10; ++i)
        add(-3 - i, i % 2, true, i % 3 == 0, QStringLiteral("Singolo"));
    for (int i = 0; i < 5; ++i)
        add(-1, 0, false, true);
    // Four equal dates, as in the group before: their order in the list is settled by ID alone.
    for (int i = 0; i < 4; ++i)
        add(-0.5, 0);
    add(0, 0);
    // Two days ahead with two days' notice falls exactly on now: this row is listed but has to
    // stay unseen after the marking.
    add(2, 2);
    add(2, 2, false, true);
    // The IDs are written back into the list, because the comparisons below identify rows by them.
    for (Reminder &r : rows) {
        const auto id = f.store->insertReminder(r);
        QVERIFY(id);
        r.id = *id;
    }

    const double now = kNow.serial();
    // The rule restated independently of the SQL. The strict form is the one for marking, the
    // other the one for listing and counting.
    auto due = [now](const Reminder &r, bool strictly) {
        const double from = r.data.serial() - r.ggant;
        return !r.fatto && (strictly ? from < now : from <= now);
    };
    QList<Reminder> expected;
    int unseen = 0;
    for (const Reminder &r : std::as_const(rows)) {
        if (due(r, false)) {
            expected.append(r);
            unseen += r.visto ? 0 : 1;
        }
    }
    // Newest date first; equal dates in ascending order of ID.
    std::sort(expected.begin(), expected.end(), [](const Reminder &a, const Reminder &b) {
        return a.data.serial() != b.data.serial() ? a.data.serial() > b.data.serial() : a.id < b.id;
    });
    // Guards the data itself: with nearly everything due, or nearly nothing, the comparisons would
    // prove little. As built, 23 of the 73 rows are due and 17 of those are unseen.
    QVERIFY(expected.size() > 10 && expected.size() < rows.size() - 10);

    QCOMPARE(f.store->countDueNotSeen(kNow), unseen);
    const RowSet list = f.store->dueList(kNow);
    QList<qint64> got;
    QList<qint64> want;
    for (const Reminder &r : list.rows())
        got.append(r.id);
    for (const Reminder &r : std::as_const(expected))
        want.append(r.id);
    QCOMPARE(got, want);

    // The alert window's list without texts: the same rows in the same order,
    // with the fields it keeps.
    const DueList compact = f.store->dueRows(kNow);
    QCOMPARE(compact.count(), list.count());
    for (int i = 0; i < list.count(); ++i) {
        const Reminder &whole = list.at(i);
        const DueRow &row = compact.at(i);
        QCOMPARE(row.id, whole.id);
        QCOMPARE(row.data, whole.data);
        QCOMPARE(row.ggant, whole.ggant);
        QCOMPARE(row.visto, whole.visto);
        QCOMPARE(row.fatto, whole.fatto);
    }

    // The tick's reduced read: the same rows, with their seen flags.
    QList<qint64> markIds;
    // The callback asks the store for the same row again, so the visit has to tolerate another
    // read from inside it. A failing QCOMPARE in the lambda leaves just the lambda.
    QVERIFY(f.store->visitDueMarks(kNow, [&](qint64 id, bool visto) {
        markIds.append(id);
        QCOMPARE(visto, f.store->reminder(id)->visto);
    }));
    // The visit promises no order, so both lists are sorted before they are compared.
    std::sort(markIds.begin(), markIds.end());
    std::sort(want.begin(), want.end());
    QCOMPARE(markIds, want);

    // Comes after the reads above, because it changes the flags they were compared with.
    QVERIFY(f.store->markDueSeen(kNow));
    for (const Reminder &r : std::as_const(rows))
        QCOMPARE(f.store->reminder(r.id)->visto, r.visto || due(r, true));

    // Each statement ranges over the due index instead of reading the table;
    // the count and the reduced read need nothing but the index.
    RawDb raw(f.store->databasePath());
    // The expected text is SQLite's own plan wording. SEARCH means a range within an index;
    // COVERING means that the index alone answers and the table's pages are not touched.
    const QList<std::pair<QString, QString>> statements = {
        {ReminderStore::dueStatement(4), QStringLiteral("SEARCH zol USING COVERING INDEX zol_due_from")},
        {ReminderStore::dueStatement(5), QStringLiteral("SEARCH zol USING INDEX zol_due_from")},
        {ReminderStore::dueStatement(6), QStringLiteral("SEARCH zol USING INDEX zol_due_from")},
        {ReminderStore::dueMarksStatement(), QStringLiteral("SEARCH zol USING COVERING INDEX zol_due_from")},
        {ReminderStore::dueRowsStatement(), QStringLiteral("SEARCH zol USING COVERING INDEX zol_due_from")},
        {ReminderStore::glanceStatements().value(0), QStringLiteral("SEARCH zol USING COVERING INDEX zol_due_from")},
        {ReminderStore::glanceStatements().value(1), QStringLiteral("SEARCH zol USING INDEX zol_due_from")}};
    for (const auto &[sql, expectedPlan] : statements) {
        // value() on a list that is too short gives an empty string, so a statement that went
        // missing is caught here.
        QVERIFY(!sql.isEmpty());
        QSqlQuery q(raw.db());
        QVERIFY(q.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql));
        q.bindValue(QStringLiteral(":now"), kNow.serial());
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        QStringList plan;
        // Column 3 of the plan holds its readable text; a plan can have several rows.
        while (q.next())
            plan.append(q.value(3).toString());
        const QString text = plan.join(u'\n');
        QVERIFY2(text.contains(expectedPlan), qPrintable(sql + u'\n' + text));
        QVERIFY2(!text.contains(QStringLiteral("SCAN zol")), qPrintable(text));
        // The next reminder is the index's first entry past now, not a sort.
        if (sql == ReminderStore::glanceStatements().value(1))
            QVERIFY2(!text.contains(QStringLiteral("TEMP B-TREE")), qPrintable(text));
    }
    // Asked after the marking: whether a reminder is due does not depend on whether it was seen.
    QCOMPARE(f.store->countDue(kNow), f.store->dueList(kNow).count());
}

void TestReminderStore::nextToComeIsTheFirstToComeDue()
{
    StoreFixture f;
    QVERIFY(f.setUp());
    QVERIFY(!f.store->nextToCome(kNow));
    // An empty optional also comes back after a failure, so the error state is what shows that
    // there was simply nothing to come.
    QVERIFY(f.store->lastError().ok());
    QCOMPARE(f.store->countDue(kNow), 0);
    // Returns the new ID. value() throws if the insert failed, so a failed insert cannot pass
    // unnoticed.
    auto add = [&](DateTime data, int ggant = 0, bool fatto = false) {
        return f.store->insertReminder(makeReminder(data, ggant, QStringLiteral("Singolo"), fatto)).value();
    };
    add(kNow.addDays(-1));                       // due: counted, not next
    add(kNow);                                   // due exactly now
    add(kNow.addDays(1), 0, true);               // done: neither
    const qint64 inThreeDays = add(kNow.addDays(3));
    QCOMPARE(f.store->nextToCome(kNow)->id, inThreeDays);
    // Five days ahead with three days' notice comes due first.
    const qint64 byNotice = add(kNow.addDays(5), 3);
    QCOMPARE(f.store->nextToCome(kNow)->id, byNotice);
    QCOMPARE(f.store->nextToCome(kNow)->data, kNow.addDays(5));
    // The reminder of yesterday and the one due exactly now; the done one is left out.
    QCOMPARE(f.store->countDue(kNow), 2);
    // A count with a cap stops there.
    QCOMPARE(f.store->countDue(kNow, 1), 1);
    // A cap equal to or above the real number changes nothing, so a result below the cap is the
    // true count.
    QCOMPARE(f.store->countDue(kNow, 2), 2);
    QCOMPARE(f.store->countDue(kNow, 3), 2);
    // Two days on, the first of them is due and the next is the other.
    QCOMPARE(f.store->nextToCome(kNow.addDays(2))->id, inThreeDays);
    // Two days on, the reminder with notice comes due at that very moment and joins the first two.
    QCOMPARE(f.store->countDue(kNow.addDays(2)), 3);
    f.store->close();
    // A closed store answers -1, which cannot be mistaken for a count of zero.
    QCOMPARE(f.store->countDue(kNow), -1);
    QVERIFY(!f.store->nextToCome(kNow));
    QVERIFY(!f.store->lastError().ok());
}

// A put-off adds a second condition: the reminder is due once both its own moment and the time in
// Rinvio have come. The limits are those of dueRule_data(): at now is enough for the list,
// strictly before now is needed for the marking.
void TestReminderStore::dueRuleWithPutOff_data()
{
    QTest::addColumn<DateTime>("data");
    QTest::addColumn<int>("ggant");
    QTest::addColumn<bool>("fatto");
    QTest::addColumn<bool>("visto");
    QTest::addColumn<DateTime>("until"); // Rinvio
    QTest::addColumn<bool>("inDueList");  // statement 5
    QTest::addColumn<bool>("countedNew"); // statement 4
    QTest::addColumn<bool>("markedSeen"); // statement 6

    const DateTime hourAgo = DateTime::encode(2024, 3, 14, 8, 0);
    const DateTime tenMinutes = DateTime::encode(2024, 3, 14, 9, 10);
    QTest::newRow("put off 10 minutes ahead")
        << hourAgo << 0 << false << false << tenMinutes << false << false << false;
    QTest::newRow("put off 10 minutes ahead, seen before")
        << hourAgo << 0 << false << true << tenMinutes << false << false << false;
    // A put-off that ends exactly now brings the reminder back at once, but it is not yet marked
    // as seen.
    QTest::newRow("put off until exactly now")
        << hourAgo << 0 << false << false << kNow << true << true << false;
    QTest::newRow("put off until one ms ago")
        << hourAgo << 0 << false << false << DateTime(kNow.serial() - kMsec) << true << true << true;
    QTest::newRow("put off until one ms ahead")
        << hourAgo << 0 << false << false << DateTime(kNow.serial() + kMsec) << false << false << false;
    // The put-off is over, so the reminder is listed again; it has been seen since, so it does not
    // count as new.
    QTest::newRow("put off yesterday, seen since")
        << hourAgo << 0 << false << true << kNow.addDays(-1) << true << false << true;
    // The notice alone would make it due since yesterday; the put-off until 10:00 holds it back.
    QTest::newRow("due by its notice, put off an hour")
        << kNow.addDays(2) << 3 << false << false << DateTime::encode(2024, 3, 14, 10, 0) << false
        << false << false;
    QTest::newRow("done, put off in the past")
        << hourAgo << 0 << true << false << kNow.addDays(-1) << false << false << false;
    // A put-off can only delay: one that has passed does not make a reminder due before its own
    // moment.
    QTest::newRow("not due yet, put-off time passed")
        << kNow.addDays(1) << 0 << false << false << kNow.addDays(-1) << false << false << false;
}

// Checks the five due reads and the marking against one row with a put-off, next to a twin of the
// same date without one, so a statement that applied Rinvio too widely would lose the twin.
void TestReminderStore::dueRuleWithPutOff()
{
    QFETCH(DateTime, data);
    QFETCH(int, ggant);
    QFETCH(bool, fatto);
    QFETCH(bool, visto);
    QFETCH(DateTime, until);
    QFETCH(bool, inDueList);
    QFETCH(bool, countedNew);
    QFETCH(bool, markedSeen);

    StoreFixture f;
    QVERIFY(f.setUp());
    const auto id = f.store->insertReminder(
        makeReminder(data, ggant, QStringLiteral("Settimanale"), fatto, visto));
    // Another reminder due at the same moment stays due.
    const auto other = f.store->insertReminder(makeReminder(data, ggant));
    QVERIFY(id && other);
    {
        // Written directly, because the store's putOff() would also clear the seen flag and spoil
        // the rows that start out seen.
        RawDb raw(f.store->databasePath());
        // 17 significant digits carry a double over without loss; fewer could blur the rows that
        // lie one millisecond from now.
        QVERIFY(raw.exec(QStringLiteral("UPDATE zol SET Rinvio = %1 WHERE ID = %2")
                             .arg(until.serial(), 0, 'g', 17)
                             .arg(*id)));
    }
    // The twin has no put-off, so the plain rule decides. It is unseen and not done, and therefore
    // adds one to each count when it is due.
    const bool otherDue = data.serial() - ggant <= kNow.serial();

    const RowSet list = f.store->dueList(kNow);
    QCOMPARE(list.contains(*id), inDueList);
    QCOMPARE(list.contains(*other), otherDue);
    QCOMPARE(f.store->countDueNotSeen(kNow), (countedNew ? 1 : 0) + (otherDue ? 1 : 0));
    QCOMPARE(f.store->countDue(kNow), (inDueList ? 1 : 0) + (otherDue ? 1 : 0));
    int marks = 0;
    QVERIFY(f.store->visitDueMarks(kNow, [&](qint64, bool) { ++marks; }));
    QCOMPARE(marks, (inDueList ? 1 : 0) + (otherDue ? 1 : 0));
    QCOMPARE(f.store->dueRows(kNow).count(), marks);
    QVERIFY(f.store->markDueSeen(kNow));
    QCOMPARE(f.store->reminder(*id)->visto, visto || markedSeen);
    // The put-off changes neither the date nor the kind.
    QCOMPARE(f.store->reminder(*id)->data, data);
    QCOMPARE(f.store->reminder(*id)->tipo, QStringLiteral("Settimanale"));
}

void TestReminderStore::putOffEndsWithATickOrANewDate()
{
    StoreFixture f;
    QVERIFY(f.setUp());
    const DateTime due = kNow.addDays(-1);
    const DateTime until = DateTime::encode(2024, 3, 14, 9, 10);
    // The reminders start out seen, so that the clearing of the flag by putOff() can be observed.
    const auto oneOff = f.store->insertReminder(makeReminder(due, 0, QStringLiteral("Singolo"), false, true));
    const auto weekly = f.store->insertReminder(makeReminder(due, 0, QStringLiteral("Settimanale"), false, true));
    const auto edited = f.store->insertReminder(makeReminder(due, 0, QStringLiteral("Singolo"), false, true));
    const auto done = f.store->insertReminder(makeReminder(due, 0, QStringLiteral("Singolo"), true, true));
    QVERIFY(oneOff && weekly && edited && done);
    for (qint64 id : {*oneOff, *weekly, *edited, *done})
        QVERIFY(f.store->putOff(id, until));

    // Written unseen, so it alerts again when it comes back; a done row is left alone.
    QCOMPARE(f.store->putOffUntil(*oneOff), std::optional<DateTime>(until));
    QVERIFY(!f.store->reminder(*oneOff)->visto);
    QCOMPARE(f.store->putOffUntil(*done), std::nullopt);
    QVERIFY(f.store->reminder(*done)->visto);
    // Three are put off until 09:10 and the fourth is done, so at 09:00 nothing is left to list.
    QVERIFY(f.store->dueList(kNow).isEmpty());
    // Asked at the very end of the put-off: the three open reminders are back.
    QCOMPARE(f.store->dueList(until).count(), 3);

    // The tick of a one-off and the move of a recurring reminder both end the put-off, so that it
    // cannot hold back the reminder at a later date.
    QVERIFY(f.store->markDone(*oneOff));
    QCOMPARE(f.store->putOffUntil(*oneOff), std::nullopt);
    QVERIFY(f.store->moveToDate(*weekly, kNow.addDays(6)));
    QCOMPARE(f.store->putOffUntil(*weekly), std::nullopt);

    // The editor writes the whole row: the same date keeps the put-off,
    // another date ends it.
    Reminder r = *f.store->reminder(*edited);
    // Changes the note alone; an edit that leaves the date as it was must not wake a reminder the
    // user has put off.
    r.note = QStringLiteral("solo la nota");
    QVERIFY(f.store->updateReminder(r));
    QCOMPARE(f.store->putOffUntil(*edited), std::optional<DateTime>(until));
    // The new date is still in the past, so with its put-off gone the reminder is due again at
    // once, as the last check confirms.
    r.data = DateTime::encode(2024, 3, 13, 9, 1);
    QVERIFY(f.store->updateReminder(r));
    QCOMPARE(f.store->putOffUntil(*edited), std::nullopt);
    QVERIFY(f.store->dueList(kNow).contains(*edited));
}

void TestReminderStore::migrationAddsPutOffAndRemakesTheIndex()
{
    StoreFixture f;
    QVERIFY(f.setUp(false));
    const QString path = f.store->databasePath();
    {
        // A database of the previous version: no Rinvio, an index without it.
        RawDb raw(path);
        // The index has to go first: SQLite refuses to drop a column that an index still uses.
        QVERIFY(raw.exec(QStringLiteral("DROP INDEX zol_due_from")));
        QVERIFY(raw.exec(QStringLiteral("ALTER TABLE zol DROP COLUMN Rinvio")));
        QVERIFY(raw.exec(QStringLiteral("CREATE INDEX zol_due_from ON zol (Data - ggant, Visto, "
                                        "Fatto, Data, ggant) WHERE NOT Fatto")));
        // With two days' notice the first row is due from 44998.5, the second from 45001.5; at
        // 45000.0 just the first one counts.
        QVERIFY(raw.exec(QStringLiteral("INSERT INTO zol (Data, ggant) VALUES (45000.5, 2), (45001.5, 0)")));
    }
    QVERIFY(f.store->open());
    // Before the migration the due statements work on the table as it is.
    QCOMPARE(f.store->dueList(DateTime(45000.0)).count(), 1);
    // migrate() tells whether it added ggant. It answers no here and still adds Rinvio, which the
    // putOff() on the next line needs.
    QVERIFY(!f.store->migrate()); // ggant was there
    QVERIFY(f.store->putOff(1, DateTime(45000.2)));
    // Put off until 45000.2: absent at 45000.0, back at 45000.2. The due statements therefore have
    // to take up the new column on the connection that was open during the migration.
    QCOMPARE(f.store->dueList(DateTime(45000.0)).count(), 0);
    QCOMPARE(f.store->dueList(DateTime(45000.2)).count(), 1);
    f.store->close();

    RawDb raw(path);
    // An index of the same name existed before, so its name alone proves nothing; the stored SQL
    // shows that it was made anew with the column.
    QVERIFY(raw.scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'zol_due_from'"))
                .toString()
                .contains(QStringLiteral("Rinvio")));
    QSqlQuery q(raw.db());
    QVERIFY(q.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + ReminderStore::dueStatement(4)));
    q.bindValue(QStringLiteral(":now"), 45000.0);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    QVERIFY(q.next());
    // Without Rinvio in the index the count would have to look into the table, and the plan would
    // no longer say COVERING.
    QVERIFY2(q.value(3).toString().startsWith(QStringLiteral("SEARCH zol USING COVERING INDEX zol_due_from")),
             qPrintable(q.value(3).toString()));
}

void TestReminderStore::dueListIsNewestFirstWithAllFields()
{
    StoreFixture f;
    QVERIFY(f.setUp());
    // The date carries seconds and milliseconds, to show that they survive the way into the table
    // and back.
    Reminder monthly = makeReminder(DateTime::encode(2024, 3, 10, 8, 30, 15, 250), 3, QStringLiteral("Mensile"));
    monthly.note = QStringLiteral("Pagare l'affitto");
    monthly.ggIniziale = 31;
    // Inserted from oldest to newest, so a list in the order of the IDs would come out exactly the
    // wrong way round.
    const auto idOld = f.store->insertReminder(makeReminder(DateTime::encode(2024, 1, 1, 12, 0)));
    const auto idMid = f.store->insertReminder(monthly);
    const auto idNew = f.store->insertReminder(makeReminder(DateTime::encode(2024, 3, 14, 8, 59), 0,
                                                            QStringLiteral("Singolo"), false, true));
    QVERIFY(idOld && idMid && idNew);

    RowSet list = f.store->dueList(kNow);
    QCOMPARE(list.count(), 3);
    // Positions count from 1, and a fresh list that has rows stands on its first; at() counts from
    // 0.
    QCOMPARE(list.recNo(), 1);
    QCOMPARE(list.at(0).id, *idNew);
    QCOMPARE(list.at(1).id, *idMid);
    QCOMPARE(list.at(2).id, *idOld);

    // Makes the found row the current one; r below refers to it.
    QVERIFY(list.locate(*idMid));
    QCOMPARE(list.recNo(), 2);
    const Reminder &r = list.current();
    QCOMPARE(r.data, monthly.data);
    QCOMPARE(r.note, monthly.note);
    QCOMPARE(r.tipo, monthly.tipo);
    QCOMPARE(r.ggIniziale, std::optional<int>(31));
    QCOMPARE(r.ggant, 3);
    QVERIFY(!r.visto && !r.fatto);
    QVERIFY(list.at(0).visto);

    // A search without a result leaves the position where it was.
    QVERIFY(!list.locate(9999));
    QCOMPARE(list.recNo(), 2);
    QVERIFY(list.next());
    // At the end next() fails and stays on the last row, so the current row remains valid.
    QVERIFY(!list.next());
    QCOMPARE(list.recNo(), 3);
}

// A RowSet is a snapshot: writes to the table do not reach it until requery(), which replaces the
// rows and is given its own moment.
void TestReminderStore::dueListIsStaticUntilRequeried()
{
    StoreFixture f;
    QVERIFY(f.setUp());
    const auto id = f.store->insertReminder(makeReminder(kNow.addDays(-1)));
    QVERIFY(id);
    RowSet list = f.store->dueList(kNow);
    QCOMPARE(list.count(), 1);
    QVERIFY(f.store->markDone(*id));
    QCOMPARE(list.count(), 1); // the snapshot does not follow the table
    QVERIFY(!list.current().fatto);
    QVERIFY(list.requery(kNow));
    QCOMPARE(list.count(), 0);
    // Position 0 means that there is no current row.
    QCOMPARE(list.recNo(), 0);

    // moveToDate() also takes back the tick, so the reminder is open again, but at kNow its new
    // date lies two days ahead.
    QVERIFY(f.store->moveToDate(*id, kNow.addDays(2)));
    QVERIFY(list.requery(kNow));
    QCOMPARE(list.count(), 0);
    QVERIFY(list.requery(kNow.addDays(2))); // the re-query uses the `now` it is given
    QCOMPARE(list.count(), 1);
    QCOMPARE(list.recNo(), 1);
}

// On an empty list the moves have to report failure, so that a caller can loop over it without a
// special case.
void TestReminderStore::emptyDueListHasNoCurrentRow()
{
    StoreFixture f;
    QVERIFY(f.setUp());
    RowSet list = f.store->dueList(kNow);
    QCOMPARE(list.count(), 0);
    QCOMPARE(list.recNo(), 0);
    QVERIFY(!list.hasCurrent());
    QVERIFY(!list.first());
    QVERIFY(!list.next());
    QVERIFY(!list.locate(1));
}

void TestReminderStore::tickStatements()
{
    StoreFixture f;
    QVERIFY(f.setUp());
    const auto oneOff = f.store->insertReminder(makeReminder(kNow.addDays(-1), 0, QStringLiteral("Singolo"), false, true));
    // Starts as done and seen, so that the clearing of both flags by moveToDate() becomes visible.
    const auto weekly = f.store->insertReminder(makeReminder(kNow.addDays(-1), 2, QStringLiteral("Settimanale"), true, true));
    const auto other = f.store->insertReminder(makeReminder(kNow.addDays(-1), 0, QStringLiteral("Singolo"), false, true));
    QVERIFY(oneOff && weekly && other);

    QVERIFY(f.store->markDone(*oneOff));
    Reminder r = *f.store->reminder(*oneOff);
    QVERIFY(r.fatto);
    // markDone() clears the seen flag and leaves the date alone.
    QVERIFY(!r.visto);
    QCOMPARE(r.data, kNow.addDays(-1));

    // One millisecond past the full hour: the stored date must not be rounded to the second.
    const DateTime next = DateTime::encode(2024, 3, 20, 9, 0, 0, 1);
    QVERIFY(f.store->moveToDate(*weekly, next));
    r = *f.store->reminder(*weekly);
    QVERIFY(!r.fatto);
    QVERIFY(!r.visto);
    QCOMPARE(r.data, next);
    // The days of notice belong to the reminder and not to the date, so the move keeps them.
    QCOMPARE(r.ggant, 2);

    r = *f.store->reminder(*other);
    QVERIFY(!r.fatto && r.visto); // only the addressed row changes
}

// What the program's sync listens to: every row its own connection writes,
// no read, no other connection's write; still after a close and reopen.
void TestReminderStore::changeObserverHearsThisConnectionsWrites_data()
{
    QTest::addColumn<StoreCall>("call");
    QTest::addColumn<bool>("heard");
    // Through the parameter type each lambda becomes a StoreCall, the type the column holds;
    // streamed directly it would have a type of its own.
    auto row = [](const char *name, StoreCall call, bool heard) {
        QTest::newRow(name) << call << heard;
    };
    row("insert", [](ReminderStore &s) {
        return s.insertReminder(makeReminder(kNow.addDays(3))).has_value();
    }, true);
    // ID 1 is the reminder the test inserts before it starts to listen.
    row("update", [](ReminderStore &s) {
        Reminder r = *s.reminder(1);
        r.note = QStringLiteral("cambiato");
        return s.updateReminder(r).ok();
    }, true);
    row("delete", [](ReminderStore &s) { return s.deleteReminder(1).ok(); }, true);
    row("tick", [](ReminderStore &s) { return s.markDone(1).ok(); }, true);
    row("move", [](ReminderStore &s) { return s.moveToDate(1, kNow.addDays(7)).ok(); }, true);
    row("put off", [](ReminderStore &s) { return s.putOff(1, kNow.addDays(1)).ok(); }, true);
    row("read", [](ReminderStore &s) { return s.allReminders().rows().size() == 1; }, false);
    row("due count", [](ReminderStore &s) { return s.countDue(kNow) >= 0; }, false);
    row("other connection", [](ReminderStore &s) {
        RawDb raw(s.databasePath());
        return raw.exec(QStringLiteral("UPDATE zol SET Note = 'altrove'"));
    }, false);
    // close() ends the connection, so the observer has to be attached again to the one that open()
    // makes.
    row("after a reopen", [](ReminderStore &s) {
        s.close();
        return s.open().ok() && s.deleteReminder(1).ok();
    }, true);
}

void TestReminderStore::changeObserverHearsThisConnectionsWrites()
{
    QFETCH(StoreCall, call);
    QFETCH(bool, heard);
    StoreFixture f;
    QVERIFY(f.setUp());
    // Inserted before the observer is set, so this write is not among those it hears.
    QVERIFY(f.store->insertReminder(makeReminder(kNow.addDays(-1))));
    int told = 0;
    f.store->setChangeObserver([&told] { ++told; });
    QVERIFY(call(*f.store));
    // How often the observer is called for one write is left open; it matters only whether it was
    // called.
    QCOMPARE(told > 0, heard);
}

// The purge takes a row that is both done and a one-off. A done monthly reminder stays, as does a
// one-off that is still open.
void TestReminderStore::purgeKeepsRecurringAndOpenReminders()
{
    StoreFixture f;
    QVERIFY(f.setUp());
    const auto doneOneOff = f.store->insertReminder(makeReminder(kNow, 0, QStringLiteral("Singolo"), true));
    const auto openOneOff = f.store->insertReminder(makeReminder(kNow, 0, QStringLiteral("Singolo"), false));
    const auto doneMonthly = f.store->insertReminder(makeReminder(kNow, 0, QStringLiteral("Mensile"), true));
    QVERIFY(doneOneOff && openOneOff && doneMonthly);
    QVERIFY(f.store->purgeDoneOneOffs());
    QVERIFY(!f.store->reminder(*doneOneOff));
    QVERIFY(f.store->reminder(*openOneOff));
    QVERIFY(f.store->reminder(*doneMonthly));
}

void TestReminderStore::valuesAreBoundNotSpliced()
{
    StoreFixture f;
    QVERIFY(f.setUp());
    Reminder r = makeReminder(kNow);
    // Quotes, a statement separator, a comment mark and a date between hash signs: text that would
    // break or change a statement if it were pasted into it.
    r.note = QStringLiteral("l'ora \"x\"; DROP TABLE zol; -- #03/14/2024#");
    const auto id = f.store->insertReminder(r);
    QVERIFY(id);
    r.id = *id;
    // The update gets one more quote, so that it is tested with a text of its own and not just
    // with what the insert had stored.
    r.note += QStringLiteral(" '");
    QVERIFY(f.store->updateReminder(r));
    QCOMPARE(f.store->reminder(*id)->note, r.note);
    QCOMPARE(f.store->allReminders().count(), 1);
}

void TestReminderStore::editorListMemos_data()
{
    // The list shows a shortened note: a missing one as a single space, an empty one as empty, up
    // to 254 characters in full, and from 255 on the first 255 followed by dots. At exactly 255
    // the dots appear although nothing is cut off.
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("memos");
    const QString n254(254, u'a');
    // The 255th character takes two bytes in UTF-8; a cut that counted bytes would split it.
    const QString n255 = QString(254, u'b') + u'è';
    // The letter changes after 255 characters, so a cut one place too early or too late shows in
    // the text.
    const QString n300 = QString(255, u'c') + QString(45, u'd');
    QTest::newRow("no note") << QString() << QStringLiteral(" ");
    QTest::newRow("empty note") << QStringLiteral("") << QStringLiteral("");
    QTest::newRow("254 characters") << n254 << n254;
    QTest::newRow("255 characters") << n255 << (n255 + QStringLiteral("..."));
    QTest::newRow("300 characters") << n300 << (QString(255, u'c') + QStringLiteral("..."));
}

void TestReminderStore::editorListMemos()
{
    QFETCH(QString, note);
    QFETCH(QString, memos);
    StoreFixture f;
    QVERIFY(f.setUp());
    Reminder r = makeReminder(kNow);
    r.note = note;
    QVERIFY(f.store->insertReminder(r));
    const EditorListSet list = f.store->editorList();
    QCOMPARE(list.count(), 1);
    QCOMPARE(list.current().memos, memos);
}

void TestReminderStore::editorListOrderAndColumns()
{
    StoreFixture f;
    QVERIFY(f.setUp());
    // The older reminder is inserted first, so the order by ID and the order by date differ.
    const auto older = f.store->insertReminder(makeReminder(kNow.addDays(-5), 7, QStringLiteral("Annuale")));
    const auto newer = f.store->insertReminder(makeReminder(kNow.addDays(5), 0, QStringLiteral("Singolo"), true));
    QVERIFY(older && newer);
    const EditorListSet list = f.store->editorList();
    QCOMPARE(list.count(), 2);
    // The editor lists done reminders too, unlike the due list.
    QCOMPARE(list.at(0).id, *newer);
    QCOMPARE(list.at(1).id, *older);
    QCOMPARE(list.at(1).data, kNow.addDays(-5));
    QCOMPARE(list.at(1).tipo, QStringLiteral("Annuale"));
    QCOMPARE(list.at(1).ggant, 7);

    const RowSet table = f.store->allReminders();
    QCOMPARE(table.at(0).id, *newer);
}

// With small pages a page border falls between rows of the same date, which is where a faulty
// continuation would repeat or skip a row.
void TestReminderStore::editorOrderIsReadAFewRowsAtATime_data()
{
    QTest::addColumn<int>("limit");
    QTest::newRow("one row at a time") << 1;
    QTest::newRow("pages of 2") << 2;
    QTest::newRow("pages of 3") << 3;
    QTest::newRow("all in one page") << 100;
}

void TestReminderStore::editorOrderIsReadAFewRowsAtATime()
{
    // Read page by page from a place on, in either direction, the rows come
    // as the whole table's read gives them: ties on Data by ID, dates apart
    // by less than a millisecond kept apart.
    QFETCH(int, limit);
    StoreFixture f;
    QVERIFY(f.setUp());
    // Three dates occur more than once, and two more differ from 45000.5 by 1e-9 days, about 86
    // microseconds. Such neighbours must neither be merged nor swapped.
    const QList<double> dates = {45000.5, 45002.25, 45000.5, 45000.5 + 1e-9, 44000.0,
                                 45002.25, 45000.5, 44999.0, 45000.5 - 1e-9, 44000.0};
    for (const double d : dates)
        QVERIFY(f.store->insertReminder(makeReminder(DateTime(d))));
    // The order of the full read is the reference for the editor's list and for the paged reads in
    // both directions.
    QList<qint64> table;
    const RowSet all = f.store->allReminders();
    for (const Reminder &r : all.rows())
        table.append(r.id);
    QCOMPARE(table.size(), dates.size());
    QList<qint64> list;
    const EditorListSet editorList = f.store->editorList();
    for (const EditorListRow &r : editorList.rows())
        list.append(r.id);
    QCOMPARE(list, table);

    // Reads page after page and collects the IDs. An empty place starts at the beginning of the
    // order, or at its end when going backwards.
    auto walk = [&](bool forward) {
        QList<qint64> ids;
        std::optional<EditorPlace> at;
        // Bounded, so that a continuation that does not advance cannot loop for ever. One row at a
        // time needs ten full pages and an empty one, which is just what the limit allows.
        for (int pages = 0; pages <= dates.size(); ++pages) {
            const auto rows = f.store->editorRows(at, forward, limit);
            // No row has the ID -1, so a failed read cannot match the expected list.
            if (!rows)
                return QList<qint64>{-1};
            for (const Reminder &r : *rows)
                ids.append(r.id);
            if (rows->size() < limit)
                break;
            // The place is the date together with the ID: by the date alone, the rest of a group
            // of equal dates would be skipped or read again.
            at = EditorPlace{rows->constLast().data, rows->constLast().id};
        }
        return ids;
    };
    QCOMPARE(walk(true), table);
    QList<qint64> backwards = table;
    std::reverse(backwards.begin(), backwards.end());
    QCOMPARE(walk(false), backwards);

    QList<qint64> listed;
    // The same walk for the editor's shortened rows, which come from a read of their own.
    std::optional<EditorPlace> at;
    for (int pages = 0; pages <= dates.size(); ++pages) {
        const auto rows = f.store->editorListAfter(at, limit);
        QVERIFY(rows);
        for (const EditorListRow &r : *rows)
            listed.append(r.id);
        if (rows->size() < limit)
            break;
        at = EditorPlace{rows->constLast().data, rows->constLast().id};
    }
    QCOMPARE(listed, table);
}

void TestReminderStore::editorOrderStatementsRangeOverTheirIndex()
{
    // The editor's reads take their order from zol_by_date, which a new
    // database and an older one (see dueIndexIsMadeOnceOnAnExistingDatabase)
    // both get; none sorts the table.
    StoreFixture f;
    QVERIFY(f.setUp());
    f.store->close();
    RawDb raw(f.store->databasePath());
    const QStringList statements = ReminderStore::editorOrderStatements();
    // A new statement changes this number, which reminds whoever adds one that its plan is being
    // checked here.
    QCOMPARE(statements.size(), 12);
    for (const QString &sql : statements) {
        QSqlQuery q(raw.db());
        QVERIFY(q.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql));
        // The placeholders need some value before the statement runs; the plan is wanted here and
        // not the rows, so a plain 1 serves for each.
        for (int i = 0; i < sql.count(u'?'); ++i)
            q.bindValue(i, 1);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        QStringList plan;
        while (q.next())
            plan.append(q.value(3).toString());
        const QString text = plan.join(u'\n');
        QVERIFY2(text.contains(QStringLiteral("USING INDEX zol_by_date"))
                     || text.contains(QStringLiteral("USING COVERING INDEX zol_by_date")),
                 qPrintable(sql + u'\n' + text));
        // In SQLite's plans a temporary B-tree shows a sort, which these reads are meant to avoid
        // by following the index.
        QVERIFY2(!text.contains(QStringLiteral("TEMP B-TREE")), qPrintable(sql + u'\n' + text));
    }
}

// The order looks at the time of day alone, the latest first: 21:15 in 2001 comes before 12:00 in
// 2020 and 07:00 in 2030. The done reminder at 23:00 would lead the list if it were not left out.
void TestReminderStore::notDoneByTimeOfDay()
{
    StoreFixture f;
    QVERIFY(f.setUp());
    const auto morning = f.store->insertReminder(makeReminder(DateTime::encode(2030, 1, 1, 7, 0)));
    const auto evening = f.store->insertReminder(makeReminder(DateTime::encode(2001, 6, 1, 21, 15)));
    const auto noon = f.store->insertReminder(makeReminder(DateTime::encode(2020, 2, 29, 12, 0)));
    const auto done = f.store->insertReminder(makeReminder(DateTime::encode(2020, 2, 29, 23, 0), 0,
                                                           QStringLiteral("Singolo"), true));
    QVERIFY(morning && evening && noon && done);
    const RowSet set = f.store->notDoneByTimeOfDay();
    QCOMPARE(set.count(), 3);
    QCOMPARE(set.at(0).id, *evening);
    QCOMPARE(set.at(1).id, *noon);
    QCOMPARE(set.at(2).id, *morning);
}

void TestReminderStore::notDoneByTimeOfDayReadsEveryFieldInTheEnginesOrder()
{
    // The month view's read goes to the engine directly and sorts by itself:
    // it must give what the plain statement gives, field by field.
    StoreFixture f;
    QVERIFY(f.setUp());
    // A fixed seed gives the same 300 reminders on each run, so a failure can be repeated.
    QRandomGenerator rng(7);
    for (int i = 0; i < 300; ++i) {
        // Days from -400 to 59,999, so dates before the serial's zero day are covered as well.
        const double day = rng.bounded(60'400) - 400;
        const double time = rng.bounded(86'400'000) / 86'400'000.0;
        // In a negative serial the fraction still counts forward in time: a quarter past day -5 is
        // -5.25 and not -4.75. The time is therefore subtracted when the day is negative.
        Reminder r = makeReminder(DateTime(day < 0 ? day - time : day + time), rng.bounded(256),
                                  i % 3 ? QStringLiteral("Mensile") : QStringLiteral("Singolo"),
                                  i % 5 == 0, i % 2 == 0);
        // One in ten rows gets the same 09:30 in different years, so that ties really occur.
        if (i % 10 == 1) // equal times of day on different days
            r.data = DateTime::encode(2020 + i % 7, 3, 4, 9, 30);
        // Cycles through a missing note, an empty one and a text with a non-ASCII letter and a
        // line break, which a direct read from the engine could each get wrong.
        r.note = i % 4 == 0 ? QString() : i % 4 == 1 ? QStringLiteral("") : QStringLiteral("nota è %1\n").arg(i);
        if (i % 3)
            r.ggIniziale = 1 + i % 31;
        QVERIFY(f.store->insertReminder(r));
    }
    const RowSet set = f.store->notDoneByTimeOfDay();
    QVERIFY(f.store->lastError().ok());

    // Times are compared to the millisecond, as they are stored; equal times
    // keep the table's order, so ID breaks the tie here.
    RawDb raw(f.store->databasePath());
    // The reference order from plain SQL. The fraction is rounded to whole milliseconds, because
    // taking it out of serials of different size leaves different tiny errors in times that are
    // meant to be equal.
    const QStringList ids =
        raw.scalar(QStringLiteral("SELECT group_concat(ID) FROM (SELECT ID FROM zol WHERE NOT "
                                  "Fatto ORDER BY round(abs(Data - CAST(Data AS INTEGER)) * 86400000) DESC, ID)"))
            .toString()
            .split(u',');
    QList<qint64> expected;
    for (const QString &id : ids)
        expected << id.toLongLong();
    // One in five reminders was inserted as done, so 240 of the 300 are expected.
    QCOMPARE(set.count(), expected.size());
    for (int i = 0; i < set.count(); ++i) {
        QCOMPARE(set.at(i).id, expected.at(i));
        // Read once more through reminder(), so that two separate ways of reading a row are
        // compared.
        const Reminder one = f.store->reminder(set.at(i).id).value();
        const Reminder &r = set.at(i);
        QCOMPARE(r.data, one.data);
        QCOMPARE(r.note, one.note);
        // Checked on its own because comparing two QStrings treats a null string and an empty one
        // as equal.
        QCOMPARE(r.note.isNull(), one.note.isNull());
        QCOMPARE(r.tipo, one.tipo);
        QCOMPARE(r.visto, one.visto);
        QCOMPARE(r.fatto, one.fatto);
        QCOMPARE(r.ggIniziale, one.ggIniziale);
        QCOMPARE(r.ggant, one.ggant);
    }
}

// A row the program wrote has no stored UID: it is known by the database's
// prefix and its ID, done or not, and only while that row exists.
void TestReminderStore::uidOfARowWithoutOne_data()
{
    QTest::addColumn<QString>("form"); // %1 the prefix, %2 the row's ID
    QTest::addColumn<bool>("known");
    QTest::newRow("its own form") << u"%1%2@kelvarin"_qs << true;
    QTest::newRow("another row's ID") << u"%1999@kelvarin"_qs << false;
    QTest::newRow("leading zero") << u"%10%2@kelvarin"_qs << false;
    // A lenient number parser would accept "+1" as 1; a UID has to match the exact text that the
    // store gives out.
    QTest::newRow("sign") << u"%1+%2@kelvarin"_qs << false;
    QTest::newRow("other domain") << u"%1%2@altrove"_qs << false;
    // The ID exists but the prefix is not this database's, so the UID belongs to some other file.
    QTest::newRow("other prefix") << u"00000000-0000-0000-0000-000000000000-%2@kelvarin"_qs
                                  << false;
    QTest::newRow("prefix alone") << u"%1@kelvarin"_qs << false;
}

// Asks for an open and a done reminder alike: being done does not make a row's UID unknown.
void TestReminderStore::uidOfARowWithoutOne()
{
    QFETCH(QString, form);
    QFETCH(bool, known);
    StoreFixture f;
    QVERIFY(f.setUp());
    const auto open = f.store->insertReminder(makeReminder(kNow));
    const auto done = f.store->insertReminder(makeReminder(kNow));
    QVERIFY(open && done);
    QVERIFY(f.store->markDone(*done));
    // The UID calls below rely on this migration, so it has to come first.
    QVERIFY(f.store->migrateUid());
    // The store is asked for the UID of row 0, and the ten characters of "0@kelvarin" are cut from
    // its end. What remains is the prefix, which differs from database to database.
    const QString prefix = f.store->rowUid(0, {}).chopped(int(strlen("0@kelvarin")));
    // Makes sure that a real prefix was obtained; with an empty one the forms would be tested
    // without it.
    QVERIFY(prefix.size() > 30);
    for (const qint64 id : {*open, *done}) {
        const QString uid = form.arg(prefix).arg(id);
        // uidExists() returns an optional, so a failed query is not the same as "not known".
        QCOMPARE(f.store->uidExists(uid), std::optional<bool>(known));
    }
    QVERIFY(f.store->deleteReminder(*open));
    // Once the row is deleted its UID is unknown, even in the form that was right a moment ago.
    QCOMPARE(f.store->uidExists(form.arg(prefix).arg(*open)), std::optional<bool>(false));
}

void TestReminderStore::uidOfARowWithoutOneIsStable()
{
    StoreFixture f;
    QVERIFY(f.setUp());
    const auto id = f.store->insertReminder(makeReminder(kNow));
    QVERIFY(id);
    QVERIFY(f.store->migrateUid());
    const auto rows = f.store->notDoneWithUid();
    QVERIFY(rows && rows->size() == 1);
    // The second member of each pair is the UID, the first the reminder.
    const QString uid = rows->first().second;
    QVERIFY(uid.endsWith(u"-"_qs + QString::number(*id) + u"@kelvarin"_qs));
    // Nothing is written to give it: the column stays empty, and the same
    // UID comes back from another connection to the file.
    f.store.reset();
    // A new store on the same folder: what it answers can only come from the file.
    ReminderStore again(f.dir.path());
    QVERIFY(again.open());
    QVERIFY(again.migrateUid());
    QCOMPARE(again.rowUid(*id, {}), uid);
    QCOMPARE(again.uidExists(uid), std::optional<bool>(true));
    RawDb raw(f.dir.path() + u"/Zol.mdb"_qs);
    // The UID is put together on each request, so no row may have had one written to it.
    QCOMPARE(raw.scalar(u"SELECT count(*) FROM zol WHERE UID IS NOT NULL"_qs).toInt(), 0);
}

void TestReminderStore::migrationAddsGgantOnce()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/Zol.mdb");
    {
        RawDb raw(path); // the layout before days of advance notice existed
        // The table without ggant, Rinvio and UID. open() has to accept such a file, although its
        // own statements need the newer columns.
        QVERIFY(raw.exec(QStringLiteral(
            "CREATE TABLE zol (ID INTEGER PRIMARY KEY AUTOINCREMENT, Data REAL NOT NULL, Note TEXT, "
            "Tipo TEXT NOT NULL DEFAULT 'Singolo', Visto INTEGER NOT NULL DEFAULT 0, "
            "Fatto INTEGER NOT NULL DEFAULT 0, GgIniziale INTEGER)")));
        QVERIFY(raw.exec(QStringLiteral("INSERT INTO zol (Data, Note) VALUES (45000.25, 'uno'), (45001.75, 'due')")));
    }
    ReminderStore store(dir.path());
    QVERIFY(store.open());
    // True, as the column was missing and has been added. Rows that already existed take a notice
    // of 0 days.
    QVERIFY(store.migrate());
    RowSet all = store.allReminders();
    QCOMPARE(all.count(), 2);
    for (const Reminder &r : all.rows())
        QCOMPARE(r.ggant, 0);
    // At 45001.0 the reminder of 45000.25 is due and the one of 45001.75 is not.
    QCOMPARE(store.dueList(DateTime(45001.0)).count(), 1); // the due rule works on the new column
    {
        // The tick's index, which open() could not make without ggant.
        RawDb raw(path);
        QCOMPARE(raw.scalar(QStringLiteral(
                     "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'zol_due_from'")).toInt(),
                 1);
    }

    Reminder r = all.at(0);
    // A value other than the default, so that a second migration that reset the column would be
    // noticed.
    r.ggant = 5;
    QVERIFY(store.updateReminder(r));
    QVERIFY(!store.migrate()); // the column is there: silent, nothing changes
    QCOMPARE(store.reminder(r.id)->ggant, 5);
}

void TestReminderStore::directOpenMigratesAndLists()
{
    // The command line's listing opens straight on the engine: an old table
    // gets its column and the due index there too, and the rows come in ID
    // order with every field as the program reads it.
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/Zol.mdb");
    {
        RawDb raw(path);
        QVERIFY(raw.exec(QStringLiteral(
            "CREATE TABLE zol (ID INTEGER PRIMARY KEY AUTOINCREMENT, Data REAL NOT NULL, Note TEXT, "
            "Tipo TEXT NOT NULL DEFAULT 'Singolo', Visto INTEGER NOT NULL DEFAULT 0, "
            "Fatto INTEGER NOT NULL DEFAULT 0, GgIniziale INTEGER)")));
        // An index of an older layout under another name. The check at the end shows that it is
        // removed and not kept beside the new ones.
        QVERIFY(raw.exec(QStringLiteral("CREATE INDEX zol_due ON zol (Data)")));
        QVERIFY(raw.exec(QStringLiteral(
            "INSERT INTO zol (Data, Note, Tipo, Visto, Fatto, GgIniziale) VALUES "
            "(45001.75, 'due', 'Mensile', 1, 0, 31), (45000.25, NULL, 'Singolo', 0, 0, NULL), "
            "(45000.5, '', 'Settimanale', 0, 1, NULL), (45100.5, 'dopo', 'Singolo', 0, 0, NULL)")));
    }
    ReminderStore store(dir.path());
    QVERIFY(store.openDirect());
    QVERIFY(store.migrate());
    QVERIFY(!store.migrate()); // once
    // Holds its own copies of the texts, so the checks after the visit do not depend on a
    // ReminderRowView outliving its callback.
    struct Seen
    {
        qint64 id;
        double data;
        QByteArray note;
        bool noteIsNull;
        QByteArray tipo;
        bool visto;
        std::optional<int> ggIniziale;
        int ggant;
    };
    QList<Seen> seen;
    // Of the four rows, the third is done and the fourth lies after the bound of 45002.0, which
    // leaves the rows 1 and 2 in the order of their IDs.
    QVERIFY(store.visitNotDoneBefore(DateTime(45002.0), [&seen](const ReminderRowView &r) {
        seen.append({r.id, r.data.serial(), r.note.toByteArray(), r.noteIsNull, r.tipo.toByteArray(),
                     r.visto, r.ggIniziale, r.ggant});
    }));
    QCOMPARE(seen.size(), 2); // not the done one, nor the one after the bound
    QCOMPARE(seen.at(0).id, 1);
    QCOMPARE(seen.at(0).data, 45001.75);
    QCOMPARE(seen.at(0).note, QByteArray("due"));
    QCOMPARE(seen.at(0).tipo, QByteArray("Mensile"));
    QVERIFY(seen.at(0).visto);
    QCOMPARE(seen.at(0).ggIniziale, std::optional<int>(31));
    QCOMPARE(seen.at(0).ggant, 0);
    QCOMPARE(seen.at(1).id, 2);
    // The view reports a missing note by a flag of its own, because an empty byte array would look
    // the same as an empty note.
    QVERIFY(seen.at(1).noteIsNull);
    QCOMPARE(seen.at(1).ggIniziale, std::nullopt);
    // Later in the day ranks first.
    QVERIFY(timeOfDayRank(DateTime(seen.at(0).data))
            < timeOfDayRank(DateTime(seen.at(1).data)));
    store.close();
    RawDb raw(path);
    // The ID column is SQLite's own row key and brings no index, so the list names just the two
    // that the store makes.
    QCOMPARE(raw.scalar(QStringLiteral("SELECT group_concat(name) FROM sqlite_master WHERE type = 'index'"))
                 .toString(),
             QStringLiteral("zol_by_date,zol_due_from"));
}

void TestReminderStore::dueIndexIsMadeOnceOnAnExistingDatabase()
{
    StoreFixture f;
    QVERIFY(f.setUp(false));
    const QString path = f.store->databasePath();
    {
        // A database of the previous version: the index ranged on Data, no
        // index for the editor's order.
        RawDb raw(path);
        QVERIFY(raw.exec(QStringLiteral("DROP INDEX zol_due_from")));
        QVERIFY(raw.exec(QStringLiteral("DROP INDEX zol_by_date")));
        QVERIFY(raw.exec(QStringLiteral("CREATE INDEX zol_due ON zol (Data, ggant, Visto) WHERE NOT Fatto")));
        QVERIFY(raw.exec(QStringLiteral("INSERT INTO zol (Data, ggant) VALUES (45000.5, 2), (45001.5, 0)")));
    }
    // Each helper call uses a connection of its own, made while the store is closed, so it reads
    // what was really written to the file.
    auto indexes = [&path] {
        RawDb raw(path);
        QSqlQuery q(raw.db());
        QStringList names;
        if (q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name")))
            while (q.next())
                names.append(q.value(0).toString());
        return names;
    };
    // SQLite raises this number whenever the schema changes. If it stays the same, no index was
    // dropped and made again, which would cost time at each start.
    auto schemaVersion = [&path] {
        RawDb raw(path);
        return raw.scalar(QStringLiteral("PRAGMA schema_version")).toInt();
    };

    QVERIFY(f.store->open());
    // The new index ranges on the moment of coming due: the first row, with two days' notice, is
    // due from 44998.5, the second not before 45001.5.
    QCOMPARE(f.store->dueList(DateTime(45000.0)).count(), 1);
    f.store->close();
    QCOMPARE(indexes(), (QStringList{QStringLiteral("zol_by_date"), QStringLiteral("zol_due_from")}));
    const int version = schemaVersion();
    QVERIFY(f.store->open());
    f.store->close();
    QCOMPARE(schemaVersion(), version); // the second open changed nothing
}

namespace {
// Gives the IDs logged after the place, or {-1} if the read failed or the log cannot answer. No
// row has that ID, so neither case passes for "nothing changed".
QList<qint64> loggedSince(ReminderStore &store, const ChangeLogPlace &place)
{
    const std::optional<RowChanges> changes = store.rowChangesSince(place, 1000);
    if (!changes || !changes->known)
        return {-1};
    return QList<qint64>(changes->ids.begin(), changes->ids.end());
}
} // namespace

void TestReminderStore::changeLogNamesTheRowsAWriteChanged_data()
{
    QTest::addColumn<QString>("statement");
    // The log serves readers of the reminders that are not done. Date, note, kind, initial day and
    // the done flag count as changes for them; seen flag, notice and put-off do not.
    QTest::addColumn<QList<qint64>>("logged");
    // Rows 1 and 2 not done, 3 done.
    QTest::newRow("seen-marking") << u"UPDATE zol SET Visto = 1"_s << QList<qint64>{};
    QTest::newRow("notice days") << u"UPDATE zol SET ggant = 3 WHERE ID = 1"_s << QList<qint64>{};
    QTest::newRow("put-off") << u"UPDATE zol SET Rinvio = 46000 WHERE ID = 1"_s << QList<qint64>{};
    QTest::newRow("date") << u"UPDATE zol SET Data = 45010 WHERE ID = 1"_s << QList<qint64>{1};
    QTest::newRow("note") << u"UPDATE zol SET Note = 'altro' WHERE ID = 2"_s << QList<qint64>{2};
    QTest::newRow("kind") << u"UPDATE zol SET Tipo = 'Mensile', GgIniziale = 5 WHERE ID = 2"_s
                          << QList<qint64>{2};
    QTest::newRow("initial day") << u"UPDATE zol SET GgIniziale = 7 WHERE ID = 1"_s
                                 << QList<qint64>{1};
    QTest::newRow("ticked") << u"UPDATE zol SET Fatto = 1, Visto = 0 WHERE ID = 1"_s
                            << QList<qint64>{1};
    // Taking back a tick brings the row into the not-done view, so it is logged although it was
    // done before the write.
    QTest::newRow("unticked") << u"UPDATE zol SET Fatto = 0 WHERE ID = 3"_s << QList<qint64>{3};
    // A row that was done before and after the write was not visible to the reader, so its edit is
    // of no concern.
    QTest::newRow("a done row edited") << u"UPDATE zol SET Data = 45020 WHERE ID = 3"_s
                                       << QList<qint64>{};
    // The test inserts three reminders first, so the new one has ID 4.
    QTest::newRow("inserted") << u"INSERT INTO zol (Data) VALUES (45030)"_s << QList<qint64>{4};
    QTest::newRow("inserted done") << u"INSERT INTO zol (Data, Fatto) VALUES (45030, 1)"_s
                                   << QList<qint64>{};
    QTest::newRow("deleted") << u"DELETE FROM zol WHERE ID = 2"_s << QList<qint64>{2};
    QTest::newRow("done rows purged") << u"DELETE FROM zol WHERE Fatto"_s << QList<qint64>{};
    // Both numbers are logged: a reader has to drop the old row and fetch the new one.
    QTest::newRow("ID changed") << u"UPDATE zol SET ID = 9 WHERE ID = 1"_s << QList<qint64>{1, 9};
    // Row 3 is done, so it is changed by the statement but missing from the log.
    QTest::newRow("every row's date") << u"UPDATE zol SET Data = Data + 1"_s
                                      << QList<qint64>{1, 2};
}

// Written by another client of the file: the log names the rows whose
// not-done view changed, and only those.
void TestReminderStore::changeLogNamesTheRowsAWriteChanged()
{
    QFETCH(QString, statement);
    QFETCH(QList<qint64>, logged);
    StoreFixture f;
    QVERIFY(f.setUp());
    QVERIFY(f.store->insertReminder(makeReminder(DateTime(45001.5))));
    QVERIFY(f.store->insertReminder(makeReminder(DateTime(45002.5))));
    QVERIFY(f.store->insertReminder(makeReminder(DateTime(45003.5), 0, u"Singolo"_s, true)));
    // Without a place and with a limit of 0 the call returns no changes, just the place where the
    // log ends now, from which a reader can go on.
    const std::optional<RowChanges> start = f.store->rowChangesSince(std::nullopt, 0);
    QVERIFY(start && start->place);
    {
        // The write comes from another connection, so the log has to be kept by the database file
        // itself and not by the store's own code.
        RawDb raw(f.store->databasePath());
        QVERIFY(raw.exec(statement));
    }
    QList<qint64> got = loggedSince(*f.store, *start->place);
    // One statement over several rows logs them in the engine's order.
    std::sort(got.begin(), got.end());
    QCOMPARE(got, logged);
}

void TestReminderStore::changeLogIsGivenToAnOldFileAtOpen_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<bool>("direct");
    // The triggers go first and the table they write to last, which leaves the file as it was
    // before it had a log.
    const QStringList withoutLog{u"DROP TRIGGER zol_log_insert"_s, u"DROP TRIGGER zol_log_update"_s,
                                 u"DROP TRIGGER zol_log_delete"_s, u"DROP TABLE zol_log"_s};
    QTest::newRow("a file of the previous version") << withoutLog << false;
    QTest::newRow("the same opened as kelvarinctl opens it") << withoutLog << true;
    // Its triggers would fail every write.
    QTest::newRow("the log's table dropped, its triggers left")
        << QStringList{u"DROP TABLE zol_log"_s} << false;
}

void TestReminderStore::changeLogIsGivenToAnOldFileAtOpen()
{
    QFETCH(QStringList, statements);
    QFETCH(bool, direct);
    StoreFixture f;
    QVERIFY(f.setUp(false));
    const QString path = f.store->databasePath();
    {
        RawDb raw(path);
        QVERIFY(raw.exec(u"INSERT INTO zol (Data) VALUES (45001.5)"_s));
        for (const QString &sql : std::as_const(statements))
            QVERIFY2(raw.exec(sql), qPrintable(sql));
    }
    // Both ways of opening have to set up the log, so the table names which one to use.
    QVERIFY(direct ? f.store->openDirect() : f.store->open());
    f.store->close();
    auto schemaVersion = [&path] {
        RawDb raw(path);
        return raw.scalar(u"PRAGMA schema_version"_s).toInt();
    };
    const int version = schemaVersion();
    QVERIFY(f.store->open());
    // The log was made by the first open; making it again at each start would change the schema
    // version.
    QCOMPARE(schemaVersion(), version); // the second open changed nothing

    const std::optional<RowChanges> start = f.store->rowChangesSince(std::nullopt, 0);
    QVERIFY(start && start->place);
    {
        RawDb raw(path);
        // An ordinary write by another program after the repair: it must succeed and be logged,
        // which shows that the table and its triggers fit together again.
        QVERIFY(raw.exec(u"UPDATE zol SET Data = 45002.5 WHERE ID = 1"_s));
    }
    QCOMPARE(loggedSince(*f.store, *start->place), (QList<qint64>{1}));
}

// A log of many entries is cut back at the next open; a reader whose place
// went with it is told the log cannot say what changed, a reader at a later
// place is still told.
void TestReminderStore::changeLogIsTrimmedAtOpen()
{
    StoreFixture f;
    QVERIFY(f.setUp());
    const QString path = f.store->databasePath();
    QVERIFY(f.store->insertReminder(makeReminder(DateTime(45001.5))));
    // The place of a reader that stops here and comes back much later.
    const std::optional<RowChanges> early = f.store->rowChangesSince(std::nullopt, 0);
    // The insert was logged, so the sequence has already begun. A place at zero would not show
    // whether old entries had really gone.
    QVERIFY(early && early->place && early->place->seq > 0);
    {
        RawDb raw(path);
        // One transaction, as 50,000 separate commits would take far too long.
        QVERIFY(raw.exec(u"BEGIN"_s));
        for (int i = 0; i < 50'000; ++i)
            QVERIFY(raw.exec(u"UPDATE zol SET Data = Data + 1 WHERE ID = 1"_s));
        QVERIFY(raw.exec(u"COMMIT"_s));
    }
    const std::optional<RowChanges> late = f.store->rowChangesSince(std::nullopt, 0);
    QVERIFY(late && late->place);
    // One entry per changed row and statement, even when the same row changes again and again.
    QCOMPARE(late->place->seq, early->place->seq + 50'000);
    // One more entry, this time for row 2, which lies after the late reader's place.
    QVERIFY(f.store->insertReminder(makeReminder(DateTime(45003.5))));
    // Before any trim the early reader is told, up to how many it asked for.
    QVERIFY(!f.store->rowChangesSince(early->place, 1000)->known);
    // 50,000 updates of row 1 and the insert of row 2. The IDs are not reduced to distinct rows,
    // so a limit of 1,000 is exceeded, although just two reminders changed.
    QCOMPARE(f.store->rowChangesSince(early->place, 60'000)->ids.size(), size_t(50'001));

    f.store->close();
    // The trimming is done by open(), which is why the store is closed and opened here.
    QVERIFY(f.store->open());
    {
        RawDb raw(path);
        QVERIFY(raw.scalar(u"SELECT count(*) FROM zol_log"_s).toInt() < 50'000);
    }
    // The limit is large enough for the entries, so "not known" now comes from the missing part of
    // the log and not from the limit.
    const std::optional<RowChanges> afterTrim = f.store->rowChangesSince(early->place, 60'000);
    QVERIFY(afterTrim);
    QVERIFY(!afterTrim->known);
    // No partial list: a reader given some of the changes could take them for the whole.
    QVERIFY(afterTrim->ids.empty());
    // Where the log ends now, for a read of every row.
    QCOMPARE(afterTrim->place->seq, late->place->seq + 1);
    // The entry after the late place must survive the trim, so the log is cut at its old end and
    // keeps its latest entries.
    QCOMPARE(loggedSince(*f.store, *late->place), (QList<qint64>{2}));
}

void TestReminderStore::foreignDatabaseIsLeftUntouched_data()
{
    QTest::addColumn<QByteArray>("content");
    // The length is given because the text contains zero bytes; taken as a plain C string it would
    // end before its first character.
    QByteArray jet("\x00\x01\x00\x00Standard Jet DB\x00", 20);
    jet.append(QByteArray(4096 - jet.size(), '\x5a'));
    QTest::newRow("Jet file") << jet;
    QTest::newRow("garbage") << QByteArray(5000, '\xa7');
    // SQLite itself takes an empty file for a new, empty database, so the refusal has to come from
    // the store's own check.
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("text file") << QByteArray("Data;Note\n45000;ciao\n");

    // A real database cut short, and one without the table.
    QTemporaryDir tmp;
    {
        StoreFixture f;
        QVERIFY(f.setUp());
        // Enough rows and text for many pages, so that half of the file is a clear loss and not
        // just the end of the last page.
        for (int i = 0; i < 300; ++i) {
            Reminder r = makeReminder(kNow.addDays(i));
            r.note = QString(200, u'n');
            QVERIFY(f.store->insertReminder(r));
        }
        f.store->close();
        const QByteArray full = fileBytes(f.store->databasePath());
        QTest::newRow("truncated database") << full.left(full.size() / 2);
        QByteArray schema = full;
        // The overwritten part starts after SQLite's 100-byte header: the file still looks like a
        // database at first sight, but its first page cannot be read.
        schema.replace(100, 3000, QByteArray(3000, '\x5a'));
        QTest::newRow("schema page overwritten") << schema;
    }
    const QString other = tmp.path() + QStringLiteral("/other.db");
    {
        RawDb raw(other);
        // A healthy SQLite file, but without the reminder table. A check of the format alone would
        // let it pass.
        QVERIFY(raw.exec(QStringLiteral("CREATE TABLE contacts (name TEXT)")));
    }
    QTest::newRow("database of another program") << fileBytes(other);
}

// Runs the calls that could write (open, create, back up, compact) against a file that is not the
// program's. Each has to refuse, and in the end the file's bytes and the folder's content must be
// unchanged.
void TestReminderStore::foreignDatabaseIsLeftUntouched()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    ReminderStore store(dir.path());
    QVERIFY(writeFile(store.databasePath(), content));

    const StoreResult opened = store.open();
    QCOMPARE(opened.error, StoreError::ForeignDatabase);
    QVERIFY(!opened.message().isEmpty());
    QVERIFY(!store.isOpen());
    // Straight on the engine the same check, in the same words.
    const StoreResult direct = store.openDirect();
    QCOMPARE(direct.error, opened.error);
    QCOMPARE(direct.detail, opened.detail);
    // An unusable file is still somebody's file: creating a new database in its place is refused.
    QCOMPARE(store.createDatabase(templatePath()).error, StoreError::CannotCreate);
    QVERIFY(!store.compact());
    QVERIFY(!store.backupDatabase(dir.path()));

    QCOMPARE(fileBytes(store.databasePath()), content);
    // Backup was pointed at the data folder itself, so a copy or a working file left by any of the
    // calls would show up in this list.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Zol.mdb")});
}

void TestReminderStore::damageDeepInsideIsCaughtByMaintenance()
{
    StoreFixture f;
    QVERIFY(f.setUp(false));
    {
        RawDb raw(f.store->databasePath());
        QVERIFY(raw.exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999) "
            "INSERT INTO zol (Data, ggant, Note) SELECT 44000 + i, i % 7, printf('%.150c', 97 + i % 26) FROM n")));
    }
    QByteArray bytes = fileBytes(f.store->databasePath());
    const int pageSize = 4096;
    // The next lines rely on pages of 4,096 bytes; if the template used another size, this check
    // would say so where the cause lies.
    QCOMPARE(bytes.size() % pageSize, 0);
    // The start of the middle page, rounded down to a page border: a file of 81 pages gives 40 *
    // 4096 = 163840.
    const int middle = int(bytes.size() / pageSize / 2) * pageSize;
    bytes.replace(middle, pageSize, QByteArray(pageSize, '\xa5'));
    QVERIFY(writeFile(f.store->databasePath(), bytes));

    // The open's check stays off the middle of the file: it opens, but a
    // statement that reads the damaged page fails instead of passing for
    // an empty result.
    QVERIFY(f.store->open());
    // The returned rows are ignored on purpose; what counts is that the failure shows in
    // lastError().
    f.store->allReminders();
    QVERIFY(!f.store->lastError().ok());
    // Backup and compaction read every page first and refuse it.
    QTemporaryDir backups;
    QCOMPARE(f.store->backupDatabase(backups.path()).error, StoreError::BackupFailed);
    // No backup and no working copy: a damaged source must not produce a file that looks like a
    // good backup.
    QVERIFY(QDir(backups.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    QCOMPARE(f.store->compact().error, StoreError::CompactFailed);
    f.store->close();
    // The refused maintenance must not have altered the damaged file, which may be all that is
    // left to rescue data from.
    QCOMPARE(fileBytes(f.store->databasePath()), bytes);
}

void TestReminderStore::nonRegularDatabaseIsRefusedWithoutWaiting_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << QStringLiteral("fifo");
    QTest::newRow("link to a FIFO") << QStringLiteral("fifolink");
    // The device delivers zeros without end, so code that tried to read the file to its end would
    // not come back.
    QTest::newRow("link to a device") << QStringLiteral("device");
    QTest::newRow("folder") << QStringLiteral("folder");
}

// Opening a FIFO for reading waits until somebody writes to it, so the program would hang at
// start. The store has to look at the kind of file before it opens it, also behind a link.
void TestReminderStore::nonRegularDatabaseIsRefusedWithoutWaiting()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    ReminderStore store(dir.path());
    // Either the FIFO has the database's own name, or it lies beside it and a link with that name
    // leads to it.
    const QString fifoPath =
        kind == u"fifo" ? store.databasePath() : dir.path() + QStringLiteral("/pipe");
    std::optional<WatchedFifo> fifo;
    if (kind.startsWith(u"fifo")) {
        fifo.emplace(fifoPath);
        QVERIFY(fifo->made());
    }
    if (kind == u"fifolink")
        QVERIFY(QFile::link(fifoPath, store.databasePath()));
    else if (kind == u"device")
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), store.databasePath()));
    else if (kind == u"folder")
        QVERIFY(QDir().mkdir(store.databasePath()));

    QElapsedTimer clock;
    clock.start();
    // Something by that name is there, even if it is no usable file; a "no" could lead a caller to
    // create a database over it.
    QVERIFY(store.databaseExists());
    QCOMPARE(store.open().error, StoreError::ForeignDatabase);
    QCOMPARE(store.backupDatabase(dir.path()).error, StoreError::BackupFailed);
    QVERIFY(!store.compact());
    store.removeLeftovers();
    // A generous limit for calls that should return at once; a wait for a writer would exceed it.
    QVERIFY(clock.elapsed() < 2000);
    QVERIFY(!fifo || !fifo->readerBlocked());
    QVERIFY(!QFile::exists(dir.path() + QStringLiteral("/Zol Backup.mdb")));
}

// Another program in a long write transaction: the open waits for the busy
// timeout, then says "in use", not "damaged", and opens once the lock goes.
void TestReminderStore::busyDatabaseIsToldApartFromDamage()
{
    StoreFixture f;
    QVERIFY(f.setUp(false));
    const QByteArray before = fileBytes(f.store->databasePath());
    // Shortens the wait for the test, yet keeps it long enough to measure that there was one.
    f.store->setBusyTimeout(400);
    {
        RawDb other(f.store->databasePath());
        // A second connection in the same process is enough: SQLite's locks count between
        // connections.
        QVERIFY(other.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QElapsedTimer clock;
        clock.start();
        const StoreResult opened = f.store->open();
        QCOMPARE(opened.error, StoreError::Busy);
        // Slightly below the 400 ms that were set, as the clock and the engine's waiting steps are
        // not exact. Returning much earlier would mean that the timeout was ignored.
        QVERIFY(clock.elapsed() >= 350);
        QVERIFY(opened.message().contains(QStringLiteral("in uso da un altro programma")));
        QVERIFY(!opened.message().contains(QStringLiteral("danneggiato")));
        QVERIFY(!f.store->isOpen());
        const StoreResult direct = f.store->openDirect();
        // The open straight on the engine waits and reports in the same way, down to the same
        // detail text.
        QCOMPARE(direct.error, StoreError::Busy);
        QCOMPARE(direct.detail, opened.detail);
        QVERIFY(other.exec(QStringLiteral("ROLLBACK")));
    }
    QCOMPARE(fileBytes(f.store->databasePath()), before);
    QVERIFY(f.store->open());
}

void TestReminderStore::createDatabaseFailures_data()
{
    // The content is written as the template file. An empty array means that no file is made, so
    // it cannot be used to test an empty template.
    QTest::addColumn<QByteArray>("templateContent"); // empty: no template at all
    QTest::addColumn<int>("error");
    QTest::newRow("missing template") << QByteArray() << int(StoreError::TemplateMissing);
    QTest::newRow("garbage template") << QByteArray(3000, 'g') << int(StoreError::TemplateUnreadable);
    // The first 16 bytes are those of a genuine SQLite file, including the closing zero, hence the
    // explicit length. The rest is not, so a look at the header alone would accept it.
    QTest::newRow("template header only")
        << QByteArray("SQLite format 3\0", 16) + QByteArray(2000, '\xff') << int(StoreError::TemplateUnreadable);
}

void TestReminderStore::createDatabaseFailures()
{
    QFETCH(QByteArray, templateContent);
    QFETCH(int, error);
    // Template and data lie in two folders, so the test can demand that one is unchanged and the
    // other still empty.
    QTemporaryDir programDir;
    QTemporaryDir dataDir;
    const QString tmpl = programDir.path() + QStringLiteral("/Zol.mdb");
    if (!templateContent.isEmpty())
        QVERIFY(writeFile(tmpl, templateContent));

    ReminderStore store(dataDir.path());
    const StoreResult r = store.createDatabase(tmpl);
    QCOMPARE(int(r.error), error);
    QVERIFY(!r.message().isEmpty());
    // Hidden names are included, so the working copy used during creation must have been removed
    // as well.
    QVERIFY(QDir(dataDir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    if (!templateContent.isEmpty())
        QCOMPARE(fileBytes(tmpl), templateContent);
}

// The existing database is a good one with a reminder in it: even then createDatabase() has to
// refuse instead of starting afresh.
void TestReminderStore::createDatabaseNeverReplacesAFile()
{
    StoreFixture f;
    QVERIFY(f.setUp());
    QVERIFY(f.store->insertReminder(makeReminder(kNow)));
    f.store->close();
    const QByteArray before = fileBytes(f.store->databasePath());
    QCOMPARE(f.store->createDatabase(templatePath()).error, StoreError::CannotCreate);
    QCOMPARE(fileBytes(f.store->databasePath()), before);
}

// Calls on a store without a file must fail in their own way: an error code, -1, an empty list,
// false or no ID. The lists are the delicate case, as an empty one is also a normal answer; there
// lastError() makes the difference.
void TestReminderStore::statementsOnClosedStoreFail()
{
    QTemporaryDir dir;
    ReminderStore store(dir.path());
    QCOMPARE(store.open().error, StoreError::DatabaseMissing);
    QVERIFY(!QFileInfo::exists(store.databasePath())); // opening never creates a file
    QCOMPARE(store.markDone(1).error, StoreError::NotOpen);
    QCOMPARE(store.countDueNotSeen(kNow), -1);
    QCOMPARE(store.dueList(kNow).count(), 0);
    QCOMPARE(store.dueRows(kNow).count(), 0);
    QCOMPARE(store.lastError().error, StoreError::NotOpen);
    QVERIFY(!store.visitDueMarks(kNow, [](qint64, bool) {}));
    QVERIFY(!store.insertReminder(makeReminder(kNow)));
}

// A statement that succeeds clears the error of the one before it: a caller
// that reads lastError() after a success must not see an old failure.
void TestReminderStore::aFailureDoesNotOutliveTheNextStatement_data()
{
    QTest::addColumn<StoreCall>("call");
    QTest::newRow("insert") << StoreCall([](ReminderStore &s) {
        return s.insertReminder(makeReminder(kNow)).has_value();
    });
    // The column for UIDs has to exist first, so the migration is part of the call.
    QTest::newRow("insert with UID") << StoreCall([](ReminderStore &s) {
        return s.migrateUid().ok() && s.insertReminder(makeReminder(kNow), u"a@b"_s).has_value();
    });
    QTest::newRow("count due") << StoreCall([](ReminderStore &s) {
        return s.countDueNotSeen(kNow) >= 0;
    });
    QTest::newRow("any reminder") << StoreCall([](ReminderStore &s) {
        return s.hasReminders().has_value();
    });
    // An editor list without rows is a normal result here, so the call reports success and leaves
    // the verdict to the check of lastError().
    QTest::newRow("editor list") << StoreCall([](ReminderStore &s) {
        s.editorList();
        return true;
    });
    QTest::newRow("due marks") << StoreCall([](ReminderStore &s) {
        return s.visitDueMarks(kNow, [](qint64, bool) {});
    });
    QTest::newRow("due rows") << StoreCall([](ReminderStore &s) {
        s.dueRows(kNow);
        return true;
    });
    QTest::newRow("first date") << StoreCall([](ReminderStore &s) {
        s.firstNotDoneDate();
        return true;
    });
}

void TestReminderStore::aFailureDoesNotOutliveTheNextStatement()
{
    QFETCH(StoreCall, call);
    StoreFixture f;
    QVERIFY(f.setUp());
    Reminder bad = makeReminder(kNow);
    // The largest notice that the table accepts is 255.
    bad.ggant = 300; // the table refuses it
    QVERIFY(!f.store->insertReminder(bad));
    // Makes sure that there is an error to clear; without it the test would pass for a store that
    // records none.
    QCOMPARE(f.store->lastError().error, StoreError::StatementFailed);
    QVERIFY(call(*f.store));
    QVERIFY2(f.store->lastError().ok(), qPrintable(f.store->lastError().message()));
}

// A file another program holds locked is "busy" whichever statement meets
// it, so the user is told to retry, not that the data is damaged.
void TestReminderStore::everyStatementSaysBusyForALockedFile_data()
{
    // Each call returns true only if it got through to the data. The lists therefore ask for at
    // least one row, because a locked file gives an empty list.
    QTest::addColumn<StoreCall>("call");
    QTest::newRow("due marks") << StoreCall([](ReminderStore &s) {
        return s.visitDueMarks(kNow, [](qint64, bool) {});
    });
    QTest::newRow("due rows") << StoreCall([](ReminderStore &s) {
        return !s.dueRows(kNow).isEmpty();
    });
    QTest::newRow("due list") << StoreCall([](ReminderStore &s) {
        return !s.dueList(kNow).isEmpty();
    });
    QTest::newRow("count due") << StoreCall([](ReminderStore &s) {
        return s.countDueNotSeen(kNow) >= 0;
    });
    QTest::newRow("editor list") << StoreCall([](ReminderStore &s) {
        return !s.editorList().isEmpty();
    });
    QTest::newRow("insert") << StoreCall([](ReminderStore &s) {
        return s.insertReminder(makeReminder(kNow)).has_value();
    });
    QTest::newRow("visit") << StoreCall([](ReminderStore &s) {
        return s.visitNotDoneBefore(kNow.addDays(1), [](const ReminderRowView &) {});
    });
}

// The same call has to fail as "busy" while another connection holds the file, and succeed as soon
// as the lock is gone, without the store being opened again.
void TestReminderStore::everyStatementSaysBusyForALockedFile()
{
    QFETCH(StoreCall, call);
    StoreFixture f;
    QVERIFY(f.setUp());
    // One reminder that is due, so that the due lists and the editor's list have a row to return
    // once the lock is gone.
    QVERIFY(f.store->insertReminder(makeReminder(kNow.addDays(-1))));
    f.store->close();
    // Set between close() and open(), so that the new connection starts with the short wait.
    f.store->setBusyTimeout(100);
    QVERIFY(f.store->open());
    RawDb other(f.store->databasePath());
    QVERIFY(other.exec(u"BEGIN EXCLUSIVE"_s));
    QVERIFY(other.exec(u"UPDATE zol SET Note = 'x'"_s));
    // The store was opened before the lock was taken, so it is the statement that meets it and not
    // open().
    QVERIFY(!call(*f.store));
    QCOMPARE(f.store->lastError().error, StoreError::Busy);
    QVERIFY(other.exec(u"ROLLBACK"_s));
    QVERIFY(call(*f.store));
    // The success also has to clear the "busy" left by the failed call.
    QVERIFY(f.store->lastError().ok());
}

void TestReminderStore::unreadableDatabaseIsToldApartFromDamage()
{
    // A healthy file of another user, mode 600. Root reads any file, so the
    // open runs with a file-system identity that is not root's (which drops
    // root's right to override file modes for this thread).
    StoreFixture f;
    QVERIFY(f.setUp(false));
    const QString path = f.store->databasePath();
    const QByteArray before = fileBytes(path);
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // Others may enter and list the folder, so a refusal comes from the mode of the file and not
    // from the way to it.
    QVERIFY(QFile::setPermissions(f.dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                    | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                    | QFileDevice::ExeOther));
    const uid_t owner = ::geteuid();
    if (owner == 0) {
        ::setfsgid(65534);
        ::setfsuid(65534);
    }
    // Both opens run before any check: a check that failed in between would return with the
    // foreign identity still in force for the tests that follow.
    const StoreResult opened = f.store->open();
    const StoreResult direct = f.store->openDirect();
    if (owner == 0) {
        ::setfsuid(0);
        ::setfsgid(0);
    }
    QVERIFY2(opened.error == StoreError::CannotOpen, qPrintable(opened.message()));
    QVERIFY2(opened.message().contains(QStringLiteral("non si può leggere (permesso negato")),
             qPrintable(opened.message()));
    // "Damaged" could lead the user to replace a file that is in perfect order.
    QVERIFY(!opened.message().contains(QStringLiteral("danneggiato")));
    QCOMPARE(direct.error, StoreError::CannotOpen);
    QCOMPARE(fileBytes(path), before);
    QVERIFY(f.store->open());
}

// Defines main() without a graphical session. The tests defined below still belong to the run,
// since they are found through the slots declared in the class.
QTEST_GUILESS_MAIN(TestReminderStore)
void TestReminderStore::changeStampFollowsEveryWriter_data()
{
    QTest::addColumn<StoreCall>("act");
    // Whether the stamp taken after the call must differ from the one taken before it.
    QTest::addColumn<bool>("changed");

    QTest::newRow("reads only") << StoreCall([](ReminderStore &s) {
        return s.notDoneByTimeOfDay().count() == 1 && s.countDue(kNow) >= 0;
    }) << false;
    // A statement that succeeds without touching a row is not a change; the stamp follows changed
    // rows and not executed statements.
    QTest::newRow("an update that meets no row")
        << StoreCall([](ReminderStore &s) { return s.markDone(999'999).ok(); }) << false;
    QTest::newRow("an insert by the store") << StoreCall([](ReminderStore &s) {
        return s.insertReminder(makeReminder(kNow)).has_value();
    }) << true;
    // Asks one day later, because the reminder is due exactly at kNow, and the marking takes only
    // what lies strictly before the moment it is given.
    QTest::newRow("the tick's seen-marking")
        << StoreCall([](ReminderStore &s) { return s.markDueSeen(kNow.addDays(1)).ok(); }) << true;
    // These writes do not pass through the store's own connection, so a count of its own changes
    // would miss them.
    QTest::newRow("another connection's insert") << StoreCall([](ReminderStore &s) {
        RawDb other(s.databasePath());
        return other.exec(u"INSERT INTO zol (Data, Note) VALUES (45000, 'altrove')"_s);
    }) << true;
    QTest::newRow("another connection's delete") << StoreCall([](ReminderStore &s) {
        RawDb other(s.databasePath());
        return other.exec(u"DELETE FROM zol"_s);
    }) << true;
    // The reminders are the same afterwards, but the file is not, so the stamp has to change.
    QTest::newRow("a compaction")
        << StoreCall([](ReminderStore &s) { return s.compact().ok(); }) << true;
}

// A caller can compare two stamps to learn whether it has to read again. A missed change would
// leave it with old data, a needless difference would make it read for nothing.
void TestReminderStore::changeStampFollowsEveryWriter()
{
    QFETCH(StoreCall, act);
    QFETCH(bool, changed);
    StoreFixture f;
    QVERIFY(f.setUp());
    QVERIFY(f.store->insertReminder(makeReminder(kNow)));
    const std::optional<StoreStamp> before = f.store->changeStamp();
    QVERIFY(before);
    QCOMPARE(f.store->changeStamp(), before); // asking changes nothing
    QVERIFY(act(*f.store));
    const std::optional<StoreStamp> after = f.store->changeStamp();
    QVERIFY(after);
    QCOMPARE(*after != *before, changed);
}

void TestReminderStore::changeStampOfAClosedStore()
{
    StoreFixture f;
    QVERIFY(f.setUp());
    const std::optional<StoreStamp> open = f.store->changeStamp();
    QVERIFY(open);
    f.store->close();
    // A closed store has no stamp. An empty optional cannot be mistaken for "unchanged".
    QVERIFY(!f.store->changeStamp());
    // Reopened, the connection's change count starts again: the stamp must
    // still differ from the one before.
    QVERIFY(f.store->open());
    // The count of the new connection is 0 again, as it was before on a store that had written
    // nothing. Some other part of the stamp therefore has to tell the two connections apart.
    QCOMPARE(f.store->changeStamp()->changes, 0);
    QVERIFY(*f.store->changeStamp() != *open);
}

#include "tst_reminderstore.moc"
