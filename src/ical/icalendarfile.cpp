/*
 * Turns reminders into iCalendar text and reads such text back as reminders. Writing collects
 * lines in a buffer that goes to the caller's callback in pieces: the header and time zone come
 * first, with the first event, and finish() must be called last to close the calendar. Reading
 * makes two passes over one device: the first rejects a malformed file and collects its time
 * zones, the second parses each item alone and hands it over at once. Both directions share the X-
 * properties below, which keep what standard properties cannot express, and the local zone's name.
 */
#include "ical/icalendarfile.h"

#include "ical/icalrules.h"
#include "rules/beforepost.h"
#include "rules/recurrencekind.h"
#include "rules/workingdayrule.h"

#include <libical/ical.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QIODevice>
#include <QStringDecoder>
#include <QTimeZone>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

namespace kelvarin {

namespace {

// Carries the reminder's kind as text. Its presence also tells readItem that this program wrote
// the item, which changes how the note and the initial day are read.
constexpr auto kTipoProperty = "X-KELVARIN-TIPO";
// Carries ggIniziale, the day a monthly date came from before a short month cut it, for example 31
// for a reminder now on 28 February.
constexpr auto kInitialDayProperty = "X-KELVARIN-GGINIZIALE";
// The note in base64 when the text value cannot carry it unchanged (a carriage
// return, other control characters, an empty note).
constexpr auto kNoteProperty = "X-KELVARIN-NOTA";

// Lets unique_ptr release a libical component with libical's own function, which also frees the
// properties and components inside it.
struct ComponentFree
{
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentFree>;

// The writer names its zone with this id and localTime compares against it. Both must use the same
// source, or times written here would go through a conversion when read back.
QByteArray localZoneId()
{
    return QTimeZone::systemTimeZoneId();
}

// False sends the note to kNoteProperty as base64. "milk\nbread" passes, because escapedText can
// express a line feed, while " milk" and "a\r\nb" do not.
bool textCarriesNote(const QString &note)
{
    // Readers trim a value's outer blanks.
    if (note.isEmpty() || note.front().isSpace() || note.back().isSpace())
        return false;
    for (QChar c : note) {
        if (c.unicode() < 0x20 && c != u'\n' && c != u'\t')
            return false;
    }
    return true;
}

// Takes the first line that is not blank, trimmed and cut to 200 characters: "\n  Buy milk\nand
// bread" gives "Buy milk". A blank note gets a fixed word, so SUMMARY is never empty.
QString summaryOf(const QString &note)
{
    for (const QString &line : note.split(u'\n')) {
        const QString t = line.trimmed();
        if (!t.isEmpty())
            return t.left(200);
    }
    return u"Promemoria"_s;
}

// TEXT values (RFC 5545 3.3.11): backslash, semicolon, comma and line
// breaks escaped; other control characters cannot be carried and go.
QByteArray escapedText(const QString &value)
{
    QByteArray out;
    const QByteArray utf8 = value.toUtf8();
    out.reserve(utf8.size() + 16);
    // Working byte by byte is sound in UTF-8: the bytes of a multi-byte character are all 0x80 or
    // more and cannot be mistaken for a character escaped here.
    for (char c : utf8) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case ';':
            out += "\\;";
            break;
        case ',':
            out += "\\,";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            // The cast matters where char is signed: without it the bytes of accented letters
            // would be negative, fall below 0x20 and be dropped.
            if (uchar(c) >= 0x20 || c == '\t')
                out += c;
        }
    }
    return out;
}

// A value that is not TEXT (X- properties, rules): only line breaks could
// break the file.
QByteArray plainValue(const QString &value)
{
    QByteArray out = value.toUtf8();
    // A raw line break would end the property early and leave its rest as a line of its own. A
    // "\r\n" becomes two spaces.
    out.replace('\r', ' ').replace('\n', ' ');
    return out;
}

// One content line, folded at 75 octets without cutting a UTF-8 sequence.
void appendLine(QByteArray &out, QByteArrayView name, QByteArrayView value)
{
    const qsizetype total = name.size() + 1 + value.size();
    // The limit counts the name, the colon and the value, but not the closing line break.
    if (total <= 75) {
        out += name;
        out += ':';
        out += value;
        out += "\r\n";
        return;
    }
    QByteArray line;
    line.reserve(total);
    line += name;
    line += ':';
    line += value;
    qsizetype at = 0;
    qsizetype room = 75;
    while (line.size() - at > room) {
        qsizetype cut = at + room;
        // Bytes of the form 10xxxxxx continue a character, so the cut moves back to the
        // character's first byte. With a two-byte letter at offsets 74 and 75, the cut goes from
        // 75 to 74. Stopping at at + 1 makes each round advance even on malformed bytes.
        while (cut > at + 1 && (uchar(line.at(cut)) & 0xC0) == 0x80)
            --cut;
        out += QByteArrayView(line).sliced(at, cut - at);
        out += "\r\n ";
        at = cut;
        // Continuation lines start with a space that counts towards the 75 octets, so only 74 are
        // left for the text.
        room = 74;
    }
    out += QByteArrayView(line).sliced(at);
    out += "\r\n";
}

// 5 March 2024 at 9:00 gives "20240305T090000". Nothing here says which zone is meant: the caller
// appends 'Z' for UTC or names the zone in the property.
QByteArray basicTime(int year, int month, int day, int hour, int minute, int second)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", year, month, day, hour, minute,
                  second);
    return QByteArray(text);
}

