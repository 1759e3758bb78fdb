#include "calendarfixture.h"

#include "calendar/agendalisting.h"
#include "calendar/monthgrid.h"
#include "calendar/monthrows.h"
#include "rules/occurrence.h"
#include "rules/recurrencekind.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <atomic>
#include <malloc.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

QList<qint64> idsOf(const std::vector<AgendaEntry> &entries)
{
    QList<qint64> ids;
    for (const AgendaEntry &e : entries)
        ids << e.id;
    return ids;
}

QList<qint64> idsOf(const QList<Reminder> &rows)
{
    QList<qint64> ids;
    for (const Reminder &r : rows)
        ids << r.id;
    return ids;
}

// Rows handed out as the store would, with a stamp the test moves by hand and
// a count of the reads.
struct FakeSource
{
    QList<Reminder> rows;
    StoreStamp stamp;
    int reads = 0;
    bool fails = false;

    MonthRows::Source source()
    {
        return MonthRows::Source{[this] { return std::optional<StoreStamp>(stamp); },
                                 [this](const std::function<void(const ReminderRowView &)> &visit) {
                                     ++reads;
                                     if (fails)
                                         return false;
                                     for (const Reminder &r : rows) {
                                         const QByteArray note = r.note.toUtf8();
                                         const QByteArray tipo = r.tipo.toUtf8();
                                         ReminderRowView v;
                                         v.id = r.id;
                                         v.data = r.data;
                                         v.note = note;
                                         v.noteIsNull = r.note.isNull();
                                         v.tipo = tipo;
                                         v.ggIniziale = r.ggIniziale;
                                         visit(v);
                                     }
                                     return true;
                                 },
                                 [this] {
                                     return fails ? StoreResult{StoreError::StatementFailed,
                                                                u"disco rotto"_s}
                                                  : StoreResult{};
                                 }};
    }

    void add(qint64 id, DateTime data, const QString &tipo, const QString &note = u"nota"_s)
    {
        Reminder r;
        r.id = id;
        r.data = data;
        r.tipo = tipo;
        r.note = note;
        rows << r;
    }
};

// Another SQLite client on the file, as another program would be.
class RawDbConnection
{
public:
    explicit RawDbConnection(const QString &path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"raw"_s);
        db.setDatabaseName(path);
        db.open();
    }
    ~RawDbConnection()
    {
        QSqlDatabase::database(u"raw"_s, false).close();
        QSqlDatabase::removeDatabase(u"raw"_s);
    }
    bool exec(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(u"raw"_s, false));
        return q.exec(sql);
    }
};

} // namespace

class TestMonthRows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { MessageBox::reset(); }
    void sameDaysAndEntriesAsTheWholeTable_data();
    void sameDaysAndEntriesAsTheWholeTable();
    void unplaceableRowStopsAsBefore_data();
    void unplaceableRowStopsAsBefore();
    void rowsAreReadAgainOnlyWhenTheStampMoves();
    void aMonthStepReadsNothingAgain();
    void anotherConnectionsRowShowsOnceTheStampMoves();
    void aFailedReadIsToldAndTriedAgain();
    void notesAreReadForTheDayListedOnly();
    void aFileShrunkByAnotherConnectionIsReadAsItIsNow();
    void rowsChangedStepByStepShowAsAFreshRead_data();
    void rowsChangedStepByStepShowAsAFreshRead();
    void whatAChangeReadsAgain_data();
    void whatAChangeReadsAgain();
    void aReadInsideAWriteThatIsRolledBackLeavesNothingBehind();
    void rowsReadAheadShowAsAFreshRead_data();
    void rowsReadAheadShowAsAFreshRead();
    void notesOfTheLastDayListedAreNotReadAgain_data();
    void notesOfTheLastDayListedAreNotReadAgain();
    void aReadAheadIsEndedWithItsRows();
};

void TestMonthRows::sameDaysAndEntriesAsTheWholeTable_data()
{
    QTest::addColumn<bool>("saturdayIsHoliday");
    QTest::addColumn<bool>("inHalves");
    QTest::newRow("Saturday a working day") << false << false;
    QTest::newRow("Saturday a holiday") << true << false;
    // As a large table's months are classified: two halves at once.
    QTest::newRow("in two halves at once") << false << true;
}

