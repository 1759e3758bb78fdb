/*
 * Times the recurrence rules on rows held in memory: counting what falls on each day of a month
 * grid, and finding the next occurrence of one long overdue reminder. The three counting
 * benchmarks take their rows from mixedReminders() and time the snapshot with the counts, the
 * snapshot alone and the counts alone. The last one runs on a fixed clock, so its work does not
 * grow with the day it is run.
 */
#include "rules/nextoccurrence.h"
#include "rules/occurrence.h"
#include "../tests/support/fakeclock.h"

#include <QRandomGenerator>
#include <benchmark/benchmark.h>

using namespace kelvarin;

namespace {

// 10 000 not-done reminders of every kind, stored over the ten years before
// the month shown, so most rules are tested on most days.
QList<Reminder> mixedReminders(int n)
{
    // The fixed seed gives every caller the same rows, which makes the three counting figures
    // comparable.
    QRandomGenerator rng(42);
    const auto &kinds = recurrenceKinds();
    QList<Reminder> rows;
    rows.reserve(n);
    for (int i = 0; i < n; ++i) {
        const RecurrenceKind &kind = kinds[rng.bounded(int(kinds.size()))];
        // The offset runs from 0 to 3709, so the last possible day is 27 February 2011, one day
        // before the grid's first cell: no row is stored on a day being counted.
        const QDate stored = QDate(2001, 1, 1).addDays(rng.bounded(3650 + 60));
        Reminder r;
        r.id = i + 1;
        r.tipo = kind.text();
        r.data = DateTime::fromDate(stored).replaceTime(rng.bounded(24), rng.bounded(60), 0, 0);
        if (kind.keepsInitialDay)
            r.ggIniziale = stored.day();
        rows << r;
    }
    return rows;
}

void BM_CountOnDayMonthView(benchmark::State &state)
{
    const QList<Reminder> rows = mixedReminders(10'000);
    // The first cell of a 6-week grid for March 2011.
    const DateTime first = DateTime::encodeDate(2011, 2, 28);
    for (auto _ : state) {
        // The calendar takes its snapshot once per month view.
        const OccurrenceRows snapshot(rows);
        int total = 0;
        // 42 cells are 6 weeks of 7 days, here Monday 28 February to Sunday 10 April.
        for (int cell = 0; cell < 42; ++cell) {
            const DayCount c = snapshot.countOnDay(first.addDays(cell), true);
            total += c.stored + c.projected;
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_CountOnDayMonthView)->Unit(benchmark::kMillisecond);

// The two halves of the month view: preparing the snapshot, and the 42 counts.
void BM_OccurrenceSnapshot(benchmark::State &state)
{
    const QList<Reminder> rows = mixedReminders(10'000);
    for (auto _ : state) {
        const OccurrenceRows snapshot(rows);
        benchmark::DoNotOptimize(snapshot.size());
    }
}
BENCHMARK(BM_OccurrenceSnapshot)->Unit(benchmark::kMillisecond);

void BM_CountOnDay42Cells(benchmark::State &state)
{
    const OccurrenceRows snapshot(mixedReminders(10'000));
    const DateTime first = DateTime::encodeDate(2011, 2, 28);
    for (auto _ : state) {
        int total = 0;
        for (int cell = 0; cell < 42; ++cell) {
            const DayCount c = snapshot.countOnDay(first.addDays(cell), true);
            total += c.stored + c.projected;
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_CountOnDay42Cells)->Unit(benchmark::kMillisecond);

void BM_NextOccurrenceDailyWorking30YearsOverdue(benchmark::State &state)
{
    const RecurrenceKind &kind = *LookupKind(u"Giornaliero (lavorativo)");
    // From here to the clock's date are 10 958 days, which a search going day by day has to cross.
    const DateTime stored = DateTime::encode(1995, 3, 1, 8, 0);
    const FakeClock clock(DateTime::encode(2025, 3, 1, 9, 0));
    for (auto _ : state) {
        const NextOccurrenceResult r = NextOccurrence(stored, kind, 0, std::nullopt, clock, true);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_NextOccurrenceDailyWorking30YearsOverdue)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