QByteArray localTimeText(DateTime t)
{
    return basicTime(t.year(), t.month(), t.day(), t.hour(), t.minute(), t.second());
}

// The part of the local zone's VTIMEZONE that covers first and later.
QByteArray zoneText(const QByteArray &zoneId, DateTime first)
{
    // A zone libical does not know gives an empty result, which makes begin() leave m_zoneId empty
    // and the events floating.
    icaltimezone *zone = icaltimezone_get_builtin_timezone(zoneId.constData());
    if (!zone)
        return {};
    // The built-in zone's component belongs to libical and is shared, so the renaming and
    // truncating below work on a clone.
    ComponentPtr vtz(icalcomponent_new_clone(icaltimezone_get_component(zone)));
    // The TZID must equal the one that add() puts on DTSTART, otherwise readers could not connect
    // the events with this zone.
    if (icalproperty *tzid = icalcomponent_get_first_property(vtz.get(), ICAL_TZID_PROPERTY))
        icalproperty_set_tzid(tzid, zoneId.constData());
    // A day early: the bound is in UTC, the dates are local.
    const QDate from = first.date().addDays(-1);
    icaltimetype start = icaltime_null_time();
    start.year = from.year();
    start.month = from.month();
    start.day = from.day();
    start.zone = icaltimezone_get_utc_timezone();
    // The null end time sets no upper bound, so the rules that still apply continue for recurring
    // reminders.
    icaltimezone_truncate_vtimezone(vtz.get(), start, icaltime_null_time(), 0);
    // The _r variant returns memory that the caller owns, so it is copied into the QByteArray and
    // then freed.
    char *text = icalcomponent_as_ical_string_r(vtz.get());
    QByteArray out(text);
    std::free(text);
    return out;
}

} // namespace

qint64 importTimeBudgetMs(qint64 fileBytes)
{
    return 10'000 + 3'000 * (fileBytes / (1024 * 1024));
}

CalendarWriter::CalendarWriter(bool saturdayIsHoliday, DateTime now,
                               std::optional<DateTime> first,
                               std::function<bool(const QByteArray &)> write)
    : m_saturdayIsHoliday(saturdayIsHoliday), m_first(first), m_now(now), m_write(std::move(write))
{
    // DTSTAMP has to be in UTC, so the local time is converted before the 'Z' is appended. The
    // stamp is made once, and all events of one export carry the same one.
    const QDateTime stamp = QDateTime(now.date(), now.time()).toUTC();
    m_stamp = basicTime(stamp.date().year(), stamp.date().month(), stamp.date().day(),
                        stamp.time().hour(), stamp.time().minute(), stamp.time().second())
        + 'Z';
}

// Called by add() or finish() when nothing has been written yet. It only fills the buffer, so it
// cannot fail; a write error shows up later, in flush(). The zone text covers the time from first
// onwards, so first should be the earliest date of the export.
bool CalendarWriter::begin(DateTime first)
{
    m_begun = true;
    m_buffer += "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Kelvarin//Kelvarin//IT\r\n"
                "CALSCALE:GREGORIAN\r\n";
    // The local zone named by its location, which other calendar programs
    // recognise; without one the times are floating.
    const QByteArray zoneId = localZoneId();
    const QByteArray zone = zoneText(zoneId, first);
    if (!zone.isEmpty()) {
        m_zoneId = zoneId;
        m_buffer += zone;
    }
    return true;
}

bool CalendarWriter::flush()
{
    if (m_buffer.isEmpty())
        return true;
    // The buffer is emptied whether or not the write succeeds. A failed piece is not tried again,
    // so after false the output has a gap.
    const bool ok = m_write(m_buffer);
    m_buffer.resize(0); // keeps the room for the next piece
    return ok;
}