// A seeded table of every kind, as the windows read it before: the whole
// table, classified day by day. The months' counts and the days' entries
// (which, in which box, in which order) must be the same.
void TestMonthRows::sameDaysAndEntriesAsTheWholeTable()
{
    QFETCH(bool, saturdayIsHoliday);
    QFETCH(bool, inHalves);
    CalendarFixture f(at(2025, 3, 10, 9));
    QRandomGenerator rng(24);
    const auto &kinds = recurrenceKinds();
    for (int i = 0; i < 600; ++i) {
        const RecurrenceKind &kind = kinds[size_t(rng.bounded(int(kinds.size())))];
        // From 2023 to mid 2025, on the hour or at a few shared times, so
        // that equal times of day are ordered by ID.
        const DateTime day = DateTime::encodeDate(2023, 1, 1).addDays(rng.bounded(900));
        const DateTime data =
            DateTime::encode(day.year(), day.month(), day.day(), i % 4 ? rng.bounded(24) : 9);
        const int initial = kind.keepsInitialDay ? day.day() : 0;
        const QString note = i % 7 ? u"nota %1"_s.arg(i) : QString();
        f.add(data, kind.text(), note, initial ? std::optional<int>(initial) : std::nullopt);
    }
    // Some done rows never show.
    QSqlQuery(QSqlDatabase::database(f.store->connectionName()))
        .exec(u"UPDATE zol SET Fatto = 1 WHERE ID % 11 = 0"_s);

    const RowSet all = f.store->notDoneByTimeOfDay();
    QVERIFY(all.count() > 400);
    const OccurrenceRows prepared(all.rows());
    MonthRows rows(*f.store);
    if (inHalves)
        rows.setSplitFrom(0);
    for (const auto &[y, m] : {std::pair{2024, 2}, {2024, 12}, {2025, 3}, {2025, 6}, {2026, 1}}) {
        const DateTime first = DateTime::encodeDate(y, m, 1);
        MonthGrid before(first, first);
        QVERIFY(!before.addCounts(prepared, saturdayIsHoliday));
        const MonthRows::Month *month = rows.month(first, saturdayIsHoliday);
        QVERIFY(month);
        QVERIFY(!month->unplaceableId);
        for (int d = 1; d <= daysInMonth(y, m); ++d) {
            const CalendarCell &cell = before.cell(before.cellOfDay(d));
            QCOMPARE(month->stored[size_t(d - 1)], cell.stored);
            QCOMPARE(month->projected[size_t(d - 1)], cell.projected);

            const DateTime day = DateTime::encodeDate(y, m, d);
            const AgendaListing listed = listDay(all.rows(), day, saturdayIsHoliday);
            const std::optional<DayEntries> entries = rows.day(day, saturdayIsHoliday);
            QVERIFY(entries);
            QCOMPARE(idsOf(entries->stored), idsOf(listed.stored));
            QCOMPARE(idsOf(entries->projected), idsOf(listed.projected));
            for (size_t i = 0; i < entries->stored.size(); ++i) {
                QCOMPARE(entries->stored[i].note, listed.stored[qsizetype(i)].note);
                QCOMPARE(entries->stored[i].data, listed.stored[qsizetype(i)].data);
            }
        }
    }
}

void TestMonthRows::unplaceableRowStopsAsBefore_data()
{
    QTest::addColumn<bool>("inHalves");
    QTest::newRow("in one pass") << false;
    QTest::newRow("in two halves at once") << true;
}

// A kind that keeps an initial day, stored without one: the calendar shows no
// count in the month its step reaches and names the row; the agenda lists up
// to it on the days it cannot be placed and everything on the others.
void TestMonthRows::unplaceableRowStopsAsBefore()
{
    CalendarFixture f(at(2025, 3, 10, 9));
    f.add(at(2025, 1, 5, 18), u"Giornaliero"_s, u"sera"_s);
    const qint64 broken = f.add(at(2025, 1, 20, 12), u"Mensile"_s, u"senza giorno"_s);
    f.add(at(2025, 1, 5, 8), u"Giornaliero"_s, u"mattina"_s);
    QVERIFY(broken > 0);
    const RowSet all = f.store->notDoneByTimeOfDay();
    const OccurrenceRows prepared(all.rows());
    MonthRows rows(*f.store);
    // The broken row falls in the second half: the halves keep the rows' order.
    QFETCH(bool, inHalves);
    if (inHalves)
        rows.setSplitFrom(0);

    for (const DateTime first : {at(2025, 1, 1), at(2025, 2, 1)}) {
        MonthGrid before(first, first);
        const std::optional<qint64> stoppedAt = before.addCounts(prepared, false);
        const MonthRows::Month *month = rows.month(first, false);
        QVERIFY(month);
        QCOMPARE(month->unplaceableId, stoppedAt);
        for (int d = 1; d <= month->days; ++d) {
            QCOMPARE(month->stored[size_t(d - 1)], before.cell(before.cellOfDay(d)).stored);
            QCOMPARE(month->projected[size_t(d - 1)], before.cell(before.cellOfDay(d)).projected);
            const DateTime day = first.addDays(d - 1);
            const AgendaListing listed = listDay(all.rows(), day, false);
            const std::optional<DayEntries> entries = rows.day(day, false);
            QVERIFY(entries);
            QCOMPARE(entries->unplaceableId, listed.unplaceable
                                                 ? std::optional<qint64>(listed.unplaceable->id)
                                                 : std::nullopt);
            QCOMPARE(idsOf(entries->stored), idsOf(listed.stored));
            QCOMPARE(idsOf(entries->projected), idsOf(listed.projected));
        }
    }
    QCOMPARE(rows.month(at(2025, 2, 1), false)->unplaceableId, broken);
    // The message names it with its date, kind and note, as the table has them.
    const std::optional<Reminder> named = rows.reminder(broken);
    QVERIFY(named);
    QCOMPARE(missingInitialDayMessage(*named),
             missingInitialDayMessage(*f.store->reminder(broken)));
}

