#include "calendar/monthrows.h"

#include "rules/recurrencekind.h"
#include "rules/timeofday.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>

namespace kelvarin {

namespace {

// Puts rows in the order of their rank, equal ranks in the order they came:
// a radix sort of the keys, then the rows moved in place along the cycles
// of the permutation (a second copy of a large table would stay in the
// process's heap, and moving 72-byte rows at every step of a comparison sort
// costs more than the rest of the read).
template <typename Rows, typename Rank> void stableSortByRank(Rows &rows, Rank rankOf)
{
    const size_t n = rows.size();
    if (n < 2)
        return;
    // The rank in the high half, the row's place in the low half.
    std::vector<quint64> items(n);
    for (size_t i = 0; i < n; ++i)
        items[i] = (quint64(rankOf(rows[i])) << 32) | quint64(i);
    std::vector<quint64> spare(n);
    for (int shift = 32; shift < 64; shift += 8) {
        std::array<size_t, 257> start{};
        for (const quint64 item : items)
            ++start[((item >> shift) & 0xff) + 1];
        // Every rank has the same byte here: nothing to move.
        if (std::find(start.begin(), start.end(), n) != start.end())
            continue;
        for (size_t b = 1; b < start.size(); ++b)
            start[b] += start[b - 1];
        for (const quint64 item : items)
            spare[start[(item >> shift) & 0xff]++] = item;
        items.swap(spare);
    }
    spare = {};
    std::vector<quint32> from(n); // from[i]: where the row to put at i is now
    for (size_t i = 0; i < n; ++i)
        from[i] = quint32(items[i]);
    items = {};
    for (size_t i = 0; i < n; ++i) {
        if (from[i] == i)
            continue;
        typename Rows::value_type first = rows[i];
        size_t at = i;
        for (;;) {
            const size_t next = from[at];
            from[at] = quint32(at);
            if (next == i) {
                rows[at] = first;
                break;
            }
            rows[at] = rows[next];
            at = next;
        }
    }
}

// The months kept classified: the one shown and the one before it, so that
// stepping back and forth, or the agenda of another month, costs nothing.
constexpr size_t kMonthsKept = 2;
} // namespace

MonthRows::MonthRows(ReminderStore &store)
    : MonthRows(
          Source{[&store] { return store.changeStamp(); },
                 [&store](const std::function<void(const ReminderRowView &)> &visit) {
                     return store.visitNotDoneWithoutNotes(visit);
                 },
                 [&store] { return store.lastError(); }},
          [&store](const std::vector<qint64> &ids,
                   const std::function<void(size_t, QByteArrayView, bool)> &visit) {
              return store.visitNotes(ids, visit);
          },
          [&store] { return qint64(store.reminderCount()); },
          ChangeSource{[&store](std::optional<ChangeLogPlace> since, size_t most) {
                           return store.rowChangesSince(since, most);
                       },
                       [&store](const std::vector<qint64> &ids,
                                const std::function<void(const ReminderRowView &)> &visit) {
                           return store.visitNotDoneById(ids, visit);
                       },
                       [&store] {
                           return [path = store.databasePath()](
                                      std::optional<ChangeLogPlace> *place,
                                      const std::function<void(const ReminderRowView &)> &visit,
                                      const std::atomic<bool> &cancelled,
                                      const std::function<void(qint64)> &expect) {
                               return ReminderStore::visitNotDoneApart(path, place, visit,
                                                                       cancelled, expect);
                           };
                       },
                       [&store] { return QFileInfo(store.databasePath()).size(); }})
{
}

MonthRows::MonthRows(Source source, NoteReader notes, std::function<qint64()> rowsBound,
                     ChangeSource changes)
    : m_source(std::move(source)), m_notesOf(std::move(notes)), m_rowsBound(std::move(rowsBound)),
      m_changes(std::move(changes))
{
}

void MonthRows::clear()
{
    m_stamp.reset();
    m_place.reset();
    m_notesDropped = 0;
    m_held = false;
    m_rows = {};
    m_notes = {};
    m_months = {};
    m_listedNotes = {};
}

bool MonthRows::isCurrent()
{
    if (!m_held || !m_stamp)
        return false;
    const std::optional<StoreStamp> now = m_source.stamp();
    return now && *now == *m_stamp;
}

namespace {
// Rows changed since the last read beyond this many (or a 64th of the rows
// held, when more) cost more searched one by one than the whole table read.
constexpr size_t kPatchedRowsMin = 256;
// A row dropped by a patch, in the map of where the rows went.
constexpr quint32 kGone = std::numeric_limits<quint32>::max();

const RecurrenceKind *kindOf(QByteArrayView tipo,
                             std::vector<std::pair<QByteArray, const RecurrenceKind *>> &kinds)
{
    // Most kind texts differ in length already.
    for (const auto &[text, kind] : kinds)
        if (text.size() == tipo.size() &&
            std::memcmp(text.constData(), tipo.data(), size_t(tipo.size())) == 0)
            return kind;
    kinds.emplace_back(tipo.toByteArray(), LookupKind(QString::fromUtf8(tipo)));
    return kinds.back().second;
}

// Latest time of day first, equal times by ID.
bool heldBefore(quint32 rankA, qint64 idA, quint32 rankB, qint64 idB)
{
    return rankA != rankB ? rankA < rankB : idA < idB;
}
} // namespace

MonthRows::Held MonthRows::hold(const ReminderRowView &v, QByteArray &notes, KindCache &kinds)
{
    Held h{OccurrenceRows::prepareRow(v.id, v.fatto, v.data, v.ggIniziale, kindOf(v.tipo, kinds)),
           v.data.serial(), notes.size(), -1, timeOfDayRank(v.data)};
    if (!v.noteIsNull) {
        h.noteLength =
            qint32(std::min<qsizetype>(v.note.size(), std::numeric_limits<qint32>::max()));
        notes.append(v.note.first(h.noteLength));
    }
    return h;
}

bool MonthRows::refresh()
{
    // The rest of a read under way costs less than a whole read here, and
    // its rows are brought up to date from the log below like any others.
    if (m_ahead && !m_held)
        finishReadAhead();
    const std::optional<StoreStamp> now = m_source.stamp();
    if (m_held && m_stamp && now && *now == *m_stamp)
        return true;
    // The log tells which rows changed, unless the connection was opened
    // again meanwhile (a compaction, a restored file) or it cannot tell.
    std::optional<ChangeLogPlace> place;
    if (m_changes.since) {
        const bool patchable = m_held && m_stamp && now && m_place &&
                               now->connection == m_stamp->connection &&
                               m_notesDropped <= m_notes.size() / 2;
        const size_t most = std::max(kPatchedRowsMin, m_rows.size() / 64);
        const std::optional<RowChanges> changes =
            m_changes.since(patchable ? m_place : std::nullopt, most);
        if (patchable && changes && changes->known && changes->place) {
            if (!patch(changes->ids))
                return false;
            m_place = changes->place;
            m_stamp = now;
            return true;
        }
        // Where the log ends before the read: a change written meanwhile is
        // read again at the next question, which does no harm.
        if (changes)
            place = changes->place;
    }

    // The rows are read again into the storage they had: a large table's
    // rows written to fresh pages cost as much again as the read (a page
    // fault for each page, and a copy at each growth of the vector).
    HeldRows rows = std::move(m_rows);
    rows.clear();
    QByteArray notes = std::move(m_notes);
    notes.resize(0);
    clear();
    m_error = {};
    ++m_reads;
    if (m_rowsHint == 0 && m_rowsBound)
        m_rowsHint = size_t(std::max<qint64>(0, m_rowsBound()));

    // Rows share a few dozen kind texts: each is looked up once, and found
    // again by its bytes without making a string for every row.
    KindCache kinds;
    rows.reserve(m_rowsHint);
    notes.reserve(m_notesHint);
    const bool read = m_source.visitNotDone(
        [&](const ReminderRowView &v) { rows.push_back(hold(v, notes, kinds)); });
    if (!read) {
        m_error = m_source.lastError();
        if (m_error.ok())
            m_error = {StoreError::StatementFailed, {}};
        return false;
    }

    sortHeld(rows);
    m_rows = std::move(rows);
    m_notes = std::move(notes);
    // The next read sizes its buffers at once.
    m_rowsHint = m_rows.size() + m_rows.size() / 16;
    m_notesHint = m_notes.size() + m_notes.size() / 16;
    m_stamp = now;
    m_place = place;
    m_held = true;
    return true;
}

void MonthRows::sortHeld(HeldRows &rows)
{
    // Latest time of day first, equal times by ID.
    const auto byId = [](const Held &a, const Held &b) { return a.row.id < b.row.id; };
    if (!std::is_sorted(rows.begin(), rows.end(), byId))
        std::sort(rows.begin(), rows.end(), byId);
    stableSortByRank(rows, [](const Held &h) { return h.rank; });
}

struct MonthRows::Ahead
{
    std::atomic<bool> cancelled = false;
    quint64 connection = 0; // of the store when the read began
    // Written by the thread, read here once it has posted.
    HeldRows rows;
    std::optional<ChangeLogPlace> place;
    StoreResult result;
};

MonthRows::~MonthRows()
{
    if (m_ahead)
        m_ahead->cancelled = true;
    if (m_aheadThread.joinable())
        m_aheadThread.join();
}

bool MonthRows::readAhead(QObject *context, std::function<void()> done)
{
    if (m_held || m_ahead || m_readAheadTried || !m_changes.readerApart || !m_changes.since ||
        !m_notesOf || !m_changes.fileBytes || m_changes.fileBytes() < m_readAheadFrom)
        return false;
    const std::optional<StoreStamp> now = m_source.stamp();
    if (!now)
        return false;
    if (!m_receiver)
        m_receiver = std::make_unique<QObject>();
    m_readAheadTried = true;
    auto ahead = std::make_shared<Ahead>();
    ahead->connection = now->connection;
    m_ahead = ahead;
    QPointer<QObject> caller(context);
    auto arrived = [this, ahead, caller, done = std::move(done)] {
        if (m_aheadThread.joinable())
            m_aheadThread.join();
        m_ahead.reset();
        adopt(*ahead);
        if (caller && done)
            done();
    };
    m_aheadThread = std::thread([ahead, read = m_changes.readerApart(), receiver = m_receiver.get(),
                                 arrived = std::move(arrived)] {
        QByteArray notes; // the read hands no notes
        KindCache kinds;
        ahead->result = read(
            &ahead->place,
            [&](const ReminderRowView &v) { ahead->rows.push_back(hold(v, notes, kinds)); },
            ahead->cancelled,
            [&](qint64 rows) { ahead->rows.reserve(size_t(std::max<qint64>(0, rows))); });
        if (ahead->result.ok())
            sortHeld(ahead->rows);
        else
            ahead->rows = {};
        // The receiver outlives the thread: the destructor waits for it.
        QMetaObject::invokeMethod(receiver, arrived, Qt::QueuedConnection);
    });
    return true;
}

void MonthRows::adopt(Ahead &ahead)
{
    const std::optional<StoreStamp> now = m_source.stamp();
    // Rows read meanwhile, a failed read, no log to bring them up to date
    // from, or a file opened anew since (a compaction): the next question
    // reads as before.
    if (m_held || !ahead.result.ok() || !ahead.place || !now ||
        now->connection != ahead.connection)
        return;
    clear();
    m_rows = std::move(ahead.rows);
    m_place = ahead.place;
    // Taken: the posted arrival, which comes later, finds nothing to take.
    ahead.place.reset();
    // Matches no stamp the store gives: the next question asks the log what
    // changed since the place.
    m_stamp = StoreStamp{ahead.connection, -1, -1};
    m_held = true;
    m_error = {};
    ++m_reads;
    m_rowsHint = m_rows.size() + m_rows.size() / 16;
}

void MonthRows::finishReadAhead()
{
    if (m_aheadThread.joinable())
        m_aheadThread.join();
    const std::shared_ptr<Ahead> ahead = std::move(m_ahead);
    adopt(*ahead);
    // Whatever adopt() left (a failed read): nothing of it is taken later.
    ahead->place.reset();
    ahead->rows = {};
}

bool MonthRows::patch(std::vector<qint64> ids)
{
    // Only columns the rows held do not keep changed (or nothing did).
    if (ids.empty())
        return true;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

    std::vector<Held> added;
    KindCache kinds;
    const qsizetype notesBefore = m_notes.size();
    const bool read = m_changes.visitNotDoneById(
        ids, [&](const ReminderRowView &v) { added.push_back(hold(v, m_notes, kinds)); });
    if (!read) {
        m_notes.resize(notesBefore);
        m_error = m_source.lastError();
        if (m_error.ok())
            m_error = {StoreError::StatementFailed, {}};
        return false;
    }
    m_error = {};
    ++m_reads;
    std::erase_if(m_listedNotes, [&ids](const std::pair<qint64, QString> &n) {
        return std::binary_search(ids.begin(), ids.end(), n.first);
    });

    // The rows named go; those still there and not done come back in their
    // place. Where each row goes is kept for the months classified.
    const bool track = !m_months.empty();
    std::vector<quint32> moved(track ? m_rows.size() : 0);
    size_t kept = 0;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const Held &h = m_rows[i];
        if (h.row.id >= ids.front() && h.row.id <= ids.back() &&
            std::binary_search(ids.begin(), ids.end(), h.row.id)) {
            m_notesDropped += std::max(h.noteLength, 0);
            if (track)
                moved[i] = kGone;
            continue;
        }
        if (track)
            moved[i] = quint32(kept);
        if (kept != i)
            m_rows[kept] = h;
        ++kept;
    }
    m_rows.resize(kept);
    std::sort(added.begin(), added.end(), [](const Held &a, const Held &b) {
        return heldBefore(a.rank, a.row.id, b.rank, b.row.id);
    });
    // Merged from the back, in the storage the rows have.
    std::vector<quint32> finalOf(track ? kept : 0); // by the index after the drop
    std::vector<quint32> addedAt(track ? added.size() : 0);
    size_t from = kept;
    size_t at = kept + added.size();
    m_rows.resize(at);
    for (size_t next = added.size(); next > 0;) {
        const Held &a = added[next - 1];
        if (from > 0 &&
            heldBefore(a.rank, a.row.id, m_rows[from - 1].rank, m_rows[from - 1].row.id)) {
            m_rows[--at] = m_rows[--from];
            if (track)
                finalOf[from] = quint32(at);
        } else {
            m_rows[--at] = added[--next];
            if (track)
                addedAt[next] = quint32(at);
        }
    }
    if (!track)
        return true;
    for (size_t i = 0; i < from; ++i)
        finalOf[i] = quint32(i);
    for (quint32 &to : moved)
        if (to != kGone)
            to = finalOf[to];
    std::erase_if(m_months, [&](Classified &c) { return !patchMonth(c, moved, addedAt); });
    return true;
}

