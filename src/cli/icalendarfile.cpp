/*
 * Turns reminders into iCalendar text and iCalendar text back into reminders. Export builds one
 * VCALENDAR tree with libical, one VEVENT with a display alarm per row, and adds private X-
 * properties holding what standard properties cannot carry. Reading takes two passes: a line scan
 * finds encoding, syntax and nesting errors with their line numbers, then libical parses the same
 * bytes. The two passes are joined by position, so both must meet the VEVENTs and VTODOs in the
 * same order. Each item read ends up in one of three lists: imported, skipped or refused.
 */
#include "cli/icalendarfile.h"

#include "cli/icalrules.h"
#include "rules/beforepost.h"
#include "rules/recurrencekind.h"

#include <libical/ical.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QStringDecoder>
#include <QTimeZone>

#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

namespace kelvarin {

namespace {

// Its presence on an item makes readItem() treat the item as one of the program's own: DESCRIPTION
// is then the whole note, and a kind that LookupKind() knows is taken without looking at the
// RRULE.
constexpr auto kTipoProperty = "X-KELVARIN-TIPO";
// Written only when the reminder has an initial day. On reading it counts only together with the
// Tipo property.
constexpr auto kInitialDayProperty = "X-KELVARIN-GGINIZIALE";
// The note in base64 when the text value cannot carry it unchanged (a carriage
// return, other control characters, an empty note).
constexpr auto kNoteProperty = "X-KELVARIN-NOTA";

// Frees the whole tree: components and properties added to the root belong to it and must not be
// freed on their own.
struct ComponentFree
{
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentFree>;

// Used both to name the exported zone and to recognise it again in localTime(), so both sides must
// get the same spelling.
QByteArray localZoneId()
{
    return QTimeZone::systemTimeZoneId();
}

// The property is returned without an owner; the caller hands it over by adding it to a component.
icalproperty *xProperty(const char *name, const QString &value)
{
    icalproperty *p = icalproperty_new_x(value.toUtf8().constData());
    icalproperty_set_x_name(p, name);
    return p;
}

// True when DESCRIPTION alone can bring the note back unchanged. A null note gives false like an
// empty one, so the caller has to tell the two apart.
bool textCarriesNote(const QString &note)
{
    // Readers trim a value's outer blanks.
    if (note.isEmpty() || note.front().isSpace() || note.back().isSpace())
        return false;
    for (QChar c : note) {
        // Line breaks and tabs pass; a carriage return or another character below 0x20 sends the
        // note to the base64 property.
        if (c.unicode() < 0x20 && c != u'\n' && c != u'\t')
            return false;
    }
    return true;
}

// The first line that is not blank, trimmed and cut to 200 characters: "\n  Call Anna \nat noon"
// gives "Call Anna". A note with no such line gets a fixed title, so SUMMARY is never empty.
QString summaryOf(const QString &note)
{
    for (const QString &line : note.split(u'\n')) {
        const QString t = line.trimmed();
        if (!t.isEmpty())
            return t.left(200);
    }
    return u"Promemoria"_s;
}

// Copies the wall-clock fields without converting them; zone only says how they are to be read,
// and a null zone makes the time floating.
icaltimetype icalTime(DateTime t, icaltimezone *zone)
{
    icaltimetype out = icaltime_null_time();
    out.year = t.year();
    out.month = t.month();
    out.day = t.day();
    out.hour = t.hour();
    out.minute = t.minute();
    out.second = t.second();
    out.is_date = 0;
    out.zone = zone;
    return out;
}

} // namespace

// Writes one event per row, in the order given. A kind whose rule is not exact is still exported,
// and a line about it goes into approximations for the caller to report.
ExportedCalendar exportCalendar(const QList<std::pair<Reminder, QString>> &rows,
                                bool saturdayIsHoliday, DateTime now)
{
    ExportedCalendar out;
    ComponentPtr cal(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent_add_property(cal.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(cal.get(), icalproperty_new_prodid("-//Kelvarin//Kelvarin//IT"));
    icalcomponent_add_property(cal.get(), icalproperty_new_calscale("GREGORIAN"));

    // The local zone as a VTIMEZONE named by its location, which other
    // calendar programs recognise; without one the times are floating.
    const QByteArray zoneId = localZoneId();
    icaltimezone *zone = icaltimezone_get_builtin_timezone(zoneId.constData());
    if (zone) {
        // A clone, because the built-in component belongs to libical while the one added here is
        // freed with the calendar.
        icalcomponent *vtz = icalcomponent_new_clone(icaltimezone_get_component(zone));
        icalproperty *tzid = icalcomponent_get_first_property(vtz, ICAL_TZID_PROPERTY);
        // libical's built-in zones carry a TZID of their own. It must equal the TZID parameter put
        // on each DTSTART below, or the events would refer to a zone the calendar does not define.
        if (tzid)
            icalproperty_set_tzid(tzid, zoneId.constData());
        icalcomponent_add_component(cal.get(), vtz);
    }

    // DTSTAMP has to be in UTC, so the local time is converted first. One stamp serves all the
    // events.
    const QDateTime stampLocal(now.date(), now.time());
    const QDateTime stamp = stampLocal.toUTC();
    icaltimetype dtstamp = icaltime_null_time();
    dtstamp.year = stamp.date().year();
    dtstamp.month = stamp.date().month();
    dtstamp.day = stamp.date().day();
    dtstamp.hour = stamp.time().hour();
    dtstamp.minute = stamp.time().minute();
    dtstamp.second = stamp.time().second();
    dtstamp.zone = icaltimezone_get_utc_timezone();

    for (const auto &[r, uid] : rows) {
        icalcomponent *ev = icalcomponent_new(ICAL_VEVENT_COMPONENT);
        icalcomponent_add_property(ev, icalproperty_new_uid(uid.toUtf8().constData()));
        icalcomponent_add_property(ev, icalproperty_new_dtstamp(dtstamp));
        icalproperty *start = icalproperty_new_dtstart(icalTime(r.data, zone));
        // The TZID parameter is added by hand, with the same name as the VTIMEZONE above.
        if (zone)
            icalproperty_add_parameter(start, icalparameter_new_tzid(zoneId.constData()));
        icalcomponent_add_property(ev, start);

        const QString summary = summaryOf(r.note);
        icalcomponent_add_property(ev, icalproperty_new_summary(summary.toUtf8().constData()));
        if (textCarriesNote(r.note)) {
            icalcomponent_add_property(ev,
                                       icalproperty_new_description(r.note.toUtf8().constData()));
        } else if (!r.note.isNull()) {
            // This DESCRIPTION, without carriage returns, is for other programs; readItem()
            // prefers the base64 copy. A null note writes neither property, an empty one only the
            // base64 property.
            if (!r.note.isEmpty())
                icalcomponent_add_property(ev, icalproperty_new_description(
                                                   QString(r.note).remove(u'\r').toUtf8().constData()));
            icalcomponent_add_property(
                ev, xProperty(kNoteProperty,
                              u"b64:"_s % QString::fromLatin1(r.note.toUtf8().toBase64())));
        }

        icalcomponent_add_property(ev, xProperty(kTipoProperty, r.tipo));
        if (r.ggIniziale)
            icalcomponent_add_property(ev, xProperty(kInitialDayProperty,
                                                     QString::number(*r.ggIniziale)));
        // An unknown kind gets no RRULE, but its text has already been stored in the Tipo
        // property.
        if (const RecurrenceKind *kind = LookupKind(r.tipo)) {
            const RuleForKind rule = ruleForKind(*kind, r.data, r.ggIniziale, saturdayIsHoliday);
            if (!rule.rrule.isEmpty()) {
                const QByteArray text = rule.rrule.toUtf8();
                icalcomponent_add_property(
                    ev, icalproperty_new_rrule(icalrecurrencetype_from_string(text.constData())));
            }
            // Reported even when the rule is empty, so the user learns that other programs will
            // not show the repetition exactly.
            if (!rule.exact)
                out.approximations << summary % u" ("_s % r.tipo % u"): RRULE:"_s % rule.rrule;
        }

        icalcomponent *alarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
        icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
        icalcomponent_add_property(alarm, icalproperty_new_description(summary.toUtf8().constData()));
        icaltriggertype trigger;
        // A null time tells libical that the trigger is the duration. It is negative for an alarm
        // before the start: ggant 3 gives -259200 seconds, three days ahead, and 0 gives an alarm
        // at the start itself.
        trigger.time = icaltime_null_time();
        trigger.duration = icaldurationtype_from_int(-r.ggant * 86400);
        icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
        icalcomponent_add_component(ev, alarm);

        icalcomponent_add_component(cal.get(), ev);
        ++out.events;
    }

    // The _r variant returns memory that the caller owns, hence the free() once it has been
    // copied.
    char *text = icalcomponent_as_ical_string_r(cal.get());
    out.text = QByteArray(text);
    std::free(text);
    return out;
}

// ---- reading -------------------------------------------------------------

namespace {

// What the line scan knows about one item and libical does not tell: where it begins and whether a
// line in it is broken.
struct ItemLines
{
    int line = 0;
    int brokenLine = 0; // first line that is not a content line, 0 when none
    QString brokenText;
};

// An error here concerns the whole file and ends the reading; a broken line inside an item is kept
// with that item instead.
struct Prescan
{
    QString error;
    int errorLine = 0;
    QList<ItemLines> items; // every VEVENT and VTODO of a VCALENDAR, in order
};

// A content line: a name of letters, digits and '-', parameters, then ':'
// outside quotes.
bool isContentLine(const QString &line, QString *name, QString *value)
{
    // The name is stored in capitals even when false is returned later, so callers may use name
    // and value only after true.
    qsizetype i = 0;
    while (i < line.size() && (line[i].isLetterOrNumber() || line[i] == u'-'))
        ++i;
    if (i == 0 || i >= line.size() || (line[i] != u':' && line[i] != u';'))
        return false;
    *name = line.left(i).toUpper();
    bool quoted = false;
    for (; i < line.size(); ++i) {
        // A colon between quotes belongs to a parameter: ATTENDEE;CN="A: B":mailto:x gives the
        // name ATTENDEE and the value mailto:x.
        if (line[i] == u'"')
            quoted = !quoted;
        else if (line[i] == u':' && !quoted) {
            *value = line.mid(i + 1).trimmed();
            return true;
        }
    }
    return false;
}

// Checks the file line by line, which libical does not report: encoding,
// broken lines and the nesting of BEGIN and END, so that every message can
// name its line.
Prescan prescan(const QByteArray &bytes)
{
    Prescan out;
    // Lines are numbered as they stand in the file, before continuation lines are joined. The
    // empty piece after a final line break is not a line.
    QList<QByteArray> physical = bytes.split('\n');
    if (!physical.isEmpty() && physical.last().isEmpty())
        physical.removeLast();

    struct Logical
    {
        int line;
        QString text;
    };
    QList<Logical> logical;
    for (int i = 0; i < physical.size(); ++i) {
        QByteArray raw = physical.at(i);
        if (raw.endsWith('\r'))
            raw.chop(1);
        // Stateless: a sequence cut at the line's end is an error too.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(raw);
        // A NUL byte is refused as well: parseCalendar() passes the bytes to libical as a C
        // string, which would end there.
        if (decoder.hasError() || raw.contains('\0')) {
            out.error = u"il testo non è UTF-8 valido"_s;
            out.errorLine = i + 1;
            return out;
        }
        // A line that starts with a blank or tab continues the previous one; just that one
        // character is dropped. The joined line keeps the number of its first part.
        if ((text.startsWith(u' ') || text.startsWith(u'\t')) && !logical.isEmpty())
            logical.last().text += text.mid(1);
        else
            logical.append({i + 1, text});
    }

    // Holds the names of the open components, outermost first. It must be empty at the end of the
    // file.
    QStringList stack;
    for (const Logical &l : std::as_const(logical)) {
        if (l.text.trimmed().isEmpty())
            continue;
        QString name;
        QString value;
        if (!isContentLine(l.text, &name, &value)) {
            // With two or more components open and an item already recorded, the line is charged
            // to the latest item and the scan goes on, so the other items can still be imported.
            // Otherwise the whole file is refused.
            const bool inItem = stack.size() >= 2 && !out.items.isEmpty();
            if (stack.isEmpty() || !inItem) {
                out.error = stack.isEmpty() ? u"non è un file iCalendar (manca BEGIN:VCALENDAR)"_s
                                            : u"riga non valida: "_s % l.text.left(60);
                out.errorLine = l.line;
                return out;
            }
            ItemLines &item = out.items.last();
            // Only the first broken line is kept, as that is the one the message names.
            if (item.brokenLine == 0) {
                item.brokenLine = l.line;
                item.brokenText = l.text.left(60);
            }
            continue;
        }
        // Outside a calendar only BEGIN:VCALENDAR is accepted, so a file may hold several
        // calendars one after another but nothing between them.
        if (stack.isEmpty() && !(name == u"BEGIN" && value.toUpper() == u"VCALENDAR")) {
            out.error = u"non è un file iCalendar (manca BEGIN:VCALENDAR)"_s;
            out.errorLine = l.line;
            return out;
        }
        if (name == u"BEGIN") {
            const QString component = value.toUpper();
            // Tested before the push: a stack of one means directly inside the VCALENDAR, the same
            // level that parseCalendar() walks. Counting nested components here would shift the
            // pairing of lines and items.
            if (stack.size() == 1 && (component == u"VEVENT" || component == u"VTODO"))
                out.items.append({l.line, 0, {}});
            stack.append(component);
        } else if (name == u"END") {
            if (stack.isEmpty() || stack.last() != value.toUpper()) {
                out.error = u"END:"_s % value % u" non corrisponde a BEGIN:"_s
                    % (stack.isEmpty() ? QString() : stack.last());
                out.errorLine = l.line;
                return out;
            }
            stack.removeLast();
        }
    }
    if (logical.isEmpty()) {
        out.error = u"il file è vuoto"_s;
        out.errorLine = 1;
    } else if (!stack.isEmpty()) {
        out.error = u"il file finisce senza END:"_s % stack.last();
        out.errorLine = logical.last().line;
    }
    return out;
}

// Maps a null pointer from libical, its answer for an absent value, to a null string.
QString text(const char *s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// The value of the first X- property with this name, compared without regard to case; a null
// string when there is none.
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
    // The zone may be recognised by its location or by its TZID; the latter is what
    // exportCalendar() writes into its VTIMEZONE.
    if (!t.zone || (location && local == location) || (tzid && local == tzid))
        return DateTime::encode(t.year, t.month, t.day, t.hour, t.minute, t.second);
    const QDateTime at = QDateTime::fromSecsSinceEpoch(epochSeconds(t)).toLocalTime();
    return DateTime::fromQDateTime(at);
}

// The advance in whole days, with a message when the alarms did not ask for exactly that.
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
        // An absolute trigger is subtracted from the start. For an all-day or floating start both
        // times are counted without a zone; otherwise each is converted with its own.
        if (!icaltime_is_null_time(trigger.time)) {
            if (start.is_date || !start.zone)
                before = qint64(icaltime_as_timet(start)) - qint64(icaltime_as_timet(trigger.time));
            else
                before = epochSeconds(start) - epochSeconds(trigger.time);
        } else {
            // Durations before the start are negative, so the sign is turned: before is positive
            // for an alarm ahead of the start.
            before = -qint64(icaldurationtype_as_int(trigger.duration));
        }
        // The first alarm sets the value even when negative, so that an alarm after the start is
        // not mistaken for an exact advance of 0 days.
        longest = any ? std::max(longest, before) : before;
        any = true;
    }
    if (!any)
        return out;
    // Rounds to the nearest day, with halves going up: 36 hours are 129600 seconds, plus 43200
    // makes 172800, so 2 days. A quarter of an hour gives 0. Alarms after the start count as 0,
    // and the result stops at 255.
    qint64 days = (std::max<qint64>(longest, 0) + 43200) / 86400;
    if (days > 255)
        days = 255;
    out.days = int(days);
    // Compared with the unrounded value, so rounding, the cap at 255 and an alarm after the start
    // are all reported.
    if (longest != days * 86400)
        out.approximation = u"preavviso arrotondato a "_s % QString::number(days)
            % (days == 1 ? u" giorno"_s : u" giorni"_s);
    return out;
}

// A hash of the item's own text: the same item gets the same identifier at every import, while any
// change in its text gives another. The string belongs to libical and is not freed here.
QString syntheticUid(icalcomponent *c)
{
    const char *s = icalcomponent_as_ical_string(c);
    return u"kelvarin-import-"_s
        % QString::fromLatin1(QCryptographicHash::hash(QByteArray(s), QCryptographicHash::Sha1).toHex());
}

// Adds exactly one entry to items, skipped or refused. The checks run before anything is
// converted, and broken syntax comes first, because libical's view of such an item may lack the
// damaged property.
void readItem(icalcomponent *c, const ItemLines &lines, ParsedCalendar &out)
{
    const int line = lines.line;
    const bool todo = icalcomponent_isa(c) == ICAL_VTODO_COMPONENT;
    if (lines.brokenLine) {
        out.refused.append({lines.brokenLine, u"riga non valida: "_s % lines.brokenText});
        return;
    }
    // libical puts this property in place of a value it could not parse; without the check the
    // item would be imported with that value missing.
    if (icalproperty *e = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY)) {
        out.refused.append({line, u"valore non valido: "_s % text(icalproperty_get_xlicerror(e))});
        return;
    }
    if (icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY)) {
        out.skipped.append({line, u"modifica di una sola ripetizione di un evento: non importata"_s});
        return;
    }
    if (icalproperty *s = icalcomponent_get_first_property(c, ICAL_STATUS_PROPERTY)) {
        const icalproperty_status status = icalproperty_get_status(s);
        if (status == ICAL_STATUS_CANCELLED || status == ICAL_STATUS_COMPLETED) {
            out.skipped.append({line, todo ? u"attività già completata o annullata"_s
                                           : u"evento annullato"_s});
            return;
        }
    }

