/*
 * Times the holiday, working-day and moon-phase rules by calling them directly, with no store or
 * window behind them. Each benchmark fixes its starting date before the timed loop and hands the
 * results to DoNotOptimize, so that the compiler cannot drop the calls.
 */
#include "rules/holidays.h"
#include "rules/moonphase.h"

#include <benchmark/benchmark.h>

using namespace kelvarin;

namespace {

// One call per day over four years, as the recurrence loops walk day by day.
void BM_IsHoliday(benchmark::State &state)
{
    const DateTime start = DateTime::encodeDate(2010, 1, 1);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(IsHoliday(start.addDays(i), true));
        // 1461 is 4 * 365 + 1: 2010 to 2013 with 29 February 2012, so i runs from 0 to 1460 and
        // starts over.
        i = (i + 1) % 1461;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IsHoliday);

void BM_IsHolidayWithNames(benchmark::State &state)
{
    const DateTime start = DateTime::encodeDate(2010, 1, 1);
    QString names;
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(IsHoliday(start.addDays(i), true, &names));
        benchmark::DoNotOptimize(names);
        i = (i + 1) % 1461;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IsHolidayWithNames);

void BM_IsHolidayEasterMonday(benchmark::State &state)
{
    // In 2011 Easter Monday fell on 25 April, also a fixed Italian holiday, so both meet on this
    // day.
    const DateTime day = DateTime::encodeDate(2011, 4, 25);
    QString names;
    for (auto _ : state) {
        benchmark::DoNotOptimize(IsHoliday(day, true, &names));
        benchmark::DoNotOptimize(names);
    }
}
BENCHMARK(BM_IsHolidayEasterMonday);

void BM_ShiftToWorkingDayChristmas(benchmark::State &state)
{
    // A Saturday, followed by Christmas on Sunday and St Stephen's Day on Monday.
    const DateTime from = DateTime::encode(2011, 12, 24, 9, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(ShiftToWorkingDay(from, 1, true));
}
BENCHMARK(BM_ShiftToWorkingDayChristmas);

// What the month calendar asks for one month.
void BM_MoonPhaseMonth(benchmark::State &state)
{
    const QLocale locale(QLocale::Italian, QLocale::Italy);
    const DateTime first = DateTime::encodeDate(2008, 1, 1);
    for (auto _ : state) {
        for (int d = 0; d < 31; ++d)
            benchmark::DoNotOptimize(moonPhaseOnDay(first.addDays(d), locale));
    }
    // Counts days, not months, in the reported rate.
    state.SetItemsProcessed(state.iterations() * 31);
}
BENCHMARK(BM_MoonPhaseMonth);

} // namespace

BENCHMARK_MAIN();