// Appends one event and returns false only when this call also flushes and the write fails; errors
// for buffered events therefore surface in a later add() or in finish(). Without m_first the zone
// text starts at the first reminder added, so reminders should then come in date order.
bool CalendarWriter::add(const Reminder &stored, const QString &uid)
{
    if (!m_begun)
        begin(m_first.value_or(stored.data));
    // A copy, because the date may be moved below and the caller's reminder must stay as it is.
    Reminder r = stored;
    // Null for a kind that is not known: the event then gets no RRULE, but its kind text is still
    // written.
    const RecurrenceKind *kind = LookupKind(r.tipo);
    // A working-day reminder saved off its rule starts on the rule's day: a
    // DTSTART that its RRULE does not give is left undefined by RFC 5545.
    if (kind) {
        if (const auto day = workingDayOnRule(*kind, r.data.date(), m_saturdayIsHoliday))
            r.data = r.data.replaceDate(day->year(), day->month(), day->day());
    }

    QByteArray &out = m_buffer;
    out += "BEGIN:VEVENT\r\n";
    appendLine(out, "UID", escapedText(uid));
    appendLine(out, "DTSTAMP", m_stamp);
    if (m_zoneId.isEmpty())
        appendLine(out, "DTSTART", localTimeText(r.data));
    else
        appendLine(out, QByteArray("DTSTART;TZID=" + m_zoneId), localTimeText(r.data));

    const QString summary = summaryOf(r.note);
    const QByteArray summaryText = escapedText(summary);
    appendLine(out, "SUMMARY", summaryText);
    // There are three outcomes. A note that text can carry goes into DESCRIPTION alone. Any other
    // non-null note goes into kNoteProperty unchanged, with a readable DESCRIPTION beside it for
    // other programs unless it is empty. A null note writes neither.
    if (textCarriesNote(r.note)) {
        appendLine(out, "DESCRIPTION", escapedText(r.note));
    } else if (!r.note.isNull()) {
        if (!r.note.isEmpty())
            appendLine(out, "DESCRIPTION", escapedText(QString(r.note).remove(u'\r')));
        appendLine(out, kNoteProperty, QByteArray("b64:" + r.note.toUtf8().toBase64()));
    }
    appendLine(out, kTipoProperty, plainValue(r.tipo));
    if (r.ggIniziale)
        appendLine(out, kInitialDayProperty, QByteArray::number(*r.ggIniziale));
    if (kind) {
        // Uses r.data after the move above, so that the rule and DTSTART agree on the day.
        const RuleForKind rule = ruleForKind(*kind, r.data, r.ggIniziale, m_saturdayIsHoliday);
        if (!rule.rrule.isEmpty())
            appendLine(out, "RRULE", plainValue(rule.rrule));
        // The event is written all the same; the caller can show the collected texts to tell the
        // user which rules say less than the kind does.
        if (!rule.exact)
            m_approximations << summary % u" ("_s % r.tipo % u"): RRULE:"_s % rule.rrule;
    }
    out += "BEGIN:VALARM\r\nACTION:DISPLAY\r\n";
    appendLine(out, "DESCRIPTION", summaryText);
    // An advance of 3 days gives "-P3D", that is, before the start; 0 gives "PT0S", an alarm at
    // the start itself.
    appendLine(out, "TRIGGER",
               r.ggant > 0 ? QByteArray("-P" + QByteArray::number(r.ggant) + 'D') : QByteArray("PT0S"));
    out += "END:VALARM\r\nEND:VEVENT\r\n";
    ++m_events;
    // Events gather until the buffer holds 64 KiB, so the callback is not called for each one.
    return out.size() < (1 << 16) || flush();
}

bool CalendarWriter::finish()
{
    // An export without reminders still gets its header, with m_now in place of a first date, and
    // so is a complete calendar.
    if (!m_begun)
        begin(m_first.value_or(m_now));
    m_buffer += "END:VCALENDAR\r\n";
    return flush();
}

// ---- reading -------------------------------------------------------------

namespace {

// No line, unfolded, may be longer: a note of several megabytes still fits.
constexpr qsizetype kMaxLogicalLine = 16 * 1024 * 1024;
// The time zones of a file are kept for the second pass.
constexpr qsizetype kMaxZoneBytes = 4 * 1024 * 1024;

// Where an item stands in the file, for messages. The first broken line is remembered while the
// item is collected, and the item is refused once its END is reached.
struct ItemLines
{
    int line = 0;
    int brokenLine = 0; // first line that is not a content line, 0 when none
    QString brokenText;
};

// The file's logical lines: folded lines joined (RFC 5545 3.1) before any
// decoding, so that a fold inside a multi-byte character is no error.
class LogicalLines
{
public:
    explicit LogicalLines(QIODevice &in) : m_in(in) {}