    icaltimetype start = icaltime_null_time();
    // A task is placed on its due date; DTSTART serves only when DUE is absent or null.
    if (todo && icalcomponent_get_first_property(c, ICAL_DUE_PROPERTY))
        start = icalcomponent_get_due(c);
    if (icaltime_is_null_time(start) && icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY))
        start = icalcomponent_get_dtstart(c);
    // A task without a date is ordinary and merely skipped, while an event without one is an
    // error.
    if (icaltime_is_null_time(start) || !icaltime_is_valid_time(start)) {
        if (todo)
            out.skipped.append({line, u"attività senza scadenza: non importata"_s});
        else
            out.refused.append({line, u"manca DTSTART o non è una data valida"_s});
        return;
    }

    ImportedItem item;
    item.line = line;
    Reminder &r = item.reminder;
    if (start.is_date)
        r.data = DateTime::encode(start.year, start.month, start.day, 9, 0); // all day: at 09:00
    else
        r.data = localTime(start);
    // Checked after the conversion to local time, which can move the date to another day or year.
    if (!isValidDate(r.data.year(), r.data.month(), r.data.day())) {
        out.refused.append({line, u"data fuori dall'intervallo gestito"_s});
        return;
    }

    const QString tipo = xValue(c, kTipoProperty);
    const bool ours = !tipo.isEmpty();
    const QString summary = text(icalcomponent_get_summary(c));
    const QString description = text(icalcomponent_get_description(c));
    const QString encoded = xValue(c, kNoteProperty);
    // The order matters: the base64 copy is exact, then the program's own DESCRIPTION is used as
    // it is. For other programs' items title and description are joined, unless the description
    // already begins with the title: "Dentist" and "Dentist at nine" keep only the latter.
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
    // Reached for items without a Tipo and for those whose Tipo is unknown. "Singolo" is the
    // fallback, so LookupKind() must know it: kind is dereferenced below.
    if (!kind) {
        kind = LookupKind(u"Singolo");
        if (rules > 0) {
            icalproperty *p = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY);
            const QString ruleText = text(icalproperty_get_value_as_string(p));
            KindForRule match;
            // One rule can be matched against the kinds, using the start date too. Several rules
            // are not tried; the first one's text is what the note and the message quote.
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

    // Called once kind, date and advance are set. The initial day is dealt with afterwards, and is
    // replaced only if the reminder has one at this point.
    applyBeforePost(r);
    // A day that a short month cut back keeps the initial day it came from.
    bool ok = false;
    const int storedInitial = xValue(c, kInitialDayProperty).toInt(&ok);
    // The stored day must lie between the date's own day and 31: a date on 30 April with 31 stored
    // gets 31 back, while 15 stored with day 30 is ignored. Failing that, the day found from the
    // RRULE is used, if any.
    if (r.ggIniziale && ours && ok && storedInitial >= r.data.day() && storedInitial <= 31)
        r.ggIniziale = storedInitial;
    else if (r.ggIniziale && ruleInitialDay)
        r.ggIniziale = ruleInitialDay;

    item.uid = text(icalcomponent_get_uid(c));
    if (item.uid.isEmpty())
        item.uid = syntheticUid(c);
    out.items.append(item);
}

} // namespace