void TestMonthRows::rowsAreReadAgainOnlyWhenTheStampMoves()
{
    FakeSource fake;
    fake.add(1, at(2025, 3, 3, 10), u"Singolo"_s, u"prima"_s);
    MonthRows rows(fake.source());
    QCOMPARE(rows.month(at(2025, 3, 1), false)->stored[2], 1);
    QVERIFY(rows.isCurrent());

    // Changed behind the stamp's back: the rows held still answer.
    fake.add(2, at(2025, 3, 3, 11), u"Singolo"_s, u"seconda"_s);
    QCOMPARE(rows.month(at(2025, 3, 1), false)->stored[2], 1);
    QCOMPARE(rows.day(at(2025, 3, 3), false)->stored.size(), size_t(1));
    QCOMPARE(fake.reads, 1);

    // The stamp moves: the months classified before are dropped with the rows.
    fake.stamp.dataVersion += 1;
    QVERIFY(!rows.isCurrent());
    QCOMPARE(rows.month(at(2025, 3, 1), false)->stored[2], 2);
    const std::optional<DayEntries> day = rows.day(at(2025, 3, 3), false);
    QCOMPARE(idsOf(day->stored), (QList<qint64>{2, 1}));
    QCOMPARE(day->stored.front().note, u"seconda"_s);
    QCOMPARE(fake.reads, 2);
}

void TestMonthRows::aMonthStepReadsNothingAgain()
{
    FakeSource fake;
    fake.add(1, at(2024, 1, 15, 9), u"Mensile"_s);
    fake.rows.last().ggIniziale = 15;
    fake.add(2, at(2025, 5, 2, 9), u"Singolo"_s);
    MonthRows rows(fake.source());
    int projected = 0;
    for (int step = 0; step < 24; ++step) {
        const MonthRows::Month *month = rows.month(at(2024, 2, 1).addMonths(step), false);
        QVERIFY(month);
        projected += month->projected[14];
        // The agenda of a shown month, and the month before it, read nothing either.
        QVERIFY(rows.day(at(2024, 2, 15).addMonths(step), false));
        QVERIFY(rows.month(at(2024, 1, 1).addMonths(step), false));
    }
    QCOMPARE(projected, 24);
    QCOMPARE(rows.month(at(2025, 5, 1), false)->stored[1], 1);
    QCOMPARE(fake.reads, 1);
}

// The store's own stamp: a row written by another connection (as kelvarinctl
// writes) shows once asked again, and not from the rows held before.
void TestMonthRows::anotherConnectionsRowShowsOnceTheStampMoves()
{
    CalendarFixture f(at(2025, 3, 10, 9));
    f.add(at(2025, 3, 12, 9), u"Singolo"_s, u"mia"_s);
    MonthRows rows(*f.store);
    QCOMPARE(rows.month(at(2025, 3, 1), false)->stored[11], 1);

    ReminderStore other(f.store->dataFolder());
    QVERIFY(other.open());
    Reminder r;
    r.data = at(2025, 3, 12, 10);
    r.tipo = u"Singolo"_s;
    r.note = u"di un altro"_s;
    QVERIFY(other.insertReminder(r));
    QVERIFY(!rows.isCurrent());
    QCOMPARE(rows.month(at(2025, 3, 1), false)->stored[11], 2);
    QCOMPARE(rows.day(at(2025, 3, 12), false)->stored.front().note, u"di un altro"_s);
    QVERIFY(rows.isCurrent());
}

void TestMonthRows::aFailedReadIsToldAndTriedAgain()
{
    FakeSource fake;
    fake.add(1, at(2025, 3, 3, 10), u"Singolo"_s);
    fake.fails = true;
    MonthRows rows(fake.source());
    QVERIFY(!rows.month(at(2025, 3, 1), false));
    QVERIFY(!rows.day(at(2025, 3, 3), false));
    QVERIFY(rows.lastError().message().contains(u"disco rotto"_s));
    QVERIFY(!rows.isCurrent());
    // Nothing was held: the next question reads again, with the same stamp.
    fake.fails = false;
    QCOMPARE(rows.month(at(2025, 3, 1), false)->stored[2], 1);
    QVERIFY(rows.lastError().ok());
    QCOMPARE(fake.reads, 3);
}

namespace {
size_t heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}
} // namespace

