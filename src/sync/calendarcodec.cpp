/*
 * Converts single reminders to iCalendar text and back, and streams whole calendars piece by
 * piece. The functions stay local and are reached through one table of pointers. The done state is
 * never handed to the writer or reader separately: it is edited into the finished text, and taken
 * out again before parsing.
 */
#include "sync/calendarcodec.h"

#include "ical/icalendarfile.h"

#include <QBuffer>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace kelvarin {

namespace {

QByteArray writeObject(const Reminder &r, const QString &uid, bool saturdayIsHoliday, DateTime now)
{
    QByteArray text;
    CalendarWriter writer(saturdayIsHoliday, now, r.data, [&text](const QByteArray &piece) {
        text += piece;
        return true;
    });
    writer.add(r, uid);
    writer.finish();
    if (r.fatto)
        text.replace("END:VEVENT\r\n", "STATUS:CANCELLED\r\nEND:VEVENT\r\n");
    return text;
}

std::optional<Reminder> readObject(QByteArray data, bool saturdayIsHoliday, QString *uid)
{
    bool done = false;
    // Without this property a cancelled event keeps its status line for the reader, and done stays
    // false.
    if (data.contains("X-KELVARIN-TIPO")) {
        // The lookahead leaves the closing line break, so "A\r\nSTATUS:CANCELLED\r\nB" becomes
        // "A\r\nB".
        static const QRegularExpression cancelled(u"\\r?\\nSTATUS:CANCELLED(?=\\r?\\n)"_s);
        QString text = QString::fromUtf8(data);
        if (text.contains(cancelled)) {
            text.remove(cancelled);
            data = text.toUtf8();
            done = true;
        }
    }
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    std::optional<ImportedItem> got;
    readCalendar(
        buffer, saturdayIsHoliday, importTimeBudgetMs(data.size()), [] { return true; },
        [&got](const ImportedItem &item) {
            if (!got)
                got = item;
            return true;
        });
    // On this path *uid is left untouched.
    if (!got)
        return std::nullopt;
    *uid = got->uid;
    Reminder r = got->reminder;
    r.fatto = done;
    r.visto = false;
    return r;
}

bool writeCalendar(const QList<std::pair<Reminder, QString>> &items, bool saturdayIsHoliday,
                   DateTime now, const std::function<bool(const QByteArray &)> &write)
{
    CalendarWriter writer(saturdayIsHoliday, now, std::nullopt, write);
    bool written = true;
    // After a refusal, && skips the remaining adds and finish().
    for (const auto &[reminder, uid] : items)
        written = written && writer.add(reminder, uid);
    return written && writer.finish();
}

} // namespace

const CalendarCodec &linkedCalendarCodec()
{
    static const CalendarCodec codec{&writeObject, &readObject, &writeCalendar};
    return codec;
}

} // namespace kelvarin
