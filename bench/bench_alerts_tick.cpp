// A whole minute tick as the running program makes it: the due statements, the
// due list read twice, the seen-marking, the alert window's row and its repaint,
// on databases written by gen_pair.py (mixed reminders, the recurring ones in
// the coming days and weeks).
//
// Usage: gen_pair.py N DIR for N in 1000, 10000, 100000, then
//   KELVARIN_BENCH_DATA=DIR bench_alerts_tick
// Each database is copied first; "now" is put where exactly `due` rows have
// come due (more when several fall on the same instant: the counter says).
#include "alerts/alertcycle.h"
#include "alerts/alertwindow.h"
#include "alerts/soundplayer.h"
#include "rules/clock.h"
#include "settings/settings.h"
#include "store/reminderstore.h"
#include "../tests/support/fakeclock.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>

using namespace kelvarin;

namespace {

class SilentPlayer final : public SoundPlayer
{
public:
    void load(const QString &) override {}
    void play() override {}
};

// One running program on a copy of kelvarin-N.mdb.
struct Program
{
    QTemporaryDir dir;
    FakeClock clock;
    SilentPlayer sound;
    std::unique_ptr<ReminderStore> store;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<AlertCycle> alertCycle;
    std::unique_ptr<AlertWindow> window;

    AlertCycle &cycle() { return *alertCycle; }

