/*
 * Turns reminder rows into day-by-day listings and writes these as text or JSON. A
 * DayListingBuilder is given the day range, takes rows one at a time through add(), and hands over
 * the result in finish(), which sorts the rows and spreads them over the days. Each kept row is
 * stored once, its note in one shared UTF-8 buffer, and the days refer to rows by index, so a row
 * repeated on thirty days costs thirty integers. The writers only read the listing; the month
 * writers can pass output on in chunks through a callback. The streamed month JSON and the
 * QJsonObject functions have to agree key for key.
 */
#include "cli/daylisting.h"

#include "rules/displayformat.h"
#include "rules/holidays.h"
#include "rules/occurrence.h"
#include "rules/recurrencekind.h"
#include "rules/timeofday.h"
#include "store/reminderstore.h"

#include <QJsonArray>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

using namespace Qt::StringLiterals;

namespace kelvarin {

namespace {

QString isoDateTime(DateTime t)
{
    return t.date().toString(Qt::ISODate) % u'T' % formatLongTime(t.time());
}

QString dayHeading(QDate day)
{
    return programLocale().dayName(day.dayOfWeek(), QLocale::LongFormat) % u' '
        % formatShortDate(day);
}

// Time, kind and note; a note of several lines continues under the first.
// Written straight into out: a month in detail writes one per row and day.
void appendEntry(QByteArray &out, const DayListing &listing, int i, QByteArrayView indent)
{
    // The row carries no text of its own: its kind is an index into kindsUtf8 and its note a slice
    // of the shared buffer, so nothing is converted or copied before the bytes go to out.
    const ListedRow &r = listing.rows.at(i);
    const QByteArray &kind = listing.kindsUtf8.at(r.kind);
    const QByteArrayView note(listing.notes.constData() + r.noteAt, r.noteSize);
    // HH:mm:ss by hand: the formatter parses its pattern on every call.
    const int ms = r.data.msecOfDay() / 1000;
    // The value computed above is in seconds of the day. For 30600 the hour digits are 30600 /
    // 36000 = 0 and 30600 / 3600 % 10 = 8, the minutes 510 % 60 = 30, giving "  08:30:00  ". These
    // 12 characters are also the width by which the continuation lines of a note are indented.
    const char time[] = {' ', ' ', char('0' + ms / 36000), char('0' + ms / 3600 % 10), ':',
                         char('0' + ms / 60 % 60 / 10), char('0' + ms / 60 % 10), ':',
                         char('0' + ms % 60 / 10), char('0' + ms % 10), ' ', ' '};
    if (!r.noteHasLines) {
        // The common case, in one piece.
        const qsizetype at = out.size();
        // Has to count exactly what the put() calls below write, plus the newline: resize() leaves
        // the new bytes uninitialised, so a size too large would leave garbage in the output and
        // one too small would write past the end.
        const qsizetype size = indent.size() + qsizetype(sizeof time) + kind.size()
            + (note.isEmpty() ? 0 : 2 + note.size()) + 1;
        out.resize(at + size);
        char *p = out.data() + at;
        auto put = [&p](const char *data, qsizetype n) {
            if (n > 0) // the agenda's indent is empty, with no data at all
                std::memcpy(p, data, size_t(n));
            p += n;
        };
        put(indent.data(), indent.size());
        put(time, sizeof time);
        put(kind.constData(), kind.size());
        if (!note.isEmpty()) {
            put("  ", 2);
            put(note.data(), note.size());
        }
        *p = '\n';
        return;
    }
    out.append(indent);
    out.append(time, sizeof time);
    out.append(kind);
    bool first = true;
    // The bound is inclusive so that the empty piece after a final newline is still visited: for
    // "a\n" the second round starts at 2, the note's size, and gives an empty continuation line.
    // The round after that starts at 3 and ends the loop.
    for (qsizetype from = 0; from <= note.size();) {
        qsizetype to = note.indexOf('\n', from);
        if (to < 0)
            to = note.size();
        QByteArrayView line = note.sliced(from, to - from);
        // Notes with CRLF line ends are split at the '\n', which leaves the '\r' at the end of the
        // piece.
        if (line.endsWith('\r'))
            line.chop(1);
        if (first) {
            // A note that begins with a line break adds no separator after the kind, so the
            // entry's first line has no trailing blanks.
            if (!line.isEmpty())
                out.append("  ").append(line);
            first = false;
        } else {
            out.append('\n').append(indent).append("            ").append(line);
        }
        from = to + 1;
    }
    out.append('\n');
}

// Writes both groups of a day, each with its title even when it has no rows. The row order is the
// one finish() gave the index lists. chunkDone may be an empty function; otherwise it is called
// after any row that leaves out at kListingChunk bytes or more, so it is expected to empty out, or
// it would be called again after each further row.
void appendGroups(QByteArray &out, const DayListing &listing, const DayEntries &day,
                  QByteArrayView indent, const std::function<void()> &chunkDone)
{
    // A day's rows lie anywhere in the listing: the ones a few entries ahead
    // are fetched early, their notes once the row is near.
    const ListedRow *listed = listing.rows.constData();
    const char *notes = listing.notes.constData();
    auto group = [&](const char *title, const std::vector<int> &rows) {
        out.append(indent).append(title);
        if (rows.empty())
            out.append(indent).append("  (nessuno)\n");
        const size_t n = rows.size();
        for (size_t j = 0; j < n; ++j) {
            // Two distances because the second prefetch reads the row to find its note: by the
            // time an entry is 8 ahead, its row was requested 8 rounds earlier. Both tests keep
            // the index inside the list; the prefetch itself is only a hint and changes no result.
            if (j + 16 < n)
                __builtin_prefetch(listed + rows[j + 16]);
            if (j + 8 < n)
                __builtin_prefetch(notes + listed[rows[j + 8]].noteAt);
            appendEntry(out, listing, rows[j], indent);
            if (chunkDone && out.size() >= kListingChunk)
                chunkDone();
        }
    };
    // The title is a plain char literal appended to UTF-8 output, so the accented letter is
    // spelled as its two UTF-8 bytes.
    group("Promemoria gi\xc3\xa0 scadenzati\n", day.storedRows);
    group("Promemoria di prossima scadenzatura\n", day.projectedRows);
}

QJsonArray rowsJson(const DayListing &listing, const std::vector<int> &indices)
{
    QJsonArray a;
    for (int i : indices)
        a.append(reminderJson(listing.reminder(i)));
    return a;
}

// The cast matters: where char is signed, bytes from 0x80 up are negative and would pass a plain
// comparison.
bool isAscii(QByteArrayView text)
{
    for (char c : text) {
        if (uchar(c) >= 0x80)
            return false;
    }
    return true;
}

QString moonSymbol(int phase)
{
    switch (phase) {
    case NewMoon:
        return u"○"_s;
    case FirstQuarter:
        return u"◐"_s;
    case FullMoon:
        return u"●"_s;
    case LastQuarter:
        return u"◑"_s;
    default:
        return {};
    }
}

// Stored and projected counts as "3+1". A day with neither gives an empty text, which leaves its
// calendar cell blank instead of showing "0+0".
QString countText(const DayEntries &d)
{
    if (d.stored == 0 && d.projected == 0)
        return {};
    return QString::number(d.stored) % u'+' % QString::number(d.projected);
}

// The counts are present with or without the rows. QJsonObject keeps its keys sorted, so the order
// here does not matter, but writeMonthJson() writes the same keys by hand in sorted order: a key
// added or renamed here must be changed there too.
QJsonObject dayJson(const DayListing &listing, const DayEntries &d, bool withRows)
{
    QJsonObject o{{u"data"_s, d.day.toString(Qt::ISODate)},
                  {u"festivo"_s, d.holiday},
                  {u"festivita"_s, d.holidayNames},
                  {u"luna"_s, d.moon.phase == NoPhase ? QJsonValue() : QJsonValue(d.moon.hint)},
                  {u"memorizzati"_s, d.stored},
                  {u"ripetizioni"_s, d.projected}};
    if (withRows) {
        o.insert(u"gia_scadenzati"_s, rowsJson(listing, d.storedRows));
        o.insert(u"prossima_scadenzatura"_s, rowsJson(listing, d.projectedRows));
    }
    return o;
}

} // namespace

// Absent values become JSON null: a missing initial day, and a note that is null as opposed to
// empty, which gives "". RowJsonWriter::append() produces the same object as bytes and must follow
// any change made here.
QJsonObject reminderJson(const Reminder &r)
{
    return {{u"id"_s, r.id},
            {u"data"_s, isoDateTime(r.data)},
            {u"tipo"_s, r.tipo},
            {u"preavviso"_s, r.ggant},
            {u"gginiziale"_s, r.ggIniziale ? QJsonValue(*r.ggIniziale) : QJsonValue()},
            {u"note"_s, r.note.isNull() ? QJsonValue() : QJsonValue(r.note)}};
}

// Reverses what add() packed: the note is cut out of the shared buffer and the kind looked up by
// index. The result owns its texts. row must be a valid index into rows.
Reminder DayListing::reminder(int row) const
{
    const ListedRow &l = rows.at(row);
    Reminder r;
    r.id = l.id;
    r.data = l.data;
    // As the store reads it: a NULL note is a null text, an empty one is not.
    if (!l.noteIsNull)
        r.note = l.noteSize == 0 ? QStringLiteral("")
                                 : QString::fromUtf8(notes.constData() + l.noteAt, l.noteSize);
    r.tipo = kinds.at(l.kind);
    r.visto = l.visto;
    r.fatto = l.fatto;
    if (l.hasGgIniziale)
        r.ggIniziale = l.ggIniziale;
    r.ggant = l.ggant;
    return r;
}

DayListingBuilder::DayListingBuilder(QDate first, QDate last, bool saturdayIsHoliday,
                                     bool withRows)
    : m_first(first), m_last(last), m_saturdayIsHoliday(saturdayIsHoliday), m_withRows(withRows)
{
    // Days are bit positions in 32-bit masks, so the range may span at most 32 days: a difference
    // of 31 between first and last is the largest that fits.
    Q_ASSERT(first.daysTo(last) < 32);
    // Prepared once per day, in date order: position i here is first plus i days, which is also
    // bit i of the masks and index i of the days made in finish().
    for (QDate day = first; day <= last; day = day.addDays(1))
        m_days.push_back(OccurrenceRows::prepareDay(DateTime::fromDate(day), saturdayIsHoliday));
}

// Returns the position shared by kinds, kindsUtf8 and m_kinds, which grow together here and must
// stay the same length.
int DayListingBuilder::kindIndex(QByteArrayView tipo)
{
    // Rows share a few dozen Tipo texts: each is looked up once.
    const auto it = m_kindIndex.constFind(QByteArray::fromRawData(tipo.data(), tipo.size()));
    if (it != m_kindIndex.cend())
        return *it;
    const int index = int(m_listing.kinds.size());
    const QString text = QString::fromUtf8(tipo);
    m_listing.kinds.append(text);
    m_listing.kindsUtf8.append(text.toUtf8());
    m_kinds.push_back(LookupKind(text));
    m_kindIndex.insert(tipo.toByteArray(), index);
    return index;
}

// Only saves reallocations while rows are added; the figures may be estimates, since every list
// still grows when needed.
void DayListingBuilder::reserve(qsizetype rows, qsizetype noteBytes)
{
    m_listing.rows.reserve(rows);
    m_ranges.reserve(rows);
    m_ranks.reserve(rows);
    m_listing.notes.reserve(noteBytes);
}

// Classifies a row against all the days at once and keeps it only if it matters to one of them.
// The view's bytes are copied, so they need not outlive the call.
void DayListingBuilder::add(const ReminderRowView &row)
{
    const int kind = kindIndex(row.tipo);
    const OccurrenceRows::Range range = OccurrenceRows::classifyRange(
        OccurrenceRows::prepareRow(row.id, row.fatto, row.data, row.ggIniziale,
                                   m_kinds[size_t(kind)]),
        m_days.data(), int(m_days.size()));
    // Dropped before its note is copied. A row with missingAt set is kept even if it falls on no
    // day, because finish() needs its id to report it.
    if (range.stored == 0 && range.projected == 0 && range.missingAt < 0)
        return;

    ListedRow l;
    l.id = row.id;
    l.data = row.data;
    l.kind = kind;
    // The 0 stands in for a missing value; hasGgIniziale is what tells it from a real 0.
    l.ggIniziale = row.ggIniziale.value_or(0);
    l.hasGgIniziale = row.ggIniziale.has_value();
    l.ggant = row.ggant;
    l.noteIsNull = row.noteIsNull;
    l.visto = row.visto;
    l.fatto = row.fatto;
    l.noteAt = m_listing.notes.size();
    // Kept as the text would write it: the store's reading replaces bytes
    // that are not UTF-8, which only a note with bytes past ASCII can hold.
    if (isAscii(row.note))
        m_listing.notes.append(row.note);
    else
        m_listing.notes.append(QString::fromUtf8(row.note).toUtf8());
    // Measured after appending, since the conversion can change the length: one invalid byte
    // becomes the three bytes of U+FFFD.
    l.noteSize = m_listing.notes.size() - l.noteAt;
    l.noteHasLines = row.note.contains('\n');
    // rows, m_ranges and m_ranks are parallel lists: the three appends belong together, because
    // finish() uses one index for all of them.
    m_listing.rows.append(l);
    m_ranges.append(range);
    m_ranks.append(timeOfDayRank(row.data));
}

// Ends the build: the listing is moved out, so the builder is not to be used afterwards. On
// success days has one entry per day of the range; when a row could not be placed,
// missingInitialDayId is set and days stays empty.
DayListing DayListingBuilder::finish()
{
    // Latest time of day first, equal times in the table's order.
    const size_t n = size_t(m_listing.rows.size());
    std::vector<quint64> order(n);
    // The rank goes in the high 32 bits and the row's index in the low 32, so a plain sort of
    // integers orders by rank and then by insertion. Rows 2 and 7 with the same rank come out as
    // 2, 7 without a stable sort, and the index is read back by masking.
    for (size_t i = 0; i < n; ++i)
        order[i] = (quint64(m_ranks[qsizetype(i)]) << 32) | i;
    std::sort(order.begin(), order.end());

    // The listing stops at the first day, and on it at the first row in
    // order, where a row cannot be placed.
    int missingDay = -1;
    for (quint64 key : order) {
        const auto i = qsizetype(key & 0xFFFFFFFFu);
        const int at = m_ranges[i].missingAt;
        // The strict comparison keeps the first row in order among those failing on the same day,
        // while a later row with an earlier day still replaces it.
        if (at >= 0 && (missingDay < 0 || at < missingDay)) {
            missingDay = at;
            m_listing.missingInitialDayId = m_listing.rows[i].id;
        }
    }
    if (m_listing.missingInitialDayId)
        return std::move(m_listing);

    const QLocale locale = programLocale();
    m_listing.days.reserve(qsizetype(m_days.size()));
    for (QDate day = m_first; day <= m_last; day = day.addDays(1)) {
        const DateTime at = DateTime::fromDate(day);
        DayEntries entries;
        entries.day = day;
        entries.holiday = IsHoliday(at, m_saturdayIsHoliday, &entries.holidayNames);
        entries.moon = moonPhaseOnDay(at, locale);
        m_listing.days.append(std::move(entries));
    }
    // Taken after the last append, as growing the list could move its entries.
    DayEntries *days = m_listing.days.data();
    for (const OccurrenceRows::Range &range : std::as_const(m_ranges)) {
        // Each round handles the lowest set bit and then clears it: for binary 10100 the days are
        // 2 and then 4. The cost follows the days a row falls on, not the length of the range.
        for (quint32 bits = range.stored; bits; bits &= bits - 1)
            ++days[std::countr_zero(bits)].stored;
        for (quint32 bits = range.projected; bits; bits &= bits - 1)
            ++days[std::countr_zero(bits)].projected;
    }
    // A second pass over the masks: the counts from the first give the exact sizes to reserve, and
    // walking the rows in sorted order leaves each day's lists sorted without sorting them again.
    if (m_withRows) {
        for (DayEntries &d : m_listing.days) {
            d.storedRows.reserve(size_t(d.stored));
            d.projectedRows.reserve(size_t(d.projected));
        }
        for (quint64 key : order) {
            const int i = int(key & 0xFFFFFFFFu);
            const OccurrenceRows::Range &range = m_ranges[i];
            for (quint32 bits = range.stored; bits; bits &= bits - 1)
                days[std::countr_zero(bits)].storedRows.push_back(i);
            for (quint32 bits = range.projected; bits; bits &= bits - 1)
                days[std::countr_zero(bits)].projectedRows.push_back(i);
        }
    }
    return std::move(m_listing);
}

void writeAgendaText(QByteArray &out, const DayListing &listing)
{
    for (const DayEntries &day : listing.days) {
        QString heading = u"Agenda di "_s % dayHeading(day.day);
        if (!day.holidayNames.isEmpty())
            heading += u" ("_s % day.holidayNames % u')';
        out += heading.toUtf8() + '\n';
        appendGroups(out, listing, day, {}, {});
    }
}

// Uses the first day only, so the listing is expected to cover one; a listing without days gives
// an empty object.
QJsonObject agendaJson(const DayListing &listing)
{
    if (listing.days.isEmpty())
        return {};
    return dayJson(listing, listing.days.first(), true);
}

// month must be the first day of the month and the listing must start on it, since the grid's
// offset comes from its weekday. The grid, legend, holidays and moon phases are built as one
// QString, because padding counts characters and not UTF-8 bytes. With detail, the rows follow and
// may go out in chunks.
void writeMonthText(QByteArray &out, const DayListing &listing, QDate month, bool detail,
                    const std::function<void()> &chunkDone, int columns)
{
    const QLocale locale = programLocale();
    // Every cell as wide as the widest count, so the columns stay aligned.
    qsizetype width = 5;
    // The extra 1 keeps a blank between neighbouring counts: "10+12" has five characters and
    // widens each cell to 6. Two more columns are added wherever a cell is written, for the
    // holiday and moon marks.
    for (const DayEntries &d : listing.days)
        width = std::max(width, countText(d).size() + 1);

    QString text = locale.standaloneMonthName(month.month(), QLocale::LongFormat) % u' '
        % QString::number(month.year()) % u'\n';
    for (int wd = 1; wd <= 7; ++wd)
        text += locale.dayName(wd, QLocale::ShortFormat).rightJustified(width + 2);
    text += u'\n';

    // Empty cells before the first day, weeks starting on Monday. A month of 31 days starting on a
    // Wednesday has lead 2 and 33 cells, so five weeks are written.
    const int lead = month.dayOfWeek() - 1;
    const int cells = lead + int(listing.days.size());
    for (int weekStart = 0; weekStart < cells; weekStart += 7) {
        QString numbers;
        QString counts;
        for (int c = weekStart; c < weekStart + 7; ++c) {
            const int index = c - lead;
            if (index < 0 || index >= listing.days.size()) {
                numbers += QString(width + 2, u' ');
                counts += QString(width + 2, u' ');
                continue;
            }
            const DayEntries &d = listing.days.at(index);
            // Day number right-aligned, then the holiday mark and the moon.
            const QString marks = QString(d.holiday ? u"*"_s : u" "_s)
                % (d.moon.phase == NoPhase ? u" "_s : moonSymbol(d.moon.phase));
            numbers += QString::number(d.day.day()).rightJustified(width) % marks;
            counts += countText(d).rightJustified(width) % u"  "_s;
        }
        // Blanks at the end of a line carry nothing.
        while (numbers.endsWith(u' '))
            numbers.chop(1);
        while (counts.endsWith(u' '))
            counts.chop(1);
        text += numbers % u'\n' % counts % u'\n';
    }
    // The legend's items, as many to a line as the width holds.
    const QString legend[] = {u"* festivo"_s, u"○ luna nuova"_s, u"◐ primo quarto"_s,
                              u"● luna piena"_s, u"◑ ultimo quarto"_s,
                              u"n+m: promemoria già scadenzati + di prossima scadenzatura"_s};
    QString line;
    for (const QString &item : legend) {
        // The 2 is the gap between items. At 80 columns the first five items fill 70 characters,
        // and the last, 57 long, moves to the next line. An item wider than the limit still gets a
        // line of its own, because an empty line is never broken.
        if (!line.isEmpty() && line.size() + 2 + item.size() > columns) {
            text += line % u'\n';
            line.clear();
        }
        line += (line.isEmpty() ? QString() : u"  "_s) % item;
    }
    text += line % u'\n';

    for (const DayEntries &d : listing.days) {
        if (!d.holidayNames.isEmpty())
            text += u"Festività: "_s % formatShortDate(d.day) % u' ' % d.holidayNames % u'\n';
    }
    for (const DayEntries &d : listing.days) {
        if (d.moon.phase != NoPhase)
            text += formatShortDate(d.day) % u' ' % d.moon.hint % u'\n';
    }

    out += text.toUtf8();
    if (chunkDone)
        chunkDone();

    if (detail) {
        for (const DayEntries &d : listing.days) {
            // Unlike the agenda, the detail leaves out days without rows. A listing built without
            // rows has only empty lists, so nothing is written here for it.
            if (d.storedRows.empty() && d.projectedRows.empty())
                continue;
            out += '\n' + dayHeading(d.day).toUtf8() + '\n';
            appendGroups(out, listing, d, "  ", chunkDone);
        }
    }
}
namespace {

// A JSON string as QJsonDocument writes it, from UTF-8.
void appendJsonString(QByteArray &out, QByteArrayView text)
{
    out += '"';
    // Start of the run not yet copied. Characters that need no escape are only passed over, and
    // the run is appended in one go when an escape or the end is reached: for a"b, the a is
    // copied, then \", then b. Bytes from 0x80 up pass unchanged, which keeps UTF-8 sequences
    // whole.
    qsizetype plain = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const uchar c = uchar(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text.sliced(plain, i - plain));
        plain = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        }
        }
    }
    out.append(text.sliced(plain));
    out += '"';
}

