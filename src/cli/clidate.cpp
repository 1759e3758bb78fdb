#include "cli/clidate.h"

#include "rules/displayformat.h"

#include <QRegularExpression>

namespace kelvarin {

std::optional<DateTime> parseCliDateTime(const QString &text)
{
    static const QRegularExpression iso(QStringLiteral(
        R"(^\s*(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2}))?)?\s*$)"));
    const QRegularExpressionMatch m = iso.match(text);
    if (!m.hasMatch())
        return parseDateTime(text);
    const int year = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    if (!isValidDate(year, month, day) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return DateTime::encode(year, month, day, hour, minute, second);
}

namespace {

// What \s matches in the patterns of this file: ASCII blanks only.
bool isBlank(QChar c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// A number of ASCII digits only, between min and max of them.
std::optional<int> digits(QStringView text, qsizetype min, qsizetype max)
{
    if (text.size() < min || text.size() > max)
        return std::nullopt;
    int value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

} // namespace

std::optional<QDate> parseCliMonth(const QString &text)
{
    // By hand rather than by pattern: building a regular expression costs
    // more than listing a month of an empty database. The forms are
    // "^\s*(\d{4})-(\d{1,2})\s*$" and "^\s*(\d{1,2})/(\d{4})\s*$".
    QStringView t(text);
    while (!t.isEmpty() && isBlank(t.front()))
        t = t.sliced(1);
    while (!t.isEmpty() && isBlank(t.back()))
        t.chop(1);
    std::optional<int> year;
    std::optional<int> month;
    if (const qsizetype dash = t.indexOf(u'-'); dash >= 0) {
        year = digits(t.first(dash), 4, 4);
        month = digits(t.sliced(dash + 1), 1, 2);
    } else if (const qsizetype slash = t.indexOf(u'/'); slash >= 0) {
        month = digits(t.first(slash), 1, 2);
        year = digits(t.sliced(slash + 1), 4, 4);
    }
    if (!year || !month || !isValidDate(*year, *month, 1))
        return std::nullopt;
    return QDate(*year, *month, 1);
}

} // namespace kelvarin
