// One recalc of the month calendar with 10 000 not-done reminders of every
// kind (KELVARIN_BENCH_ROWS for another number), markers and moon phases on,
// and each of its steps apart; the day agenda of the busiest day.
#include "calendar/agendaview.h"
#include "calendar/dayagenda.h"
#include "calendar/monthcalendar.h"
#include "calendar/monthrows.h"
#include "rules/clock.h"
#include "rules/occurrence.h"
#include "settings/settings.h"
#include "store/reminderstore.h"
#include "../tests/support/fakeclock.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace kelvarin;

namespace {

const DateTime kShown = DateTime::encode(2011, 3, 15, 10, 0, 0);

struct World
{
    QTemporaryDir dir;
    FakeClock clock{kShown};
    std::unique_ptr<ReminderStore> store;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<MonthCalendar> calendar;
    std::unique_ptr<DayAgenda> agenda;
    int rows = 10'000;
};

// Stored over the ten years before the month shown, so most rules are tried
// on most days; the kinds that keep an initial day have it, as the editor
// writes them.
void seed(const QString &path, int n)
{
    const QString name = QStringLiteral("bench_seed");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral("BEGIN"));
        q.prepare(
            QStringLiteral("INSERT INTO zol (Data, Note, Tipo, Visto, Fatto, GgIniziale, ggant) "
                           "VALUES (?, ?, ?, 0, 0, ?, 0)"));
        QRandomGenerator rng(42);
        const auto &kinds = recurrenceKinds();
        for (int i = 0; i < n; ++i) {
            const RecurrenceKind &kind = kinds[rng.bounded(int(kinds.size()))];
            const QDate stored = QDate(2001, 1, 1).addDays(rng.bounded(3650 + 60));
            q.addBindValue(DateTime::fromDate(stored)
                               .replaceTime(rng.bounded(24), rng.bounded(60), 0, 0)
                               .serial());
            q.addBindValue(
                QStringLiteral("Promemoria numero %1 con un testo di media lunghezza").arg(i));
            q.addBindValue(kind.text());
            q.addBindValue(kind.keepsInitialDay ? QVariant(stored.day())
                                                : QVariant(QMetaType::fromType<int>()));
            q.exec();
        }
        q.exec(QStringLiteral("COMMIT"));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Another connection to the file, as another process has.
class RawConnection
{
public:
    explicit RawConnection(const QString &path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        db.setDatabaseName(path);
        if (!db.open())
            std::abort();
    }
    ~RawConnection()
    {
        QSqlDatabase::database(kName, false).close();
        QSqlDatabase::removeDatabase(kName);
    }
    void exec(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(kName, false));
        if (!q.exec(sql))
            std::abort();
    }

private:
    static constexpr QLatin1StringView kName{"bench_other"};
};

// Widgets must go before the application object: main() resets it.
std::unique_ptr<World> w;

World &world()
{
    if (w)
        return *w;
    w = std::make_unique<World>();
    if (const int n = qEnvironmentVariableIntValue("KELVARIN_BENCH_ROWS"); n > 0)
        w->rows = n;
    w->store = std::make_unique<ReminderStore>(w->dir.path());
    if (!ReminderStore::writeTemplate(w->store->databasePath()).ok())
        std::abort();
    seed(w->store->databasePath(), w->rows);
    if (!w->store->open().ok())
        std::abort();
    w->settings = std::make_unique<Settings>(w->dir.path(), w->dir.path(), w->clock, nullptr);
    w->settings->setMoonPhases(true);
    w->settings->setSummary(true);
    w->calendar = std::make_unique<MonthCalendar>(MonthCalendar::Role::Main, *w->store,
                                                  *w->settings, w->clock);
    w->agenda = std::make_unique<DayAgenda>(*w->store, *w->settings);
    w->calendar->setDayAgenda(w->agenda.get());
    if (w->store->notDoneByTimeOfDay().count() != w->rows)
        std::abort();
    return *w;
}

void BM_Recalc(benchmark::State &state)
{
    World &w = world();
    for (auto _ : state)
        w.calendar->recalc(kShown);
}
BENCHMARK(BM_Recalc)->Unit(benchmark::kMillisecond);

void BM_Recalc1_StatementRead(benchmark::State &state)
{
    World &w = world();
    for (auto _ : state) {
        const RowSet rows = w.store->notDoneByTimeOfDay();
        benchmark::DoNotOptimize(rows.count());
    }
}
BENCHMARK(BM_Recalc1_StatementRead)->Unit(benchmark::kMillisecond);