// The rows held for the months carry no notes: a table of long notes costs
// the calendar nothing for them. A day's entries, and the row a message
// names, still come with their notes as the table has them now.
void TestMonthRows::notesAreReadForTheDayListedOnly()
{
    CalendarFixture f(at(2025, 3, 10, 9));
    const QString longNote = QString(100'000, u'x');
    for (int i = 0; i < 200; ++i)
        f.add(at(2025, 3, 1 + i % 28, i % 24), u"Singolo"_s, longNote + QString::number(i));
    const qint64 plain = f.add(at(2025, 3, 5, 23), u"Singolo"_s, u"breve"_s);
    const qint64 empty = f.add(at(2025, 3, 5, 22), u"Singolo"_s, u""_s);
    const qint64 none = f.add(at(2025, 3, 5, 21), u"Singolo"_s, QString());
    // After the month shown, so that it stops no listing of it.
    const qint64 broken = f.add(at(2025, 4, 20, 12), u"Mensile"_s, u"senza giorno"_s);

    MonthRows rows(*f.store);
    const size_t before = heapInUse();
    const MonthRows::Month *month = rows.month(at(2025, 3, 1), false);
    QVERIFY(month);
    const size_t held = heapInUse() - before;
    // 20 MB of notes in the table; the rows alone take a few kilobytes.
    QVERIFY2(held < 1'000'000, qPrintable(QString::number(held)));

    const std::optional<DayEntries> day = rows.day(at(2025, 3, 5), false);
    QVERIFY(day);
    QCOMPARE(idsOf(day->stored).mid(0, 3), (QList<qint64>{plain, empty, none}));
    QCOMPARE(day->stored[0].note, u"breve"_s);
    QVERIFY(!day->stored[1].note.isNull() && day->stored[1].note.isEmpty());
    QVERIFY(day->stored[2].note.isNull());
    QCOMPARE(day->stored.size(), size_t(3 + 7)); // i = 4, 32, ..., 172
    for (size_t i = 3; i < day->stored.size(); ++i)
        QVERIFY(day->stored[i].note.startsWith(longNote));

    // A note changed afterwards, by this connection or another, is the one listed.
    ReminderStore other(f.store->dataFolder());
    QVERIFY(other.open());
    Reminder changed = *other.reminder(plain);
    changed.note = u"cambiata"_s;
    QVERIFY(other.updateReminder(changed));
    QCOMPARE(rows.day(at(2025, 3, 5), false)->stored.front().note, u"cambiata"_s);
    QCOMPARE(rows.reminder(broken)->note, u"senza giorno"_s);
}

// The rows are read through a memory map the connection keeps: another
// connection that deletes most rows and compacts the file in place leaves a
// shorter file, which the next read must see as it is now.
void TestMonthRows::aFileShrunkByAnotherConnectionIsReadAsItIsNow()
{
    CalendarFixture f(at(2025, 3, 10, 9));
    const QString note = QString(2000, u'n');
    for (int i = 0; i < 3000; ++i)
        f.add(at(2025, 3, 1 + i % 31, 9), u"Singolo"_s, note);
    MonthRows rows(*f.store);
    QCOMPARE(rows.month(at(2025, 3, 1), false)->stored[0], 97);
    const qint64 sizeBefore = QFileInfo(f.store->databasePath()).size();

    {
        QSqlDatabase other = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"shrinker"_s);
        other.setDatabaseName(f.store->databasePath());
        QVERIFY(other.open());
        QSqlQuery q(other);
        QVERIFY(q.exec(u"DELETE FROM zol WHERE ID % 100 <> 0"_s));
        QVERIFY(q.exec(u"VACUUM"_s));
        other.close();
    }
    QSqlDatabase::removeDatabase(u"shrinker"_s);
    QVERIFY(QFileInfo(f.store->databasePath()).size() < sizeBefore / 10);

    // IDs 100, 200, ..., 3000: the day of ID n is (n - 1) % 31 + 1.
    const MonthRows::Month *month = rows.month(at(2025, 3, 1), false);
    QVERIFY(month);
    int total = 0;
    for (int d = 0; d < 31; ++d)
        total += month->stored[size_t(d)];
    QCOMPARE(total, 30);
    QCOMPARE(month->stored[size_t((100 - 1) % 31)], 1);
    const std::optional<DayEntries> day = rows.day(at(2025, 3, 1 + (100 - 1) % 31), false);
    QVERIFY(day);
    QCOMPARE(idsOf(day->stored), (QList<qint64>{100}));
    QCOMPARE(day->stored.front().note, note);
}

namespace {

// The store's rows, with a count of the reads of the whole table.
struct CountingStore
{
    ReminderStore &store;
    int wholeReads = 0;
    // Reads on a connection of their own (readAhead()): begun and ended.
    std::atomic<int> apartReads = 0;
    std::atomic<int> apartReadsEnded = 0;
    bool apartFails = false; // as a file locked past the busy timeout
    // The last read apart: the rows it said it would hand before the first
    // (-1 if it said nothing then), and the rows it handed.
    std::atomic<qint64> apartExpected = -1;
    std::atomic<int> apartVisited = 0;
    int notesRead = 0; // IDs whose notes were asked of the store

    std::unique_ptr<MonthRows> rows()
    {
        return std::make_unique<MonthRows>(
            MonthRows::Source{[this] { return store.changeStamp(); },
                              [this](const std::function<void(const ReminderRowView &)> &visit) {
                                  ++wholeReads;
                                  return store.visitNotDoneWithoutNotes(visit);
                              },
                              [this] { return store.lastError(); }},
            [this](const std::vector<qint64> &ids,
                   const std::function<void(size_t, QByteArrayView, bool)> &visit) {
                notesRead += int(ids.size());
                return store.visitNotes(ids, visit);
            },
            std::function<qint64()>{},
            MonthRows::ChangeSource{
                [this](std::optional<ChangeLogPlace> since, size_t most) {
                    return store.rowChangesSince(since, most);
                },
                [this](const std::vector<qint64> &ids,
                       const std::function<void(const ReminderRowView &)> &visit) {
                    return store.visitNotDoneById(ids, visit);
                },
                [this] {
                    return [this, path = store.databasePath(), fails = apartFails](
                               std::optional<ChangeLogPlace> *place,
                               const std::function<void(const ReminderRowView &)> &visit,
                               const std::atomic<bool> &cancelled,
                               const std::function<void(qint64)> &expect) {
                        ++apartReads;
                        int visited = 0;
                        apartExpected = -1;
                        const auto counted = [&](const ReminderRowView &v) {
                            ++visited;
                            visit(v);
                        };
                        const auto told = [&](qint64 rows) {
                            if (visited == 0)
                                apartExpected = rows;
                            expect(rows);
                        };
                        const StoreResult r =
                            fails ? StoreResult{StoreError::Busy, u"bloccato"_s}
                                  : ReminderStore::visitNotDoneApart(path, place, counted,
                                                                     cancelled, told);
                        apartVisited = visited;
                        ++apartReadsEnded;
                        return r;
                    };
                },
                [this] { return QFileInfo(store.databasePath()).size(); }});
    }