const MonthRows::Classified *MonthRows::classified(DateTime date, bool saturdayIsHoliday)
{
    if (!refresh())
        return nullptr;
    const int year = date.year();
    const int month = date.month();
    for (size_t i = 0; i < m_months.size(); ++i) {
        const Classified &c = m_months[i];
        if (c.month.year == year && c.month.month == month &&
            c.saturdayIsHoliday == saturdayIsHoliday) {
            std::rotate(m_months.begin(), m_months.begin() + qsizetype(i),
                        m_months.begin() + qsizetype(i) + 1);
            return &m_months.front();
        }
    }

    Classified c;
    c.saturdayIsHoliday = saturdayIsHoliday;
    c.month.year = year;
    c.month.month = month;
    c.month.days = daysInMonth(year, month);
    const MonthDays days = monthDays(c);

    // The month about to be dropped lends its storage, already in memory.
    std::vector<Entry> storage;
    if (m_months.size() >= kMonthsKept)
        storage = std::move(m_months.back().entries);
    classifyAll(c, days, std::move(storage));
    int firstMissing = c.month.days;
    for (const Entry &e : c.entries) {
        for (quint32 bits = e.stored; bits; bits &= bits - 1)
            ++c.month.stored[size_t(std::countr_zero(bits))];
        for (quint32 bits = e.projected; bits; bits &= bits - 1)
            ++c.month.projected[size_t(std::countr_zero(bits))];
        if (e.missingAt >= 0 && e.missingAt < firstMissing) {
            firstMissing = e.missingAt;
            c.month.unplaceableDay = e.missingAt + 1;
            c.month.unplaceableId = m_rows[e.held].row.id;
        }
    }
    if (c.month.unplaceableId) {
        c.month.stored = {};
        c.month.projected = {};
    }
    m_months.insert(m_months.begin(), std::move(c));
    if (m_months.size() > kMonthsKept)
        m_months.pop_back();
    return &m_months.front();
}