    // Runs SQL behind the program's back (setting up a case, not measured).
    QVariant raw(const QString &sql, const QVariantList &binds = {})
    {
        QVariant result;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_raw"));
            db.setDatabaseName(store->databasePath());
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare(sql);
                for (const QVariant &b : binds)
                    q.addBindValue(b);
                if (q.exec() && q.next())
                    result = q.value(0);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bench_raw"));
        return result;
    }
};

std::map<int, std::unique_ptr<Program>> &programs()
{
    static std::map<int, std::unique_ptr<Program>> cache;
    return cache;
}

QString dataFile(int rows)
{
    const QString folder = qEnvironmentVariable("KELVARIN_BENCH_DATA", QStringLiteral("."));
    return folder + QStringLiteral("/kelvarin-%1.mdb").arg(rows);
}

Program *program(int rows, std::string *error)
{
    auto &slot = programs()[rows];
    if (slot)
        return slot.get();
    auto p = std::make_unique<Program>();
    const QString data = p->dir.path() + QStringLiteral("/data");
    QDir().mkpath(data);
    if (!QFile::copy(dataFile(rows), data + QStringLiteral("/Zol.mdb"))) {
        *error = "missing " + dataFile(rows).toStdString() + " (run gen_pair.py, set KELVARIN_BENCH_DATA)";
        return nullptr;
    }
    p->store = std::make_unique<ReminderStore>(data);
    if (!p->store->open()) {
        *error = p->store->lastError().message().toStdString();
        return nullptr;
    }
    p->store->migrate();
    p->settings = std::make_unique<Settings>(data, p->dir.path(), p->clock, nullptr);
    p->alertCycle = std::make_unique<AlertCycle>(*p->store, *p->settings, p->clock, p->sound);
    p->window = std::make_unique<AlertWindow>(*p->store, *p->settings, p->clock, *p->alertCycle);
    slot = std::move(p);
    return slot.get();
}

// A moment between two rows' due instants, with as close to `due` rows before
// it as equal instants allow.
double nowWithDue(Program &p, int due)
{
    QList<double> from;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_raw"));
        db.setDatabaseName(p.store->databasePath());
        if (db.open()) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            q.exec(QStringLiteral("SELECT Data - ggant FROM zol WHERE NOT Fatto ORDER BY 1"));
            while (q.next())
                from.append(q.value(0).toDouble());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_raw"));
    int best = -1;
    for (int k = 1; k < from.size(); ++k) {
        if (from[k - 1] < from[k] && (best < 0 || std::abs(k - due) < std::abs(best - due)))
            best = k;
    }
    return best < 0 ? 0.0 : (from[best - 1] + from[best]) / 2;
}

// Puts the clock where `due` rows are due, every row unseen; the window hidden
// in the tray or showing. Returns the number of rows due.
int prepare(Program &p, int due, bool showing)
{
    p.raw(QStringLiteral("UPDATE zol SET Visto = 0 WHERE Visto"));
    p.clock.set(DateTime(nowWithDue(p, due)));
    p.window->setTrayAvailable(true);
    p.window->enterTray();
    p.cycle().setFirstCheck(true);
    p.cycle().tick(); // shows the window, marks every due row seen
    if (!showing)
        p.window->hideAndCloseDueList(); // back to the tray
    QCoreApplication::processEvents();
    return p.store->dueList(p.clock.now()).count();
}

// Makes every due row unseen again (moving a row to its own date clears Visto).
void unsee(Program &p)
{
    const RowSet due = p.store->dueList(p.clock.now());
    p.store->beginTransaction();
    for (const Reminder &r : due.rows())
        p.store->moveToDate(r.id, r.data);
    p.store->commit();
}

void tick(benchmark::State &state, bool showing, bool allNew)
{
    std::string error;
    Program *p = program(int(state.range(0)), &error);
    if (!p) {
        state.SkipWithError(error.c_str());
        return;
    }
    const int due = prepare(*p, int(state.range(1)), showing);
    for (auto _ : state) {
        if (allNew) {
            // Through the program's own connection, as the minute's new rows
            // arrive in the running program: another connection's write would
            // empty the page cache and time the reload instead of the tick.
            state.PauseTiming();
            unsee(*p);
            state.ResumeTiming();
        }
        p->cycle().tick();
        QCoreApplication::processEvents(); // the window's repaint
    }
    if (p->cycle().dueList().count() != (showing ? due : 0))
        state.SkipWithError("the tick did not show the due list");
    state.counters["due"] = due;
}

void args(benchmark::internal::Benchmark *b)
{
    b->Args({1'000, 3})->Args({1'000, 300});
    b->Args({10'000, 3})->Args({10'000, 300});
    b->Args({100'000, 3})->Args({100'000, 300})->Args({100'000, 10'000});
    b->ArgNames({"rows", "due"})->Unit(benchmark::kMillisecond);
}

// The window showing the due list, nothing new: the tick of every minute while
// the user has not ticked the reminders.
void BM_TickShowing(benchmark::State &state)
{
    tick(state, true, false);
}
BENCHMARK(BM_TickShowing)->Apply(args);

// The window showing, every due row new (not seen): the seen-marking writes
// them all, as in the minute they come due.
void BM_TickShowingAllNew(benchmark::State &state)
{
    tick(state, true, true);
}
BENCHMARK(BM_TickShowingAllNew)->Apply(args);

// The window in the tray, every due row seen: the tick counts and stops.
void BM_TickHidden(benchmark::State &state)
{
    tick(state, false, false);
}
BENCHMARK(BM_TickHidden)->Apply(args);

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long statusKb(const char *field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ':';
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::stol(line.substr(key.size()));
    return -1;
}

// Every row of the table due and unseen, as after a long absence: the tick
// that shows them all, on a hidden window. What it adds to the process's peak
// memory is measured from a reset peak, so run one case per process:
//   bench_alerts_tick --benchmark_filter='FirstTickEveryRowDue/rows:100000'
void BM_FirstTickEveryRowDue(benchmark::State &state)
{
    std::string error;
    Program *p = program(int(state.range(0)), &error);
    if (!p) {
        state.SkipWithError(error.c_str());
        return;
    }
    const DateTime now = DateTime::encode(2026, 12, 15, 12, 0);
    p->raw(QStringLiteral("UPDATE zol SET Data = ?, Fatto = 0, Visto = 0, ggant = 0"),
           {now.serial() - 1});
    p->clock.set(now);
    p->window->setTrayAvailable(true);
    p->window->enterTray();
    QCoreApplication::processEvents();
    long growthKb = 0;
    double cpuMs = 0;
    for (auto _ : state) {
        p->cycle().setFirstCheck(true);
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts over from here
        const long before = statusKb("VmRSS");
        const std::clock_t cpu = std::clock();
        p->cycle().tick();
        QCoreApplication::processEvents(); // the window's repaint
        cpuMs = double(std::clock() - cpu) * 1000 / CLOCKS_PER_SEC;
        growthKb = statusKb("VmHWM") - before;
    }
    const int due = p->cycle().dueList().count();
    if (due != p->store->reminderCount())
        state.SkipWithError("the tick did not show every row");
    state.counters["due"] = due;
    state.counters["peak_growth_kB"] = double(growthKb);
    state.counters["bytes_per_row"] = due ? growthKb * 1024.0 / due : 0;
    state.counters["cpu_ms"] = cpuMs;
    state.counters["peak_kB"] = double(statusKb("VmHWM"));
}
BENCHMARK(BM_FirstTickEveryRowDue)
    ->Arg(10'000)
    ->Arg(100'000)
    ->ArgName("rows")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int status = 0;
    {
        QApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        // The windows and connections go while the application still exists.
        programs().clear();
    }
    return status;
}