    // Waits, without handling events, until `begun` reads apart have begun
    // (on their thread) and all have ended.
    bool apartReadsDone(int begun)
    {
        QDeadlineTimer deadline(10'000);
        while ((apartReads < begun || apartReadsEnded < apartReads) && !deadline.hasExpired())
            QThread::msleep(1);
        return apartReads >= begun && apartReadsEnded == apartReads;
    }
};

// What the windows show of a month: its counts and every day's entries, as
// text, so that a difference names the day.
QString shown(MonthRows &rows, DateTime first)
{
    QString out;
    const MonthRows::Month *month = rows.month(first, false);
    if (!month)
        return u"unreadable"_s;
    out += u"unplaceable %1 %2\n"_s.arg(month->unplaceableDay).arg(month->unplaceableId.value_or(0));
    for (int d = 1; d <= month->days; ++d) {
        out += u"%1: %2/%3"_s.arg(d).arg(month->stored[size_t(d - 1)]).arg(
            month->projected[size_t(d - 1)]);
        const std::optional<DayEntries> day =
            rows.day(DateTime::encodeDate(first.year(), first.month(), d), false);
        if (!day)
            return out + u" unreadable day"_s;
        for (const AgendaEntry &e : day->stored)
            out += u" s%1@%2:%3"_s.arg(e.id).arg(e.data.serial()).arg(e.note);
        for (const AgendaEntry &e : day->projected)
            out += u" p%1@%2:%3"_s.arg(e.id).arg(e.data.serial()).arg(e.note);
        if (day->unplaceableId)
            out += u" u%1"_s.arg(*day->unplaceableId);
        out += u'\n';
    }
    return out;
}

} // namespace

void TestMonthRows::rowsChangedStepByStepShowAsAFreshRead_data()
{
    QTest::addColumn<bool>("byAnotherConnection");
    QTest::newRow("written by another connection") << true;
    QTest::newRow("written by the store itself") << false;
}

// Random writes of every kind, one at a time; after each, the rows held
// (patched from the change log) show what rows read afresh show, and the
// table was read whole once only.
void TestMonthRows::rowsChangedStepByStepShowAsAFreshRead()
{
    QFETCH(bool, byAnotherConnection);
    CalendarFixture f(at(2025, 3, 10, 9));
    QRandomGenerator rng(2412);
    const auto &kinds = recurrenceKinds();
    auto randomDate = [&rng] {
        // Around the months compared, some on shared times of day.
        const DateTime day = DateTime::encodeDate(2024, 12, 1).addDays(rng.bounded(150));
        return DateTime::encode(day.year(), day.month(), day.day(),
                                rng.bounded(3) ? rng.bounded(24) : 9, rng.bounded(2) * 30);
    };
    auto randomKind = [&] { return &kinds[size_t(rng.bounded(int(kinds.size())))]; };
    for (int i = 0; i < 120; ++i) {
        const DateTime data = randomDate();
        const RecurrenceKind *kind = randomKind();
        f.add(data, kind->text(), u"nota %1"_s.arg(i),
              kind->keepsInitialDay ? std::optional<int>(data.day()) : std::nullopt);
    }

    ReminderStore other(f.store->dataFolder());
    QVERIFY(other.open());
    ReminderStore &writer = byAnotherConnection ? other : *f.store;
    QSqlQuery sql(QSqlDatabase::database(writer.connectionName()));
    auto exec = [&sql](const QString &statement) {
        if (!sql.exec(statement))
            qWarning() << statement << sql.lastError().text();
    };

    CountingStore counting{*f.store};
    const std::unique_ptr<MonthRows> held = counting.rows();
    const QList<DateTime> months{at(2025, 2, 1), at(2025, 3, 1)};
    for (const DateTime &m : months)
        shown(*held, m);
    QCOMPARE(counting.wholeReads, 1);

    for (int step = 0; step < 150; ++step) {
        const int id = 1 + rng.bounded(130);
        const DateTime data = randomDate();
        const RecurrenceKind *kind = randomKind();
        const QString gg = kind->keepsInitialDay ? QString::number(data.day()) : u"NULL"_s;
        QString what;
        switch (rng.bounded(10)) {
        case 0:
            what = u"insert"_s;
            exec(u"INSERT INTO zol (Data, Note, Tipo, GgIniziale) VALUES (%1, 'nuova %2', '%3', %4)"_s
                     .arg(data.serial())
                     .arg(step)
                     .arg(kind->text(), gg));
            break;
        case 1:
            what = u"date"_s;
            exec(u"UPDATE zol SET Data = %1 WHERE ID = %2"_s.arg(data.serial()).arg(id));
            break;
        case 2:
            what = u"kind"_s;
            exec(u"UPDATE zol SET Tipo = '%1', GgIniziale = %2, Data = %3 WHERE ID = %4"_s
                     .arg(kind->text(), gg)
                     .arg(data.serial())
                     .arg(id));
            break;
        case 3:
            what = u"delete"_s;
            exec(u"DELETE FROM zol WHERE ID = %1"_s.arg(id));
            break;
        case 4:
            what = u"ticked"_s;
            exec(u"UPDATE zol SET Fatto = 1, Visto = 0 WHERE ID = %1"_s.arg(id));
            break;
        case 5:
            what = u"unticked"_s;
            exec(u"UPDATE zol SET Fatto = 0 WHERE ID = %1"_s.arg(id));
            break;
        case 6:
            what = u"seen"_s;
            exec(u"UPDATE zol SET Visto = 1 WHERE ID % 3 = %1"_s.arg(step % 3));
            break;
        case 7:
            what = u"note"_s;
            exec(u"UPDATE zol SET Note = 'cambiata %1' WHERE ID = %2"_s.arg(step).arg(id));
            break;
        case 8: {
            // A kind that keeps an initial day, without one: the month names
            // it; then the day is given back.
            what = u"unplaceable, then placed again"_s;
            exec(u"UPDATE zol SET Tipo = 'Mensile', GgIniziale = NULL WHERE ID = %1"_s.arg(id));
            CountingStore fresh{*f.store};
            const std::unique_ptr<MonthRows> read = fresh.rows();
            for (const DateTime &m : months)
                QCOMPARE(shown(*held, m), shown(*read, m));
            exec(u"UPDATE zol SET GgIniziale = 1 WHERE ID = %1"_s.arg(id));
            break;
        }
        default:
            what = u"several in one transaction"_s;
            exec(u"BEGIN"_s);
            exec(u"UPDATE zol SET Data = Data + 1 WHERE ID BETWEEN %1 AND %2"_s.arg(id).arg(id + 4));
            exec(u"DELETE FROM zol WHERE ID = %1"_s.arg(id + 5));
            exec(u"COMMIT"_s);
            break;
        }
        CountingStore fresh{*f.store};
        const std::unique_ptr<MonthRows> read = fresh.rows();
        for (const DateTime &m : months)
            QCOMPARE(shown(*held, m), shown(*read, m));
        QVERIFY2(counting.wholeReads == 1,
                 qPrintable(u"step %1 (%2) read the table again"_s.arg(step).arg(what)));
    }
}

void TestMonthRows::whatAChangeReadsAgain_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<int>("wholeReads");
    QTest::addColumn<bool>("somethingNew");
    QTest::newRow("every row seen") << QStringList{u"UPDATE zol SET Visto = 1"_s} << 1 << false;
    QTest::newRow("a put-off") << QStringList{u"UPDATE zol SET Rinvio = 46000 WHERE ID = 3"_s} << 1
                               << false;
    QTest::newRow("done rows purged")
        << QStringList{u"DELETE FROM zol WHERE Fatto"_s} << 1 << false;
    QTest::newRow("one row's date")
        << QStringList{u"UPDATE zol SET Data = Data + 1 WHERE ID = 3"_s} << 1 << true;
    QTest::newRow("more rows than are worth searching one by one")
        << QStringList{u"UPDATE zol SET Data = Data + 1"_s} << 2 << true;
    QTest::newRow("the log trimmed past the rows held")
        << QStringList{u"UPDATE zol SET Data = Data + 1 WHERE ID = 3"_s,
                       u"DELETE FROM zol_log WHERE seq < (SELECT max(seq) FROM zol_log)"_s,
                       u"UPDATE zol SET Data = Data + 1 WHERE ID = 4"_s}
        << 2 << true;
    // A client that drops a trigger writes unlogged rows: the log cannot tell.
    QTest::newRow("a trigger dropped")
        << QStringList{u"DROP TRIGGER zol_log_update"_s,
                       u"UPDATE zol SET Data = Data + 1 WHERE ID = 3"_s}
        << 2 << true;
    QTest::newRow("the log dropped with its triggers")
        << QStringList{u"DROP TRIGGER zol_log_insert"_s, u"DROP TRIGGER zol_log_update"_s,
                       u"DROP TRIGGER zol_log_delete"_s, u"DROP TABLE zol_log"_s,
                       u"UPDATE zol SET Data = Data + 1 WHERE ID = 3"_s}
        << 2 << true;
}