void MonthRows::classifyAll(Classified &c, const MonthDays &days, std::vector<Entry> storage)
{
    const auto classifyPart = [&](size_t from, size_t to, std::vector<Entry> &out) {
        for (size_t i = from; i < to; ++i)
            if (const std::optional<Entry> e = classifyRow(quint32(i), c, days))
                out.push_back(*e);
    };
    // Room for every row at once: a large month's entries fill megabytes,
    // and each growth would copy them to pages faulted in afresh.
    const size_t n = m_rows.size();
    storage.clear();
    storage.reserve(n);
    if (n >= m_splitFrom) {
        // Two halves at once, the second on a thread of its own: a step to
        // a month not kept costs half the time on a machine of two cores.
        // Neither half writes to c meanwhile: the other reads the month there.
        // The second half's storage is kept from one month to the next.
        std::vector<Entry> &second = m_secondHalf;
        second.clear();
        const size_t half = n / 2;
        std::optional<std::thread> apart;
        try {
            apart.emplace([&] { classifyPart(half, n, second); });
        } catch (const std::system_error &) {
            // No thread to be had: all of it here.
        }
        classifyPart(0, apart ? half : n, storage);
        if (apart)
            apart->join();
        storage.insert(storage.end(), second.begin(), second.end());
    } else {
        classifyPart(0, n, storage);
    }
    c.entries = std::move(storage);
}

