#include "calendar/hugepages.h"

#include <QFile>
#include <QTest>
#include <cstdint>
#include <vector>

using namespace kelvarin;

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

struct Row
{
    std::uint64_t id;
    double serial;
    std::uint32_t rank;
    std::uint32_t spare[11];
};

// The kernel's word on the mapping holding address: whether it may be backed
// by huge pages (smaps' THPeligible); nullopt when the kernel does not say.
std::optional<bool> hugePageEligible(const void *address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        // A mapping's first line: "from-to perms offset dev inode path".
        if (dash > 0 && space > dash && !line.left(space).endsWith(':')) {
            bool ok1 = false, ok2 = false;
            const auto from = line.left(dash).toULongLong(&ok1, 16);
            const auto to = line.mid(dash + 1, space - dash - 1).toULongLong(&ok2, 16);
            inside = ok1 && ok2 && at >= from && at < to;
        } else if (inside && line.startsWith("THPeligible:")) {
            return line.trimmed().endsWith('1');
        }
    }
    return std::nullopt;
}

bool hugePagesOnRequest()
{
    QFile mode(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    return mode.open(QIODevice::ReadOnly) && !mode.readAll().contains("[never]");
}

} // namespace

class TestHugePages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storageHoldsWhatIsWritten_data();
    void storageHoldsWhatIsWritten();
    void aVectorGrowsAndShrinksAcrossTheThreshold();
};

void TestHugePages::storageHoldsWhatIsWritten_data()
{
    QTest::addColumn<qulonglong>("rows");
    QTest::addColumn<bool>("ownMapping");
    QTest::newRow("one row") << 1ULL << false;
    QTest::newRow("just under a huge page") << qulonglong(kHugePage / sizeof(Row) - 1) << false;
    QTest::newRow("just over a huge page") << qulonglong(kHugePage / sizeof(Row) + 1) << true;
    QTest::newRow("100 000 rows") << 100'000ULL << true;
}

// Every row written can be read back, and from a huge page on the storage
// begins on a huge page's boundary, in a mapping the kernel may back with
// huge pages.
void TestHugePages::storageHoldsWhatIsWritten()
{
    QFETCH(qulonglong, rows);
    QFETCH(bool, ownMapping);
    HugePageAllocator<Row> allocator;
    Row *p = allocator.allocate(rows);
    QVERIFY(p);
    for (std::size_t i = 0; i < rows; ++i)
        p[i] = Row{i, double(i) / 3, std::uint32_t(i * 7), {}};
    for (std::size_t i = 0; i < rows; ++i)
        QVERIFY(p[i].id == i && p[i].rank == std::uint32_t(i * 7));
    if (ownMapping) {
        QCOMPARE(reinterpret_cast<std::uintptr_t>(p) % kHugePage, std::uintptr_t(0));
        if (hugePagesOnRequest())
            QCOMPARE(hugePageEligible(p), std::optional<bool>(true));
    }
    allocator.deallocate(p, rows);
}

void TestHugePages::aVectorGrowsAndShrinksAcrossTheThreshold()
{
    std::vector<Row, HugePageAllocator<Row>> held;
    for (std::uint64_t i = 0; i < 60'000; ++i)
        held.push_back(Row{i, 0, std::uint32_t(i), {}});
    std::vector<Row, HugePageAllocator<Row>> moved = std::move(held);
    QCOMPARE(moved.size(), std::size_t(60'000));
    QCOMPARE(moved[59'999].id, std::uint64_t(59'999));
    moved.resize(10);
    moved.shrink_to_fit();
    QCOMPARE(moved.back().id, std::uint64_t(9));
}

QTEST_MAIN(TestHugePages)
#include "tst_hugepages.moc"