void BM_Recalc2_Counting(benchmark::State &state)
{
    World &w = world();
    const RowSet rows = w.store->notDoneByTimeOfDay();
    for (auto _ : state) {
        MonthGrid grid(kShown, kShown);
        const OccurrenceRows snapshot(rows.rows());
        benchmark::DoNotOptimize(grid.addCounts(snapshot, true));
    }
}
BENCHMARK(BM_Recalc2_Counting)->Unit(benchmark::kMillisecond);

void BM_Recalc3_DaysAndHolidays(benchmark::State &state)
{
    for (auto _ : state) {
        MonthGrid grid(kShown, kShown);
        benchmark::DoNotOptimize(grid.todayCell());
    }
}
BENCHMARK(BM_Recalc3_DaysAndHolidays)->Unit(benchmark::kMillisecond);

void BM_Recalc4_MoonPhases(benchmark::State &state)
{
    for (auto _ : state) {
        MonthGrid grid(kShown, kShown);
        grid.addMoonPhases();
        benchmark::DoNotOptimize(grid.cell(10).moonPhase);
    }
}
BENCHMARK(BM_Recalc4_MoonPhases)->Unit(benchmark::kMillisecond);

void BM_Recalc5_CellUpdates(benchmark::State &state)
{
    World &w = world();
    const MonthGrid grid = w.calendar->computeGrid(kShown, kShown);
    for (auto _ : state)
        w.calendar->showGrid(grid);
}
BENCHMARK(BM_Recalc5_CellUpdates)->Unit(benchmark::kMillisecond);

void BM_NextMonth(benchmark::State &state)
{
    World &w = world();
    w.calendar->setShownDate(kShown);
    for (auto _ : state)
        w.calendar->stepMonths(1);
}
BENCHMARK(BM_NextMonth)->Unit(benchmark::kMillisecond);

// The first question after a change: every not-done row read and the month
// classified.
void BM_MonthRowsReadAndClassify(benchmark::State &state)
{
    World &w = world();
    MonthRows rows(*w.store);
    for (auto _ : state) {
        rows.clear();
        benchmark::DoNotOptimize(rows.month(kShown, true));
    }
}
BENCHMARK(BM_MonthRowsReadAndClassify)->Unit(benchmark::kMillisecond);