MonthRows::MonthDays MonthRows::monthDays(const Classified &c)
{
    MonthDays d;
    d.count = c.month.days;
    for (int i = 0; i < d.count; ++i)
        d.days[size_t(i)] = OccurrenceRows::prepareDay(
            DateTime::encodeDate(c.month.year, c.month.month, i + 1), c.saturdayIsHoliday);
    return d;
}

std::optional<MonthRows::Entry> MonthRows::classifyRow(quint32 i, const Classified &c,
                                                       const MonthDays &d) const
{
    const OccurrenceRows::Row &row = m_rows[i].row;
    // Rows that cannot fall on the month, told apart without asking each
    // day: stored after it, a one-off before it, or a step in months that
    // does not reach it.
    if (row.julianDay > d.days[size_t(d.count - 1)].julianDay)
        return std::nullopt;
    if (row.julianDay < d.days[0].julianDay) {
        const RecurrenceKind *kind = row.kind;
        if (!kind || kind->isOneOff())
            return std::nullopt;
        if (kind->stepDays == 0 &&
            ((c.month.year - row.year) * 12 + (c.month.month - row.month)) % kind->stepMonths != 0)
            return std::nullopt;
    }
    const OccurrenceRows::Range r = OccurrenceRows::classifyRange(row, d.days.data(), d.count);
    if (!r.stored && !r.projected && r.missingAt < 0)
        return std::nullopt;
    return Entry{i, r.stored, r.projected, r.missingAt};
}