// Which changes by another connection read the table again, which read the
// rows named, and which read nothing: the windows show the same either way.
void TestMonthRows::whatAChangeReadsAgain()
{
    QFETCH(QStringList, statements);
    QFETCH(int, wholeReads);
    QFETCH(bool, somethingNew);
    CalendarFixture f(at(2025, 3, 10, 9));
    for (int i = 0; i < 300; ++i)
        f.add(at(2025, 3, 1 + i % 31, i % 24), u"Singolo"_s, u"nota %1"_s.arg(i));
    QSqlQuery(QSqlDatabase::database(f.store->connectionName()))
        .exec(u"UPDATE zol SET Fatto = 1 WHERE ID % 10 = 0"_s);
    CountingStore counting{*f.store};
    const std::unique_ptr<MonthRows> held = counting.rows();
    shown(*held, at(2025, 3, 1));
    const quint64 readsBefore = held->reads();

    {
        RawDbConnection raw(f.store->databasePath());
        for (const QString &statement : std::as_const(statements))
            QVERIFY2(raw.exec(statement), qPrintable(statement));
    }
    QVERIFY(!held->isCurrent());
    CountingStore fresh{*f.store};
    const std::unique_ptr<MonthRows> read = fresh.rows();
    QCOMPARE(shown(*held, at(2025, 3, 1)), shown(*read, at(2025, 3, 1)));
    QCOMPARE(counting.wholeReads, wholeReads);
    QCOMPARE(held->reads() != readsBefore, somethingNew);
    QVERIFY(held->isCurrent());
}