    // The next line without its line break; false at the end or on error().
    bool next(QByteArray *line, int *number)
    {
        // A logical line is known to be complete only when the next physical line does not start
        // with a blank. That next line has then already been read, so it waits in m_ahead for the
        // following call.
        if (!m_haveAhead && !readPhysical(&m_ahead, &m_aheadNumber))
            return false;
        m_haveAhead = false;
        *line = std::move(m_ahead);
        *number = m_aheadNumber;
        QByteArray more;
        int moreNumber = 0;
        while (readPhysical(&more, &moreNumber)) {
            if (!more.isEmpty() && (more.front() == ' ' || more.front() == '\t')) {
                if (line->size() + more.size() > kMaxLogicalLine) {
                    m_error = true;
                    m_errorLine = moreNumber;
                    return false;
                }
                // Only the one blank that marks the fold is removed; further blanks belong to the
                // value.
                line->append(QByteArrayView(more).sliced(1));
                continue;
            }
            m_ahead = std::move(more);
            m_aheadNumber = moreNumber;
            m_haveAhead = true;
            break;
        }
        // An error met while looking ahead also ends the loop above, and the line collected so far
        // is then not to be used.
        return !m_error;
    }
    bool error() const { return m_error; }
    int errorLine() const { return m_errorLine; }

private:
    bool readPhysical(QByteArray *out, int *number)
    {
        if (m_error || m_in.atEnd())
            return false;
        // In pieces: readLine(maxSize) would allocate the whole maximum for
        // every line.
        out->resize(0);
        *number = ++m_physical;
        char piece[1 << 16];
        for (;;) {
            // readLine stores at most one byte less than the buffer's size, because it adds a
            // terminating zero. A long line therefore arrives in several pieces, and only the last
            // one ends with '\n'.
            const qint64 n = m_in.readLine(piece, sizeof piece);
            if (n <= 0)
                break;
            out->append(piece, qsizetype(n));
            if (piece[n - 1] == '\n')
                break;
            if (out->size() > kMaxLogicalLine) {
                m_error = true;
                m_errorLine = m_physical;
                return false;
            }
        }
        // Accepts both "\r\n" and a bare "\n", and a last line with no line break at all.
        if (out->endsWith('\n'))
            out->chop(1);
        if (out->endsWith('\r'))
            out->chop(1);
        return true;
    }

    QIODevice &m_in;
    QByteArray m_ahead;
    int m_aheadNumber = 0;
    bool m_haveAhead = false;
    int m_physical = 0;
    bool m_error = false;
    int m_errorLine = 0;
};

bool isNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// A content line: a name of letters, digits and '-', parameters, then ':'
// outside quotes.
bool isContentLine(QByteArrayView line, QByteArray *name, QByteArrayView *value)
{
    // For DTSTART;TZID="A:B":20240101 the name is DTSTART and the value 20240101, since the colon
    // inside the quotes does not count. The value is a view into line, valid only while the caller
    // keeps that line unchanged.
    qsizetype i = 0;
    while (i < line.size() && isNameChar(line[i]))
        ++i;
    if (i == 0 || i >= line.size() || (line[i] != ':' && line[i] != ';'))
        return false;
    *name = line.first(i).toByteArray().toUpper();
    bool quoted = false;
    for (; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted) {
            *value = line.sliced(i + 1).trimmed();
            return true;
        }
    }
    return false;
}

// A time zone whose rule changes the offset every hour, minute or second
// expands to millions of changes: the import would never end.
bool endlessZoneRule(QByteArrayView rule)
{
    // Names and values may be written in lower case, so "freq=hourly" must be found too.
    const QByteArray upper = rule.toByteArray().toUpper();
    for (const QByteArrayView part : {QByteArrayView("FREQ=HOURLY"), QByteArrayView("FREQ=MINUTELY"),
                                      QByteArrayView("FREQ=SECONDLY"), QByteArrayView("BYHOUR="),
                                      QByteArrayView("BYMINUTE="), QByteArrayView("BYSECOND=")}) {
        if (upper.contains(part))
            return true;
    }
    return false;
}

QString lineText(QByteArrayView line)
{
    return QString::fromUtf8(line).left(60);
}

// Reading in progress: the file, the problems so far and the time budget.
struct Reading
{
    QIODevice &in;
    bool saturdayIsHoliday;
    QElapsedTimer clock;
    qint64 budgetMs;
    // A reference to the result that readCalendar returns: whatever the passes record here reaches
    // the caller.
    ParsedCalendar &out;

    // Always returns false, so that a check can record the problem and leave in one statement.
    bool fileError(int line, const QString &text)
    {
        out.fileError = text;
        out.fileErrorLine = line;
        return false;
    }
    // Going over the budget counts as an error of the whole file, recorded here; the caller only
    // has to stop.
    bool overTime(int line)
    {
        if (clock.elapsed() <= budgetMs)
            return false;
        fileError(line, u"il file richiede troppo tempo per essere letto (oltre "_s
                            % QString::number(budgetMs / 1000) % u" secondi)"_s);
        return true;
    }
    // For items that are invalid, while skip() is for valid ones that are left out on purpose. The
    // list stops growing at kMaxListedProblems, but the count goes on, so the total stays right.
    void refuse(int line, const QString &text)
    {
        if (out.refused.size() < kMaxListedProblems)
            out.refused.append({line, text});
        ++out.refusedCount;
    }
    void skip(int line, const QString &text)
    {
        if (out.skipped.size() < kMaxListedProblems)
            out.skipped.append({line, text});
        ++out.skippedCount;
    }
};

