#include "cli/daylisting.h"

#include "rules/displayformat.h"
#include "rules/holidays.h"
#include "rules/occurrence.h"
#include "rules/recurrencekind.h"

#include <QHash>
#include <QJsonArray>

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
QByteArray entryText(const Reminder &r, const QByteArray &indent)
{
    // HH:mm:ss by hand: a month in detail writes one per row, and the
    // formatter parses its pattern on every call.
    const int ms = r.data.msecOfDay() / 1000;
    const char time[] = {' ', ' ', char('0' + ms / 36000), char('0' + ms / 3600 % 10), ':',
                         char('0' + ms / 60 % 60 / 10), char('0' + ms / 60 % 10), ':',
                         char('0' + ms % 60 / 10), char('0' + ms % 10), ' ', ' '};
    QByteArray out = indent;
    out.append(time, sizeof time);
    out += r.tipo.toUtf8();
    if (!r.note.contains(u'\n')) {
        if (!r.note.isEmpty())
            out += "  " + r.note.toUtf8();
        out += '\n';
        return out;
    }
    const QStringList lines = r.note.split(u'\n');
    bool first = true;
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (first) {
            if (!line.isEmpty())
                out += "  " + line.toUtf8();
            first = false;
        } else {
            out += '\n' + indent + "            " + line.toUtf8();
        }
    }
    out += '\n';
    return out;
}

// Each row's entry is made once: in a month a daily reminder shows 31 times.
class EntryCache
{
public:
    EntryCache(const DayListing &listing, QByteArray indent)
        : m_listing(listing), m_indent(std::move(indent)), m_entries(size_t(listing.rows.size()))
    {
    }
    const QByteArray &at(int i)
    {
        QByteArray &e = m_entries[size_t(i)];
        if (e.isEmpty())
            e = entryText(m_listing.rows.at(i), m_indent);
        return e;
    }
    const QByteArray &indent() const { return m_indent; }

private:
    const DayListing &m_listing;
    QByteArray m_indent;
    std::vector<QByteArray> m_entries;
};

void appendGroups(QByteArray &out, EntryCache &entries, const DayEntries &day)
{
    const QByteArray &indent = entries.indent();
    out += indent + "Promemoria gi\xc3\xa0 scadenzati\n";
    if (day.storedRows.isEmpty())
        out += indent + "  (nessuno)\n";
    for (int i : day.storedRows)
        out += entries.at(i);
    out += indent + "Promemoria di prossima scadenzatura\n";
    if (day.projectedRows.isEmpty())
        out += indent + "  (nessuno)\n";
    for (int i : day.projectedRows)
        out += entries.at(i);
}

QJsonArray rowsJson(const DayListing &listing, const QList<int> &indices)
{
    QJsonArray a;
    for (int i : indices)
        a.append(reminderJson(listing.rows.at(i)));
    return a;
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

QString countText(const DayEntries &d)
{
    if (d.stored == 0 && d.projected == 0)
        return {};
    return QString::number(d.stored) % u'+' % QString::number(d.projected);
}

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

QJsonObject reminderJson(const Reminder &r)
{
    return {{u"id"_s, r.id},
            {u"data"_s, isoDateTime(r.data)},
            {u"tipo"_s, r.tipo},
            {u"preavviso"_s, r.ggant},
            {u"gginiziale"_s, r.ggIniziale ? QJsonValue(*r.ggIniziale) : QJsonValue()},
            {u"note"_s, r.note.isNull() ? QJsonValue() : QJsonValue(r.note)}};
}

DayListing listDays(QList<Reminder> rows, QDate first, QDate last, bool saturdayIsHoliday,
                    bool withRows)
{
    DayListing listing;
    listing.rows = std::move(rows);

    // Rows share a few dozen Tipo texts: each is looked up once.
    QHash<QString, const RecurrenceKind *> kinds;
    std::vector<OccurrenceRows::Row> prepared;
    prepared.reserve(size_t(listing.rows.size()));
    for (const Reminder &r : std::as_const(listing.rows)) {
        OccurrenceRows::Row row = OccurrenceRows::prepareRow(r, false);
        auto it = kinds.constFind(r.tipo);
        if (it == kinds.cend())
            it = kinds.insert(r.tipo, LookupKind(r.tipo));
        row.kind = *it;
        prepared.push_back(row);
    }

    const QLocale locale = programLocale();
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        const DateTime at = DateTime::fromDate(day);
        DayEntries entries;
        entries.day = day;
        entries.holiday = IsHoliday(at, saturdayIsHoliday, &entries.holidayNames);
        entries.moon = moonPhaseOnDay(at, locale);
        const OccurrenceRows::Day prepDay = OccurrenceRows::prepareDay(at, saturdayIsHoliday);
        for (size_t i = 0; i < prepared.size(); ++i) {
            const std::optional<OnDay> on = OccurrenceRows::classify(prepared[i], prepDay);
            if (!on) {
                listing.missingInitialDayId = prepared[i].id;
                return listing;
            }
            if (*on == OnDay::Stored) {
                ++entries.stored;
                if (withRows)
                    entries.storedRows.append(int(i));
            } else if (*on == OnDay::Projected) {
                ++entries.projected;
                if (withRows)
                    entries.projectedRows.append(int(i));
            }
        }
        listing.days.append(std::move(entries));
    }
    return listing;
}

void writeAgendaText(QByteArray &out, const DayListing &listing)
{
    EntryCache entries(listing, QByteArray());
    for (const DayEntries &day : listing.days) {
        QString heading = u"Agenda di "_s % dayHeading(day.day);
        if (!day.holidayNames.isEmpty())
            heading += u" ("_s % day.holidayNames % u')';
        out += heading.toUtf8() + '\n';
        appendGroups(out, entries, day);
    }
}

QJsonObject agendaJson(const DayListing &listing)
{
    if (listing.days.isEmpty())
        return {};
    return dayJson(listing, listing.days.first(), true);
}

void writeMonthText(QByteArray &out, const DayListing &listing, QDate month, bool detail,
                    const std::function<void()> &chunkDone)
{
    const QLocale locale = programLocale();
    // Every cell as wide as the widest count, so the columns stay aligned.
    qsizetype width = 5;
    for (const DayEntries &d : listing.days)
        width = std::max(width, countText(d).size() + 1);

    QString text = locale.standaloneMonthName(month.month(), QLocale::LongFormat) % u' '
        % QString::number(month.year()) % u'\n';
    for (int wd = 1; wd <= 7; ++wd)
        text += locale.dayName(wd, QLocale::ShortFormat).rightJustified(width + 2);
    text += u'\n';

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
    text += u"* festivo  ○ luna nuova  ◐ primo quarto  ● luna piena  ◑ ultimo quarto  "
           "n+m: promemoria già scadenzati + di prossima scadenzatura\n"_s;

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
        EntryCache entries(listing, "  ");
        for (const DayEntries &d : listing.days) {
            if (d.storedRows.isEmpty() && d.projectedRows.isEmpty())
                continue;
            out += '\n' + dayHeading(d.day).toUtf8() + '\n';
            appendGroups(out, entries, d);
            if (chunkDone)
                chunkDone();
        }
    }
}
QJsonObject monthJson(const DayListing &listing, QDate month, bool detail)
{
    QJsonArray days;
    for (const DayEntries &d : listing.days)
        days.append(dayJson(listing, d, detail));
    return {{u"mese"_s, month.toString(u"yyyy-MM"_s)}, {u"giorni"_s, days}};
}

} // namespace kelvarin