// The store's own transaction is read as it stands; rolled back, its log
// entries go and their seqs are handed out again to the next writes.
void TestMonthRows::aReadInsideAWriteThatIsRolledBackLeavesNothingBehind()
{
    CalendarFixture f(at(2025, 3, 10, 9));
    for (int i = 0; i < 40; ++i)
        f.add(at(2025, 3, 1 + i % 31, i % 24), u"Singolo"_s, u"nota %1"_s.arg(i));
    MonthRows held(*f.store);
    shown(held, at(2025, 3, 1));

    QVERIFY(f.store->beginTransaction());
    Reminder moved = *f.store->reminder(3);
    moved.data = at(2025, 3, 20, 8);
    QVERIFY(f.store->updateReminder(moved));
    QVERIFY(f.store->deleteReminder(4));
    QCOMPARE(held.month(at(2025, 3, 1), false)->stored[19], 2);
    f.store->rollback();

    Reminder other = *f.store->reminder(5);
    other.data = at(2025, 3, 21, 8);
    QVERIFY(f.store->updateReminder(other));
    QVERIFY(f.store->deleteReminder(6));
    MonthRows fresh(*f.store);
    QCOMPARE(shown(held, at(2025, 3, 1)), shown(fresh, at(2025, 3, 1)));
}

QTEST_MAIN(TestMonthRows)
#include "tst_monthrows.moc"

void TestMonthRows::rowsReadAheadShowAsAFreshRead_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("wholeReads");
    QTest::newRow("nothing") << u"nothing"_s << 0;
    QTest::newRow("another connection adds a row") << u"other adds"_s << 0;
    QTest::newRow("another connection ticks a row") << u"other ticks"_s << 0;
    QTest::newRow("the store moves a row") << u"store moves"_s << 0;
    QTest::newRow("a question takes the rows read") << u"question"_s << 0;
    QTest::newRow("a question after the read failed") << u"question, failed"_s << 1;
    QTest::newRow("the store's file opened anew") << u"reopened"_s << 1;
}

// The rows read on another thread, with writes between that read and the
// rows taken in: the months and days show what rows read afresh show.
void TestMonthRows::rowsReadAheadShowAsAFreshRead()
{
    QFETCH(QString, meanwhile);
    QFETCH(int, wholeReads);
    CalendarFixture f(at(2025, 3, 10, 9));
    f.add(at(2025, 3, 3, 8), u"Mensile"_s, u"affitto"_s, 3);
    f.add(at(2025, 3, 12, 18), u"Settimanale"_s, u"palestra"_s);
    f.add(at(2025, 2, 28, 9), u"Fine mese"_s, u"stipendio"_s);
    f.add(at(2025, 3, 20, 10), u"Singolo"_s, u"dentista"_s);

    CountingStore counting{*f.store};
    counting.apartFails = meanwhile == u"question, failed"_s;
    const std::unique_ptr<MonthRows> held = counting.rows();
    held->setReadAheadFrom(0);
    int arrived = 0;
    QObject context;
    QVERIFY(held->readAhead(&context, [&arrived] { ++arrived; }));
    QVERIFY(held->readingAhead());
    QVERIFY(!held->readAhead(&context, [] {}));
    QVERIFY(counting.apartReadsDone(1));
    QCOMPARE(arrived, 0);
    if (!counting.apartFails) {
        // Told before the first row, so the rows' storage is taken once.
        QCOMPARE(counting.apartVisited.load(), 4);
        QVERIFY(counting.apartExpected >= counting.apartVisited);
    }

    const QList<DateTime> months{at(2025, 3, 1), at(2025, 4, 1)};
    ReminderStore other(f.store->dataFolder());
    QVERIFY(other.open().ok());
    if (meanwhile == u"other adds"_s) {
        Reminder r;
        r.data = at(2025, 3, 14, 7);
        r.tipo = u"Giornaliero"_s;
        r.note = u"nuova"_s;
        QVERIFY(other.insertReminder(r));
    } else if (meanwhile == u"other ticks"_s) {
        QSqlQuery q(QSqlDatabase::database(other.connectionName()));
        QVERIFY(q.exec(u"UPDATE zol SET Fatto = 1 WHERE ID = 2"_s));
    } else if (meanwhile == u"store moves"_s) {
        QSqlQuery q(QSqlDatabase::database(f.store->connectionName()));
        QVERIFY(q.exec(u"UPDATE zol SET Data = Data + 2 WHERE ID = 1"_s));
    } else if (meanwhile.startsWith(u"question"_s)) {
        // Before the rows are posted back: the question does not read them
        // all again, and what was posted takes nothing in afterwards.
        QVERIFY(held->month(months.front(), false));
        QVERIFY(!held->readingAhead());
    } else if (meanwhile == u"reopened"_s) {
        f.store->close();
        QVERIFY(f.store->open().ok());
    }
    QTRY_COMPARE(arrived, 1);
    QVERIFY(!held->readingAhead());

    CountingStore fresh{*f.store};
    const std::unique_ptr<MonthRows> read = fresh.rows();
    for (const DateTime &m : months)
        QCOMPARE(shown(*held, m), shown(*read, m));
    QCOMPARE(counting.wholeReads, wholeReads);
    QCOMPARE(counting.apartReads.load(), 1);
    // Once in, nothing is read ahead again.
    QVERIFY(!held->readAhead(&context, [] {}));
}

