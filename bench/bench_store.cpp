// The alert tick's statements against tables of different sizes: its cost
// should follow the number of due reminders, not the size of the table.
#include "store/reminderstore.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

using namespace kelvarin;

namespace {

// The rows are dated relative to this instant and the statements get it as their "now", so the
// number due is the same whenever the benchmark runs.
const DateTime kNow = DateTime::encode(2024, 3, 14, 9, 0, 30);

// The store is declared after its folder and so destroyed before it: the database is closed by the
// time the folder is deleted.
struct Data
{
    QTemporaryDir dir;
    std::unique_ptr<ReminderStore> store;
};

// Keyed by (rows, due), so the benchmarks with the same arguments share one database. What one of
// them writes, such as the seen marks, is still there for the next.
std::map<std::pair<int, int>, std::unique_ptr<Data>> &cache()
{
    static std::map<std::pair<int, int>, std::unique_ptr<Data>> stores;
    return stores;
}

// A table of `rows` reminders, `due` of them due: the rest half done in the
// past, half waiting in the future.
ReminderStore &storeWith(int rows, int due)
{
    auto &slot = cache()[{rows, due}];
    if (slot)
        return *slot->store;
    slot = std::make_unique<Data>();
    slot->store = std::make_unique<ReminderStore>(slot->dir.path());
    if (!ReminderStore::writeTemplate(slot->store->databasePath()))
        std::abort();
    {
        const QString name = QStringLiteral("bench_seed");
        // The inner block ends the life of db and q before removeDatabase(), which needs a
        // connection nobody holds any more. The name is then free for the next table.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(slot->store->databasePath());
        db.open();
        QSqlQuery q(db);
        // One transaction for all the inserts; otherwise SQLite would commit each row by itself,
        // up to 100 000 times.
        q.exec(QStringLiteral("BEGIN"));
        q.prepare(QStringLiteral("INSERT INTO zol (Data, Note, Tipo, Fatto, ggant) VALUES (?, ?, ?, ?, ?)"));
        for (int i = 0; i < rows; ++i) {
            double data;
            int fatto = 0;
            // With due = 300, rows 0 to 299 go back from now to 4 hours 59 minutes ago. After them
            // the odd rows are done, 1 to about 1000 days in the past, and the even ones wait 300
            // to 1014 days ahead.
            if (i < due)
                data = kNow.serial() - i / 1440.0; // one a minute back from now
            else if (i % 2)
                data = kNow.serial() - 1 - (i % 3000) / 3.0, fatto = 1;
            else
                data = kNow.serial() + 300 + (i % 5000) / 7.0;
            q.addBindValue(data);
            q.addBindValue(QStringLiteral("Promemoria numero %1 con un testo di media lunghezza").arg(i));
            q.addBindValue(i % 4 ? QStringLiteral("Mensile") : QStringLiteral("Singolo"));
            q.addBindValue(fatto);
            // ggant brings a row's due instant forward by up to 7 days. The waiting rows start 300
            // days ahead, so none of them becomes due through it.
            q.addBindValue(i % 8);
            q.exec();
        }
        q.exec(QStringLiteral("COMMIT"));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_seed"));
    if (!slot->store->open())
        std::abort();
    return *slot->store;
}

void args(benchmark::internal::Benchmark *b)
{
    // The first two cases keep 300 due and change the table's size; the last two keep 100 000 rows
    // and change the number due, so the two costs can be told apart.
    b->Args({1'000, 300})->Args({100'000, 300})->Args({100'000, 30})->Args({100'000, 3'000});
    b->ArgNames({"rows", "due"})->Unit(benchmark::kMicrosecond);
}

void BM_Statement4_CountDueNotSeen(benchmark::State &state)
{
    ReminderStore &store = storeWith(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(store.countDueNotSeen(kNow));
}
BENCHMARK(BM_Statement4_CountDueNotSeen)->Apply(args);

void BM_Statement5_DueList(benchmark::State &state)
{
    ReminderStore &store = storeWith(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        RowSet list = store.dueList(kNow);
        // Stops a figure from being reported for a table whose due rows are not the number asked
        // for.
        if (list.count() != state.range(1))
            state.SkipWithError("wrong due count");
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_Statement5_DueList)->Apply(args);

void BM_Statement6_MarkSeen(benchmark::State &state)
{
    ReminderStore &store = storeWith(int(state.range(0)), int(state.range(1)));
    // Nothing clears the marks between passes, so after the first one this times the call on rows
    // already marked.
    for (auto _ : state)
        benchmark::DoNotOptimize(store.markDueSeen(kNow));
}
BENCHMARK(BM_Statement6_MarkSeen)->Apply(args);

// A whole tick with the window showing: statements 4, 5, 6 and 5 again.
void BM_AlertTick(benchmark::State &state)
{
    ReminderStore &store = storeWith(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.countDueNotSeen(kNow));
        RowSet list = store.dueList(kNow);
        store.markDueSeen(kNow);
        list.requery(kNow);
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_AlertTick)->Apply(args);

// Opening a database written by gen_pair.py (KELVARIN_BENCH_DATA, as for
// bench_alerts_tick): the check made at every open, and the first open of a
// database without the due index, which makes it.
QString genPairFile(int rows)
{
    return qEnvironmentVariable("KELVARIN_BENCH_DATA", QStringLiteral("."))
        + QStringLiteral("/kelvarin-%1.mdb").arg(rows);
}

void open(benchmark::State &state, bool makesIndex)
{
    QTemporaryDir dir;
    ReminderStore store(dir.path());
    if (!QFile::copy(genPairFile(int(state.range(0))), store.databasePath())) {
        state.SkipWithError("no gen_pair.py database (set KELVARIN_BENCH_DATA)");
        return;
    }
    // QFile::copy() carries the source's permissions over, and a read-only source would leave a
    // copy in which the index cannot be made.
    QFile::setPermissions(store.databasePath(), QFile::ReadOwner | QFile::WriteOwner);
    // Taken before the first open, since that open adds the index.
    const QString pristine = dir.path() + QStringLiteral("/pristine.mdb");
    QFile::copy(store.databasePath(), pristine);
    if (!makesIndex) { // the index is made once, before the measure
        if (!store.open()) {
            state.SkipWithError("cannot open");
            return;
        }
        store.close();
    }
    for (auto _ : state) {
        if (makesIndex) {
            state.PauseTiming();
            // QFile::copy() does not overwrite, so the indexed file has to go first. The restoring
            // is not timed.
            QFile::remove(store.databasePath());
            QFile::copy(pristine, store.databasePath());
            state.ResumeTiming();
        }
        if (!store.open())
            state.SkipWithError("cannot open");
        // The close is part of the measured time; it lets the next pass open afresh or replace the
        // file.
        store.close();
    }
}

void BM_Open(benchmark::State &state)
{
    open(state, false);
}
BENCHMARK(BM_Open)->Arg(1'000)->Arg(10'000)->Arg(100'000)->ArgName("rows")->Unit(benchmark::kMillisecond);

void BM_FirstOpenMakesIndex(benchmark::State &state)
{
    open(state, true);
}
// The count is fixed because the library would choose it by the timed part, while each pass also
// copies the whole file untimed.
BENCHMARK(BM_FirstOpenMakesIndex)->Arg(1'000)->Arg(10'000)->Arg(100'000)->ArgName("rows")
    ->Unit(benchmark::kMillisecond)->Iterations(5);

// The whole-file check the open used to make, now made before backups and
// compactions only.
void BM_QuickCheck(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/Zol.mdb");
    if (!QFile::copy(genPairFile(int(state.range(0))), path)) {
        state.SkipWithError("no gen_pair.py database (set KELVARIN_BENCH_DATA)");
        return;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_check"));
        db.setDatabaseName(path);
        db.open();
        for (auto _ : state) {
            // Made anew in each pass, so no query is left on the connection when it is closed and
            // removed.
            QSqlQuery q(db);
            q.exec(QStringLiteral("PRAGMA quick_check"));
            q.next();
            benchmark::DoNotOptimize(q.value(0));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_check"));
}
BENCHMARK(BM_QuickCheck)->Arg(1'000)->Arg(10'000)->Arg(100'000)->ArgName("rows")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    {
        // Qt's SQL drivers need an application object, which BENCHMARK_MAIN() would not create.
        QCoreApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        // The connections close while Qt's SQL layer still exists.
        cache().clear();
    }
    return 0;
}
