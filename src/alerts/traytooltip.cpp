/*
 * Builds the tray tooltip from up to two lines, the count of due reminders and the next one to
 * come, under the program's name; with neither, a fixed sentence takes their place.
 */
#include "alerts/traytooltip.h"

#include "rules/displayformat.h"

using namespace Qt::StringLiterals;

namespace kelvarin {

namespace {

// The ellipsis counts too: a line of 61 characters is cut to 59 plus '…'.
constexpr qsizetype kNoteLength = 60;

QString firstLine(const QString &note)
{
    for (const QString &line : note.split(u'\n')) {
        // Trimming also drops the '\r' that a "\r\n" ending leaves after the split.
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            return trimmed.size() > kNoteLength ? trimmed.left(kNoteLength - 1) + u'…' : trimmed;
    }
    return {};
}

} // namespace

QString trayToolTip(int dueCount, const std::optional<Reminder> &next)
{
    QStringList lines;
    // Tested first, so 1000 already reads "Più di 999"; a count of 0 adds no line.
    if (dueCount >= kToolTipMostCounted)
        lines << u"Più di %1 promemoria scaduti"_s.arg(kToolTipMostCounted - 1);
    else if (dueCount == 1)
        lines << u"1 promemoria scaduto"_s;
    else if (dueCount > 1)
        lines << u"%1 promemoria scaduti"_s.arg(dueCount);
    if (next) {
        const QDateTime when = next->data.toQDateTime();
        QString line = u"Prossimo: "_s
            + programLocale().toString(when, u"ddd dd/MM HH:mm"_s);
        const QString note = firstLine(next->note);
        if (!note.isEmpty())
            line += u" — "_s + note;
        lines << line;
    }
    if (lines.isEmpty())
        return u"Kelvarin: nessun promemoria in arrivo"_s;
    return u"Kelvarin\n"_s + lines.join(u'\n');
}

} // namespace kelvarin