// The first pass: the whole file is iCalendar, and its time zones can be
// expanded. Keeps the text of the VTIMEZONE components for the second pass.
bool checkFile(Reading &r, QByteArray *zones)
{
    LogicalLines lines(r.in);
    QByteArray line;
    int number = 0;
    // Names of the open components, outermost first and in upper case. Index 1 is therefore the
    // component directly inside VCALENDAR, such as VEVENT or VTIMEZONE.
    QList<QByteArray> stack;
    bool any = false;
    int lastLine = 0;
    bool inZone = false;
    while (lines.next(&line, &number)) {
        lastLine = number;
        // The clock is read only at line numbers divisible by 16,384, to keep the check cheap.
        if ((number & 0x3FFF) == 0 && r.overTime(number))
            return false;
        // A zero byte is valid UTF-8, but the parser takes C strings and would stop at it.
        if (!QByteArrayView(line).isValidUtf8() || line.contains('\0'))
            return r.fileError(number, u"il testo non è UTF-8 valido"_s);
        if (line.trimmed().isEmpty())
            continue;
        any = true;
        QByteArray name;
        QByteArrayView value;
        if (!isContentLine(line, &name, &value)) {
            // Inside an item the item alone is refused (second pass).
            const bool inItem = stack.size() >= 2
                && (stack.at(1) == "VEVENT" || stack.at(1) == "VTODO");
            if (!inItem)
                return r.fileError(number, stack.isEmpty()
                                               ? u"non è un file iCalendar (manca BEGIN:VCALENDAR)"_s
                                               : u"riga non valida: "_s % lineText(line));
            continue;
        }
        const QByteArray upperValue = value.toByteArray().toUpper();
        // This also applies after END:VCALENDAR has emptied the stack: another calendar may follow
        // in the same file, but nothing else.
        if (stack.isEmpty() && !(name == "BEGIN" && upperValue == "VCALENDAR"))
            return r.fileError(number, u"non è un file iCalendar (manca BEGIN:VCALENDAR)"_s);
        if (name == "BEGIN") {
            stack.append(upperValue);
            if (stack.size() == 2 && upperValue == "VTIMEZONE")
                inZone = true;
        } else if (name == "END") {
            if (stack.isEmpty() || stack.last() != upperValue)
                return r.fileError(number, u"END:"_s % QString::fromUtf8(value)
                                               % u" non corrisponde a BEGIN:"_s
                                               % (stack.isEmpty() ? QString()
                                                                  : QString::fromUtf8(stack.last())));
            stack.removeLast();
            // Closing the zone turns inZone off before the common append below, so its END line is
            // added here. The BEGIN line needs no such care, as inZone is already on when it gets
            // there.
            if (inZone && stack.size() == 1) {
                inZone = false;
                *zones += line + "\r\n";
            }
        } else if (inZone && name == "RRULE" && endlessZoneRule(value)) {
            return r.fileError(number, u"un fuso orario (VTIMEZONE) che cambia ogni ora, minuto o "
                                       "secondo non si può usare: RRULE:"_s
                                           % QString::fromUtf8(value).left(60));
        }
        if (inZone) {
            *zones += line + "\r\n";
            if (zones->size() > kMaxZoneBytes)
                return r.fileError(number, u"i fusi orari (VTIMEZONE) del file sono troppo grandi"_s);
        }
    }
    // next() returns false both at the end and on an error, so the two are told apart here, before
    // the checks that assume the whole file was seen.
    if (lines.error())
        return r.fileError(lines.errorLine(), u"riga troppo lunga (oltre "_s
                                                  % QString::number(kMaxLogicalLine / (1024 * 1024))
                                                  % u" MB)"_s);
    if (!any)
        return r.fileError(1, u"il file è vuoto"_s);
    if (!stack.isEmpty())
        return r.fileError(lastLine, u"il file finisce senza END:"_s
                                         % QString::fromUtf8(stack.last()));
    return true;
}

QString text(const char *s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// The first property of that name wins, whatever its case; the result is a null string when there
// is none.
QString xValue(icalcomponent *c, const char *name)
{
    for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_X_PROPERTY)) {
        if (qstricmp(icalproperty_get_x_name(p), name) == 0)
            return text(icalproperty_get_x(p));
    }
    return {};
}

// Seconds since the epoch of an iCalendar time with a zone.
qint64 epochSeconds(const icaltimetype &t)
{
    return qint64(icaltime_as_timet_with_zone(t, t.zone));
}

