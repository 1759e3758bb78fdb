#include "rules/displayformat.h"

#include <QRegularExpression>

namespace kelvarin {

QLocale programLocale()
{
    return QLocale(QLocale::Italian, QLocale::Italy);
}

QString formatShortDate(QDate date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

QString formatLongTime(QTime time)
{
    return time.toString(QStringLiteral("HH:mm:ss"));
}

QString formatDateTime(DateTime value)
{
    const QTime t = value.time();
    if (t == QTime(0, 0))
        return formatShortDate(value.date());
    return formatShortDate(value.date()) % u' ' % formatLongTime(t);
}

std::optional<DateTime> parseDateTime(const QString &text)
{
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*(\d{1,2})[/.\-](\d{1,2})[/.\-](\d{2}|\d{4})(?:\s+(\d{1,2})[:.](\d{2})(?:[:.](\d{2}))?)?\s*$)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int day = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    int year = m.captured(3).toInt();
    // Two-digit years as the Italian short form uses them: 00..49 this century.
    if (m.captured(3).size() == 2)
        year += year < 50 ? 2000 : 1900;
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    if (!isValidDate(year, month, day) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return DateTime::encode(year, month, day, hour, minute, second);
}

QString noteForDisplay(const QString &note)
{
    constexpr qsizetype kLongest = 2000;
    if (note.size() <= kLongest)
        return note;
    QString out;
    out.reserve(note.size() + note.size() / kLongest + 1);
    qsizetype lineStart = 0;  // index in out where the current display line begins
    qsizetype lastBlank = -1; // index in out of its last blank
    for (const QChar c : note) {
        if (c == u'\n') {
            out += c;
            lineStart = out.size();
            lastBlank = -1;
            continue;
        }
        if (out.size() - lineStart >= kLongest) {
            // At the last blank, where wrapping would break the line anyway;
            // a run without blanks is cut where it stands.
            if (lastBlank > lineStart) {
                out[lastBlank] = u'\n';
                lineStart = lastBlank + 1;
            } else {
                out += u'\n';
                lineStart = out.size();
            }
            lastBlank = -1;
        }
        if (c.isSpace())
            lastBlank = out.size();
        out += c;
    }
    return out;
}

} // namespace kelvarin