bool MonthRows::patchMonth(Classified &c, const std::vector<quint32> &moved,
                           const std::vector<quint32> &added) const
{
    // Which row names the month's first unplaceable day depends on every
    // row before it: such a month is classified anew.
    if (c.month.unplaceableId)
        return false;
    auto count = [&c](const Entry &e, int by) {
        for (quint32 bits = e.stored; bits; bits &= bits - 1)
            c.month.stored[size_t(std::countr_zero(bits))] += by;
        for (quint32 bits = e.projected; bits; bits &= bits - 1)
            c.month.projected[size_t(std::countr_zero(bits))] += by;
    };
    std::vector<Entry> entries;
    entries.reserve(c.entries.size() + added.size());
    for (Entry e : c.entries) {
        const quint32 to = moved[e.held];
        if (to == kGone) {
            count(e, -1);
            continue;
        }
        e.held = to;
        entries.push_back(e);
    }
    const auto kept = qsizetype(entries.size());
    const MonthDays days = monthDays(c);
    for (const quint32 at : added) {
        const std::optional<Entry> e = classifyRow(at, c, days);
        if (!e)
            continue;
        if (e->missingAt >= 0)
            return false;
        count(*e, 1);
        entries.push_back(*e);
    }
    // Both parts are in the rows' order, as a classification lists them.
    std::inplace_merge(entries.begin(), entries.begin() + kept, entries.end(),
                       [](const Entry &a, const Entry &b) { return a.held < b.held; });
    c.entries = std::move(entries);
    return true;
}

const MonthRows::Month *MonthRows::month(DateTime date, bool saturdayIsHoliday)
{
    const Classified *c = classified(date, saturdayIsHoliday);
    return c ? &c->month : nullptr;
}