// The wall-clock time of the program's zone. A time already in that zone is
// taken as written, so that a round trip keeps even a time that a
// daylight-saving change skips; floating times are local by definition.
DateTime localTime(const icaltimetype &t)
{
    const char *location = t.zone ? icaltimezone_get_location(const_cast<icaltimezone *>(t.zone))
                                  : nullptr;
    const char *tzid = t.zone ? icaltimezone_get_tzid(const_cast<icaltimezone *>(t.zone)) : nullptr;
    const QByteArray local = localZoneId();
    // A zone may be known by its location or by its TZID, and the writer sets TZID to the local
    // id, so either match will do. Other zones are converted through seconds since the epoch.
    if (!t.zone || (location && local == location) || (tzid && local == tzid))
        return DateTime::encode(t.year, t.month, t.day, t.hour, t.minute, t.second);
    const QDateTime at = QDateTime::fromSecsSinceEpoch(epochSeconds(t)).toLocalTime();
    return DateTime::fromQDateTime(at);
}

struct Advance
{
    int days = 0;
    QString approximation;
};

// The longest advance of the item's alarms, in whole days.
Advance advanceOf(icalcomponent *c, const icaltimetype &start)
{
    Advance out;
    bool any = false;
    qint64 longest = 0;
    for (icalcomponent *a = icalcomponent_get_first_component(c, ICAL_VALARM_COMPONENT); a;
         a = icalcomponent_get_next_component(c, ICAL_VALARM_COMPONENT)) {
        icalproperty *p = icalcomponent_get_first_property(a, ICAL_TRIGGER_PROPERTY);
        if (!p)
            continue;
        const icaltriggertype trigger = icalproperty_get_trigger(p);
        qint64 before;
        if (!icaltime_is_null_time(trigger.time)) {
            if (start.is_date || !start.zone)
                before = qint64(icaltime_as_timet(start)) - qint64(icaltime_as_timet(trigger.time));
            else
                before = epochSeconds(start) - epochSeconds(trigger.time);
        } else {
            // A trigger before the start has a negative duration, so the sign is turned: "-P1D"
            // gives 86400.
            before = -qint64(icaldurationtype_as_int(trigger.duration));
        }
        // The first alarm sets the value even if it is negative, so alarms that all come after the
        // start are not taken for one at the start.
        longest = any ? std::max(longest, before) : before;
        any = true;
    }
    if (!any)
        return out;
    // Rounds to the nearest day, half a day upwards: 36 hours are 129600 seconds, plus 43200 gives
    // 172800, so 2 days. Alarms after the start count as 0.
    qint64 days = (std::max<qint64>(longest, 0) + 43200) / 86400;
    if (days > 255)
        days = 255;
    out.days = int(days);
    // Compared with the value before clamping, so the limit of 255 days and alarms after the start
    // are reported as well. A 15-minute advance becomes 0 days and is reported too.
    if (longest != days * 86400)
        out.approximation = u"preavviso arrotondato a "_s % QString::number(days)
            % (days == 1 ? u" giorno"_s : u" giorni"_s);
    return out;
}

// Hashes the item's own text, so importing the same unchanged item again gives the same UID.
QString syntheticUid(icalcomponent *c)
{
    const char *s = icalcomponent_as_ical_string(c);
    return u"kelvarin-import-"_s
        % QString::fromLatin1(QCryptographicHash::hash(QByteArray(s), QCryptographicHash::Sha1).toHex());
}