// Its parts: the rows read from the store and nothing done with them...
void BM_MonthRowsRead1_Statement(benchmark::State &state)
{
    World &w = world();
    for (auto _ : state) {
        qint64 sum = 0;
        w.store->visitNotDoneWithoutNotes([&sum](const ReminderRowView &r) { sum += r.id; });
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_MonthRowsRead1_Statement)->Unit(benchmark::kMillisecond);

// ...and the same over rows held in memory, with no store under them: what
// the holding, the sort and the classification add.
void BM_MonthRowsRead2_HoldAndClassify(benchmark::State &state)
{
    World &w = world();
    std::vector<std::pair<ReminderRowView, QByteArray>> held;
    w.store->visitNotDoneWithoutNotes([&held](const ReminderRowView &r) {
        held.emplace_back(r, r.tipo.toByteArray());
    });
    for (auto &[view, tipo] : held)
        view.tipo = tipo;
    MonthRows rows(MonthRows::Source{
        [] { return std::optional<StoreStamp>(StoreStamp{}); },
        [&held](const std::function<void(const ReminderRowView &)> &visit) {
            for (const auto &[view, tipo] : held)
                visit(view);
            return true;
        },
        [] { return StoreResult{}; }});
    for (auto _ : state) {
        rows.clear();
        benchmark::DoNotOptimize(rows.month(kShown, true));
    }
}
BENCHMARK(BM_MonthRowsRead2_HoldAndClassify)->Unit(benchmark::kMillisecond);

// The calendar window opened for the first time, as the program does it:
// made, its rows read, shown and painted.
void BM_OpenCalendarFirstTime(benchmark::State &state)
{
    World &w = world();
    for (auto _ : state) {
        DayAgenda agenda(*w.store, *w.settings);
        MonthCalendar calendar(MonthCalendar::Role::Main, *w.store, *w.settings, w.clock);
        calendar.setDayAgenda(&agenda);
        calendar.showPlain();
        calendar.repaint();
        calendar.hide();
    }
}
BENCHMARK(BM_OpenCalendarFirstTime)->Unit(benchmark::kMillisecond);

// The window made before; a row written by another connection (as
// kelvarinctl writes) since: the rows are read again, shown and painted.
void BM_OpenCalendarAfterChange(benchmark::State &state)
{
    World &w = world();
    DayAgenda agenda(*w.store, *w.settings);
    MonthCalendar calendar(MonthCalendar::Role::Main, *w.store, *w.settings, w.clock);
    calendar.setDayAgenda(&agenda);
    calendar.showPlain();
    calendar.hide();
    ReminderStore other(w.store->dataFolder());
    if (!other.open())
        std::abort();
    Reminder r;
    r.data = kShown;
    r.tipo = QStringLiteral("Singolo");
    for (auto _ : state) {
        state.PauseTiming();
        const std::optional<qint64> id = other.insertReminder(r);
        if (!id || !other.deleteReminder(*id))
            std::abort();
        state.ResumeTiming();
        calendar.showPlain();
        calendar.repaint();
        calendar.hide();
    }
    state.counters["held_MB"] = double(agenda.monthRows()->heldBytes()) / 1e6;
}
BENCHMARK(BM_OpenCalendarAfterChange)->Unit(benchmark::kMillisecond);

// The month asked again after another connection changed one row's date
// (as kelvarinctl writes), and after a write of every row's Visto alone (as
// the tick's seen-marking writes): what a change costs the rows held.
void BM_MonthRowsAfterOneRowWritten(benchmark::State &state)
{
    World &w = world();
    MonthRows rows(*w.store);
    rows.month(kShown, true);
    RawConnection other(w.store->databasePath());
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++step;
        other.exec(QStringLiteral("UPDATE zol SET Data = Data + %1 WHERE ID = %2")
                       .arg(step % 2 ? 1 : -1)
                       .arg(1 + step % w.rows));
        state.ResumeTiming();
        benchmark::DoNotOptimize(rows.month(kShown, true));
    }
    state.counters["reads"] = double(rows.reads());
}
BENCHMARK(BM_MonthRowsAfterOneRowWritten)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_MonthRowsAfterEveryRowSeen(benchmark::State &state)
{
    World &w = world();
    MonthRows rows(*w.store);
    rows.month(kShown, true);
    RawConnection other(w.store->databasePath());
    for (auto _ : state) {
        state.PauseTiming();
        other.exec(QStringLiteral("UPDATE zol SET Visto = 1 - Visto"));
        state.ResumeTiming();
        benchmark::DoNotOptimize(rows.month(kShown, true));
    }
    state.counters["reads"] = double(rows.reads());
}
// Few iterations: the write of every row, untimed, takes far longer than the question.
BENCHMARK(BM_MonthRowsAfterEveryRowSeen)->Unit(benchmark::kMillisecond)->Iterations(20);

// A month not classified yet, from the rows held.
void BM_MonthRowsNewMonth(benchmark::State &state)
{
    World &w = world();
    MonthRows rows(*w.store);
    rows.month(kShown, true);
    int step = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(rows.month(kShown.addMonths(++step), true));
}
BENCHMARK(BM_MonthRowsNewMonth)->Unit(benchmark::kMillisecond);

// The agenda of the day with the most entries in the shown month, opened
// again and again (the rows held).
void BM_AgendaBusyDay(benchmark::State &state)
{
    World &w = world();
    MonthRows rows(*w.store);
    const MonthRows::Month *month = rows.month(kShown, false);
    int busiest = 1;
    for (int d = 1; d <= month->days; ++d)
        if (month->stored[size_t(d - 1)] + month->projected[size_t(d - 1)] >
            month->stored[size_t(busiest - 1)] + month->projected[size_t(busiest - 1)])
            busiest = d;
    const DateTime day = DateTime::encodeDate(kShown.year(), kShown.month(), busiest);
    for (auto _ : state) {
        w.agenda->mostra(false, day);
        w.agenda->repaint();
    }
    state.counters["entries"] = double(month->stored[size_t(busiest - 1)] +
                                       month->projected[size_t(busiest - 1)]);
    w.agenda->hide();
}
BENCHMARK(BM_AgendaBusyDay)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (w) {
        w->calendar.reset();
        w->agenda.reset();
    }
    w.reset();
    return 0;
}