// Problems with single items leave the rest importable; a fileError means that items is empty.
ParsedCalendar parseCalendar(const QByteArray &bytes)
{
    ParsedCalendar out;
    const Prescan scan = prescan(bytes);
    if (!scan.error.isEmpty()) {
        out.fileError = scan.error;
        out.fileErrorLine = scan.errorLine;
        return out;
    }

    // The tree owns every component pointer used below, so root has to live until the last item is
    // read.
    ComponentPtr root(icalparser_parse_string(bytes.constData()));
    if (!root) {
        out.fileError = u"il file non si lascia leggere come iCalendar"_s;
        out.fileErrorLine = 1;
        return out;
    }
    QList<icalcomponent *> calendars;
    // For several calendars in one text libical returns a container around them instead of a
    // VCALENDAR.
    if (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT) {
        calendars << root.get();
    } else {
        for (icalcomponent *c = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT);
             c; c = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT))
            calendars << c;
    }

    int index = 0;
    for (icalcomponent *cal : std::as_const(calendars)) {
        for (icalcomponent *c = icalcomponent_get_first_component(cal, ICAL_ANY_COMPONENT); c;
             c = icalcomponent_get_next_component(cal, ICAL_ANY_COMPONENT)) {
            const icalcomponent_kind k = icalcomponent_isa(c);
            if (k != ICAL_VEVENT_COMPONENT && k != ICAL_VTODO_COMPONENT)
                continue;
            // libical found more items than the line scan. Line numbers could then belong to the
            // wrong items, so those read so far are dropped.
            if (index >= scan.items.size()) {
                out.fileError = u"il file non si lascia leggere come iCalendar"_s;
                out.fileErrorLine = 1;
                out.items.clear();
                return out;
            }
            readItem(c, scan.items.at(index++), out);
        }
    }
    // The opposite case: libical gave fewer items than were counted. The message points to the
    // first one left without a partner, and again nothing is imported.
    if (index != scan.items.size()) {
        out.fileError = u"il file non si lascia leggere come iCalendar"_s;
        out.fileErrorLine = index < scan.items.size() ? scan.items.at(index).line : 1;
        out.items.clear();
    }
    return out;
}

} // namespace kelvarin