// Rows dropped while their read is under way end it; nothing is posted to
// a caller that is gone.
void TestMonthRows::aReadAheadIsEndedWithItsRows()
{
    CalendarFixture f(at(2025, 3, 10, 9));
    for (int i = 0; i < 2000; ++i)
        f.add(at(2025, 3, 1 + i % 28, i % 24), u"Mensile"_s, u"nota %1"_s.arg(i), 1 + i % 28);
    CountingStore counting{*f.store};
    int arrived = 0;
    {
        std::unique_ptr<MonthRows> held = counting.rows();
        held->setReadAheadFrom(0);
        auto context = std::make_unique<QObject>();
        QVERIFY(held->readAhead(context.get(), [&arrived] { ++arrived; }));
        held.reset();
    }
    QCoreApplication::processEvents();
    QCOMPARE(arrived, 0);

    // A caller gone before the rows came: the rows are kept, nobody is called.
    std::unique_ptr<MonthRows> held = counting.rows();
    held->setReadAheadFrom(0);
    {
        QObject context;
        QVERIFY(held->readAhead(&context, [&arrived] { ++arrived; }));
    }
    QTRY_VERIFY(!held->readingAhead());
    QCOMPARE(arrived, 0);
    QVERIFY(held->month(at(2025, 3, 1), false));
    QCOMPARE(counting.wholeReads, 0);
    // A file too small to be worth a thread is read at once.
    held = counting.rows();
    QVERIFY(!held->readAhead(nullptr, [] {}));

    // A read that failed is not tried again on another thread: the next
    // question reads here, and would say what went wrong.
    counting.apartFails = true;
    held = counting.rows();
    held->setReadAheadFrom(0);
    QObject context;
    QVERIFY(held->readAhead(&context, [&arrived] { ++arrived; }));
    QTRY_COMPARE(arrived, 1);
    QVERIFY(!held->readAhead(&context, [] {}));
    QVERIFY(held->month(at(2025, 3, 1), false));
    QCOMPARE(counting.wholeReads, 1);
}

void TestMonthRows::notesOfTheLastDayListedAreNotReadAgain_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("notesRead");
    QTest::addColumn<QString>("listed");
    QTest::newRow("nothing, the same day") << u"nothing"_s << 10 << 0 << u"a b x"_s;
    QTest::newRow("nothing, the next day") << u"nothing"_s << 11 << 1 << u"a b y"_s;
    QTest::newRow("a note changed by another connection")
        << u"note"_s << 10 << 1 << u"b nuova x"_s;
    QTest::newRow("a row added by another connection") << u"add"_s << 10 << 1 << u"a b x z"_s;
    QTest::newRow("the store's file opened anew") << u"reopened"_s << 10 << 3 << u"a b x"_s;
}

// The notes of the day listed last are taken from it; those of rows the
// change log names since, or of rows it does not have, are read.
void TestMonthRows::notesOfTheLastDayListedAreNotReadAgain()
{
    QFETCH(QString, meanwhile);
    QFETCH(int, day);
    QFETCH(int, notesRead);
    QFETCH(QString, listed);
    CalendarFixture f(at(2025, 3, 1, 9));
    f.add(at(2025, 3, 1, 8), u"Giornaliero"_s, u"a"_s);
    f.add(at(2025, 3, 1, 7), u"Giornaliero"_s, u"b"_s);
    f.add(at(2025, 3, 10, 6), u"Singolo"_s, u"x"_s);
    f.add(at(2025, 3, 11, 6), u"Singolo"_s, u"y"_s);
    CountingStore counting{*f.store};
    const std::unique_ptr<MonthRows> held = counting.rows();
    auto notes = [&](int d) {
        const std::optional<DayEntries> entries =
            held->day(DateTime::encodeDate(2025, 3, d), false);
        if (!entries)
            return u"unreadable"_s;
        QStringList out;
        for (const auto *box : {&entries->stored, &entries->projected})
            for (const AgendaEntry &e : *box)
                out << e.note;
        out.sort();
        return out.join(u' ');
    };
    QCOMPARE(notes(10), u"a b x"_s);
    QCOMPARE(counting.notesRead, 3);

    ReminderStore other(f.store->dataFolder());
    QVERIFY(other.open().ok());
    QSqlQuery q(QSqlDatabase::database(other.connectionName()));
    if (meanwhile == u"note"_s) {
        QVERIFY(q.exec(u"UPDATE zol SET Note = 'nuova' WHERE Note = 'a'"_s));
    } else if (meanwhile == u"add"_s) {
        Reminder r;
        r.data = at(2025, 3, 10, 5);
        r.tipo = u"Singolo"_s;
        r.note = u"z"_s;
        QVERIFY(other.insertReminder(r));
    } else if (meanwhile == u"reopened"_s) {
        f.store->close();
        QVERIFY(f.store->open().ok());
    }
    counting.notesRead = 0;
    QCOMPARE(notes(day), listed);
    QCOMPARE(counting.notesRead, notesRead);
}