void appendJsonString(QByteArray &out, const QString &text)
{
    appendJsonString(out, QByteArrayView(text.toUtf8()));
}

// A row's date as reminderJson() writes it ("2027-01-31T08:30:00").
using DateText = std::array<char, 19>;

// Has to give the same text as isoDateTime(). The array holds the 19 characters without a
// terminator, so it is read by its size.
DateText rowDateText(const ListedRow &r)
{
    const QDate d = r.data.date();
    const int s = r.data.msecOfDay() / 1000;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", d.year(), d.month(),
                  d.day(), s / 3600, s / 60 % 60, s % 60);
    DateText made{};
    std::memcpy(made.data(), text, made.size());
    return made;
}

// Copies without a terminator and returns the position after the text, so calls can be chained.
// The caller's buffer must have the room, as nothing is checked here.
char *putText(char *at, std::string_view text)
{
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// The caller must have 24 characters free at this position; the longest qint64 takes 20 with its
// sign. No terminator is written.
char *putNumber(char *at, qint64 value)
{
    return std::to_chars(at, at + 24, value).ptr;
}

// Writes the rows of a month in detail as reminderJson() gives them. Such a
// month repeats every daily reminder on every day: each row's date is worked
// out once, and the kinds are escaped once.
class RowJsonWriter
{
public:
    // Keeps a reference, so the listing must outlive the writer. The dates start zeroed, which
    // marks them as not yet made; the first character of a made date is never the zero byte.
    explicit RowJsonWriter(const DayListing &listing)
        : m_listing(listing), m_dates(size_t(listing.rows.size()))
    {
        for (const QByteArray &kind : listing.kindsUtf8) {
            QByteArray text;
            appendJsonString(text, QByteArrayView(kind));
            m_kinds.append(text);
        }
    }

    // Keys go out in sorted order, as QJsonObject would write them. The note sits in the middle
    // and can be of any length, so it goes straight to out while the parts around it are built in
    // the small buffer.
    void append(QByteArray &out, int i)
    {
        const ListedRow &r = m_listing.rows.at(i);
        DateText &date = m_dates[size_t(i)];
        if (date[0] == 0) // not worked out yet
            date = rowDateText(r);
        // Everything up to the note: at most 19 + 3 numbers + the keys.
        char head[128];
        char *at = putText(head, "{\"data\":\"");
        at = putText(at, std::string_view(date.data(), date.size()));
        at = putText(at, "\",\"gginiziale\":");
        at = r.hasGgIniziale ? putNumber(at, r.ggIniziale) : putText(at, "null");
        at = putText(at, ",\"id\":");
        at = putNumber(at, r.id);
        at = putText(at, ",\"note\":");
        out.append(head, at - head);
        if (r.noteIsNull)
            out += "null";
        else
            appendJsonString(out, QByteArrayView(m_listing.notes.constData() + r.noteAt,
                                                 r.noteSize));
        // The buffer is used again from its start; the first part was already copied to out.
        at = putText(head, ",\"preavviso\":");
        at = putNumber(at, r.ggant);
        at = putText(at, ",\"tipo\":");
        out.append(head, at - head);
        out.append(m_kinds.at(r.kind));
        out += '}';
    }

private:
    const DayListing &m_listing;
    std::vector<DateText> m_dates; // m_dates[i][0] is 0 until row i is written
    QList<QByteArray> m_kinds;
};

} // namespace