// Builds one reminder from a parsed item, or records why not and returns nothing. The component
// must already sit in the calendar that holds the file's zones, so that its TZID can be resolved.
// The order matters: the kind is needed before the move to the rule's day, and the initial day is
// settled last, against the final date.
std::optional<ImportedItem> readItem(icalcomponent *c, const ItemLines &lines, Reading &reading)
{
    const int line = lines.line;
    const bool todo = icalcomponent_isa(c) == ICAL_VTODO_COMPONENT;
    // libical keeps a value it cannot parse as an error property instead of failing, so the item
    // must be searched for one.
    if (icalproperty *e = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY)) {
        reading.refuse(line, u"valore non valido: "_s % text(icalproperty_get_xlicerror(e)));
        return std::nullopt;
    }
    if (icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY)) {
        reading.skip(line, u"modifica di una sola ripetizione di un evento: non importata"_s);
        return std::nullopt;
    }
    if (icalproperty *s = icalcomponent_get_first_property(c, ICAL_STATUS_PROPERTY)) {
        const icalproperty_status status = icalproperty_get_status(s);
        if (status == ICAL_STATUS_CANCELLED || status == ICAL_STATUS_COMPLETED) {
            reading.skip(line, todo ? u"attività già completata o annullata"_s
                                           : u"evento annullato"_s);
            return std::nullopt;
        }
    }

    icaltimetype start = icaltime_null_time();
    // A task is placed at its due date and falls back on DTSTART; an event has only DTSTART.
    if (todo && icalcomponent_get_first_property(c, ICAL_DUE_PROPERTY))
        start = icalcomponent_get_due(c);
    if (icaltime_is_null_time(start) && icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY))
        start = icalcomponent_get_dtstart(c);
    if (icaltime_is_null_time(start) || !icaltime_is_valid_time(start)) {
        if (todo)
            reading.skip(line, u"attività senza scadenza: non importata"_s);
        else
            reading.refuse(line, u"manca DTSTART o non è una data valida"_s);
        return std::nullopt;
    }

    ImportedItem item;
    item.line = line;
    Reminder &r = item.reminder;
    if (start.is_date)
        r.data = DateTime::encode(start.year, start.month, start.day, 9, 0); // all day: at 09:00
    else
        r.data = localTime(start);
    if (!isValidDate(r.data.year(), r.data.month(), r.data.day())) {
        reading.refuse(line, u"data fuori dall'intervallo gestito"_s);
        return std::nullopt;
    }

    const QString tipo = xValue(c, kTipoProperty);
    const bool ours = !tipo.isEmpty();
    const QString summary = text(icalcomponent_get_summary(c));
    const QString description = text(icalcomponent_get_description(c));
    const QString encoded = xValue(c, kNoteProperty);
    // The encoded note wins because it is exact. In the program's own items SUMMARY is only
    // derived from the note and is ignored. For other items "Dentist" and "Bring card" become two
    // lines, but when the description already starts with the summary, as in "Dentist at 10", the
    // description alone is used.
    if (encoded.startsWith(u"b64:"))
        r.note = QString::fromUtf8(QByteArray::fromBase64(encoded.mid(4).toLatin1()));
    else if (ours)
        r.note = description.isEmpty() ? QString() : description;
    else if (!summary.isEmpty() && !description.isEmpty() && !description.startsWith(summary))
        r.note = summary % u'\n' % description;
    else if (!description.isEmpty())
        r.note = description;
    else
        r.note = summary.isEmpty() ? description : summary;

    const RecurrenceKind *kind = LookupKind(tipo);
    if (ours && !kind)
        item.approximations << u"tipo «"_s % tipo % u"» sconosciuto: letto dalla RRULE"_s;
    std::optional<int> ruleInitialDay;
    int rules = 0;
    for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_RRULE_PROPERTY))
        ++rules;
    // Only without a known kind does the RRULE decide. When the kind is known it already implies
    // the rule, and reading the rule could only lose detail.
    if (!kind) {
        // The fallback for an item with no rule or with one that matches no kind. The code below
        // uses the pointer without a check, so this kind must exist.
        kind = LookupKind(u"Singolo");
        if (rules > 0) {
            icalproperty *p = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY);
            const QString ruleText = text(icalproperty_get_value_as_string(p));
            KindForRule match;
            // A kind can stand for one rule only, so several rules count as no match and just the
            // first is quoted in the note.
            if (rules == 1)
                match = kindForRule(icalproperty_get_rrule(p), r.data);
            else
                match.reason = u"più regole di ricorrenza"_s;
            if (match.kind) {
                kind = match.kind;
                ruleInitialDay = match.initialDay;
                if (!match.exact)
                    item.approximations << match.reason;
            } else {
                // Nothing is lost: the rule goes into the note.
                r.note = (r.note.isEmpty() ? QString() : r.note % u'\n')
                    % u"[Ricorrenza non importata: RRULE:"_s % ruleText % u']';
                item.ruleLost = true;
                item.approximations << u"importato come \"Singolo\": "_s % match.reason
                        % u" (RRULE:"_s % ruleText % u')';
            }
        }
        if (icalcomponent_get_first_property(c, ICAL_EXDATE_PROPERTY)
            || icalcomponent_get_first_property(c, ICAL_RDATE_PROPERTY))
            item.approximations << u"date aggiunte o escluse (RDATE, EXDATE) non importate"_s;
    }
    r.tipo = kind->text();

    const Advance advance = advanceOf(c, start);
    r.ggant = advance.days;
    if (!advance.approximation.isEmpty())
        item.approximations << advance.approximation;

    // A working-day kind saved off its rule goes to the rule's day.
    if (const auto day = workingDayOnRule(*kind, r.data.date(), reading.saturdayIsHoliday)) {
        item.moved = offRuleMoved(*kind, r.data.date(), *day);
        r.data = r.data.replaceDate(day->year(), day->month(), day->day());
    }
    // Comes after the kind, date and advance are set. ggIniziale is not assigned above, so without
    // this call the tests below would see only the value a new Reminder starts with.
    applyBeforePost(r);
    // A day that a short month cut back keeps the initial day it came from.
    bool ok = false;
    const int storedInitial = xValue(c, kInitialDayProperty).toInt(&ok);
    // The stored day must be plausible: 31 with a date on the 28th is kept, 15 is not, since a
    // short month can only make a day smaller. Otherwise the day found in the RRULE is used, if
    // there is one.
    if (r.ggIniziale && ours && ok && storedInitial >= r.data.day() && storedInitial <= 31)
        r.ggIniziale = storedInitial;
    else if (r.ggIniziale && ruleInitialDay)
        r.ggIniziale = ruleInitialDay;

    item.uid = text(icalcomponent_get_uid(c));
    if (item.uid.isEmpty())
        item.uid = syntheticUid(c);
    return item;
}