std::optional<DayEntries> MonthRows::day(DateTime date, bool saturdayIsHoliday)
{
    const Classified *c = classified(date, saturdayIsHoliday);
    if (!c)
        return std::nullopt;
    DayEntries out;
    const int index = date.day() - 1;
    const quint32 bit = quint32(1) << index;
    std::optional<OccurrenceRows::Day> day;
    for (const Entry &e : c->entries) {
        const Held &h = m_rows[e.held];
        OnDay on = (e.stored & bit)      ? OnDay::Stored
                   : (e.projected & bit) ? OnDay::Projected
                                         : OnDay::None;
        if (e.missingAt >= 0 && index >= e.missingAt) {
            // The month's classification stopped for this row: ask the day.
            if (!day)
                day = OccurrenceRows::prepareDay(date.datePart(), saturdayIsHoliday);
            const std::optional<OnDay> exact = OccurrenceRows::classify(h.row, *day);
            if (!exact) {
                out.unplaceableId = h.row.id;
                break;
            }
            on = *exact;
        }
        if (on == OnDay::Stored)
            out.stored.push_back(entry(h));
        else if (on == OnDay::Projected)
            out.projected.push_back(entry(h));
    }
    if (m_notesOf) {
        std::vector<AgendaEntry *> listed;
        listed.reserve(out.stored.size() + out.projected.size());
        for (AgendaEntry &e : out.stored)
            listed.push_back(&e);
        for (AgendaEntry &e : out.projected)
            listed.push_back(&e);
        if (!readNotes(listed, true))
            return std::nullopt;
    }
    return out;
}

bool MonthRows::readNotes(std::vector<AgendaEntry *> &entries, bool remember)
{
    // In the order of their ID: the searches walk the table in one direction.
    std::sort(entries.begin(), entries.end(),
              [](const AgendaEntry *a, const AgendaEntry *b) { return a->id < b->id; });
    std::vector<qint64> ids;
    std::vector<AgendaEntry *> unknown;
    ids.reserve(entries.size());
    unknown.reserve(entries.size());
    auto listed = m_listedNotes.cbegin();
    for (AgendaEntry *e : entries) {
        while (listed != m_listedNotes.cend() && listed->first < e->id)
            ++listed;
        if (listed != m_listedNotes.cend() && listed->first == e->id) {
            e->note = listed->second;
            continue;
        }
        ids.push_back(e->id);
        unknown.push_back(e);
    }
    const bool read =
        ids.empty() || m_notesOf(ids, [&unknown](size_t i, QByteArrayView note, bool isNull) {
            unknown[i]->note = isNull           ? QString()
                               : note.isEmpty() ? QStringLiteral("")
                                                : QString::fromUtf8(note);
        });
    if (!read) {
        m_error = m_source.lastError();
        if (m_error.ok())
            m_error = {StoreError::StatementFailed, {}};
        return false;
    }
    if (remember) {
        std::vector<std::pair<qint64, QString>> notes;
        notes.reserve(entries.size());
        for (const AgendaEntry *e : entries)
            notes.emplace_back(e->id, e->note);
        m_listedNotes = std::move(notes);
    }
    return true;
}

size_t MonthRows::heldBytes() const
{
    size_t bytes = m_rows.capacity() * sizeof(Held) + size_t(m_notes.capacity());
    for (const Classified &c : m_months)
        bytes += sizeof(Classified) + c.entries.capacity() * sizeof(Entry);
    return bytes;
}

QString MonthRows::noteOf(const Held &h) const
{
    if (h.noteLength < 0)
        return {};
    if (h.noteLength == 0)
        return QStringLiteral("");
    return QString::fromUtf8(m_notes.constData() + h.noteOffset, h.noteLength);
}

AgendaEntry MonthRows::entry(const Held &h) const
{
    return AgendaEntry{h.row.id, DateTime(h.serial), noteOf(h)};
}

std::optional<Reminder> MonthRows::reminder(qint64 id)
{
    for (const Held &h : m_rows) {
        if (h.row.id != id)
            continue;
        Reminder r;
        r.id = id;
        r.data = DateTime(h.serial);
        r.note = noteOf(h);
        if (h.row.kind)
            r.tipo = h.row.kind->text();
        if (h.row.initialDay)
            r.ggIniziale = h.row.initialDay;
        if (m_notesOf) {
            AgendaEntry e{id, r.data, {}};
            std::vector<AgendaEntry *> one{&e};
            if (readNotes(one, false))
                r.note = e.note;
        }
        return r;
    }
    return std::nullopt;
}

} // namespace kelvarin