// With detail false the row arrays are left out but the counts stay, as in monthJson(). chunkDone
// is called between rows once out is large enough, and a last time at the end for what remains;
// without it the whole document stays in out.
void writeMonthJson(QByteArray &out, const DayListing &listing, QDate month, bool detail,
                    const std::function<void()> &chunkDone)
{
    // The same document as monthJson(), keys in its order, written as it
    // goes, each row straight into the chunk: a cache of the rows' whole
    // texts cost more in memory than writing them again costs in time.
    RowJsonWriter writer(listing);
    const ListedRow *listed = listing.rows.constData();
    const char *notes = listing.notes.constData();
    auto rows = [&](const std::vector<int> &indices) {
        out += '[';
        const size_t n = indices.size();
        for (size_t j = 0; j < n; ++j) {
            // The rows of a day lie anywhere in the listing, as in the text.
            if (j + 16 < n)
                __builtin_prefetch(listed + indices[j + 16]);
            if (j + 8 < n)
                __builtin_prefetch(notes + listed[indices[j + 8]].noteAt);
            if (j > 0)
                out += ',';
            writer.append(out, indices[j]);
            if (chunkDone && out.size() >= kListingChunk)
                chunkDone();
        }
        out += ']';
    };
    // "giorni" comes before "mese" because the keys are sorted, so the month itself is written
    // last.
    out += "{\"giorni\":[";
    bool firstDay = true;
    for (const DayEntries &d : listing.days) {
        if (!firstDay)
            out += ',';
        firstDay = false;
        out += "{\"data\":\"" + d.day.toString(Qt::ISODate).toLatin1() + "\",\"festivita\":";
        appendJsonString(out, d.holidayNames);
        out += d.holiday ? ",\"festivo\":true" : ",\"festivo\":false";
        if (detail) {
            out += ",\"gia_scadenzati\":";
            rows(d.storedRows);
        }
        out += ",\"luna\":";
        if (d.moon.phase == NoPhase)
            out += "null";
        else
            appendJsonString(out, d.moon.hint);
        out += ",\"memorizzati\":" + QByteArray::number(d.stored);
        if (detail) {
            out += ",\"prossima_scadenzatura\":";
            rows(d.projectedRows);
        }
        out += ",\"ripetizioni\":" + QByteArray::number(d.projected) + '}';
    }
    out += "],\"mese\":\"" + month.toString(u"yyyy-MM"_s).toLatin1() + "\"}\n";
    if (chunkDone)
        chunkDone();
}

// Builds the whole document in memory, rows included when detail is set. writeMonthJson() writes
// the same content piece by piece.
QJsonObject monthJson(const DayListing &listing, QDate month, bool detail)
{
    QJsonArray days;
    for (const DayEntries &d : listing.days)
        days.append(dayJson(listing, d, detail));
    return {{u"mese"_s, month.toString(u"yyyy-MM"_s)}, {u"giorni"_s, days}};
}

} // namespace kelvarin
