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

std::optional<QDate> parseCliMonth(const QString &text)
{
    static const QRegularExpression iso(QStringLiteral(R"(^\s*(\d{4})-(\d{1,2})\s*$)"));
    static const QRegularExpression italian(QStringLiteral(R"(^\s*(\d{1,2})/(\d{4})\s*$)"));
    int year = 0;
    int month = 0;
    if (const auto m = iso.match(text); m.hasMatch()) {
        year = m.captured(1).toInt();
        month = m.captured(2).toInt();
    } else if (const auto m2 = italian.match(text); m2.hasMatch()) {
        month = m2.captured(1).toInt();
        year = m2.captured(2).toInt();
    } else {
        return std::nullopt;
    }
    if (!isValidDate(year, month, 1))
        return std::nullopt;
    return QDate(year, month, 1);
}

} // namespace kelvarin