// The second pass: every VEVENT and VTODO of a VCALENDAR parsed on its own,
// inside a calendar that holds the file's time zones.
bool readItems(Reading &r, const QByteArray &zones,
               const std::function<bool(const ImportedItem &)> &onItem)
{
    ComponentPtr calendar;
    if (!zones.isEmpty())
        calendar.reset(icalparser_parse_string(
            QByteArray("BEGIN:VCALENDAR\r\n" + zones + "END:VCALENDAR\r\n").constData()));
    // If the zones do not parse into a single calendar, an empty one takes their place and the
    // items are still read.
    if (!calendar || icalcomponent_isa(calendar.get()) != ICAL_VCALENDAR_COMPONENT)
        calendar.reset(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));

    LogicalLines lines(r.in);
    QByteArray line;
    int number = 0;
    // Counting is enough here, because checkFile has already matched each END with its BEGIN.
    int depth = 0;
    bool inItem = false;
    ItemLines item;
    QByteArray text;
    while (lines.next(&line, &number)) {
        if (line.trimmed().isEmpty())
            continue;
        QByteArray name;
        QByteArrayView value;
        const bool content = isContentLine(line, &name, &value);
        if (!content) {
            // Only the first broken line is kept. Outside an item there can be none, as checkFile
            // would have rejected the file.
            if (inItem && item.brokenLine == 0) {
                item.brokenLine = number;
                item.brokenText = lineText(line);
            }
            continue;
        }
        if (name == "BEGIN") {
            ++depth;
            if (depth == 2) {
                const QByteArray component = value.toByteArray().toUpper();
                inItem = component == "VEVENT" || component == "VTODO";
                item = {number, 0, {}};
                text.resize(0);
            }
        } else if (name == "END") {
            --depth;
        }
        if (!inItem)
            continue;
        // The lines are already unfolded and get a uniform line break, so the parser sees neither
        // folds nor bare line feeds.
        text += line;
        text += "\r\n";
        // Still inside the item, perhaps at the end of one of its alarms; the item is complete
        // when the depth is back to 1.
        if (depth > 1)
            continue;
        inItem = false;
        if (r.overTime(item.line))
            return false;
        if (item.brokenLine) {
            r.refuse(item.brokenLine, u"riga non valida: "_s % item.brokenText);
            continue;
        }
        icalcomponent *c = icalparser_parse_string(text.constData());
        if (!c) {
            r.refuse(item.line, u"elemento che non si lascia leggere"_s);
            continue;
        }
        // libical looks up a TZID in the enclosing calendar, so the item has to be attached before
        // its times are read.
        icalcomponent_add_component(calendar.get(), c);
        const std::optional<ImportedItem> read = readItem(c, item, r);
        // Detached before it is freed, otherwise the calendar would keep a pointer to freed memory
        // and free it again. It also keeps the calendar from growing with each item.
        icalcomponent_remove_component(calendar.get(), c);
        icalcomponent_free(c);
        if (read && !onItem(*read)) {
            r.out.stopped = true;
            return false;
        }
    }
    return true;
}

} // namespace

// The device must be open, at its start and seekable, since it is read twice. ready is called
// between the passes, when the file's structure has been checked and before the first item;
// returning false there or from item ends the reading with stopped set. Items may already have
// been delivered when fileError is set, because the time budget also applies to the second pass.
ParsedCalendar readCalendar(QIODevice &in, bool saturdayIsHoliday, qint64 budgetMs,
                            const std::function<bool()> &ready,
                            const std::function<bool(const ImportedItem &)> &item)
{
    ParsedCalendar out;
    Reading r{in, saturdayIsHoliday, {}, budgetMs, out};
    r.clock.start();
    QByteArray zones;
    if (!checkFile(r, &zones))
        return out;
    if (!in.seek(0))
        return out.fileError = u"il file non si può rileggere"_s, out.fileErrorLine = 1, out;
    if (!ready()) {
        out.stopped = true;
        return out;
    }
    // The return value is not needed: an early end has already been recorded in out, as stopped or
    // as a file error.
    readItems(r, zones, item);
    return out;
}

} // namespace kelvarin
