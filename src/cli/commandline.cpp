/*
 * Runs one kelvarinctl command from its argument list and returns the exit status. run() parses
 * and checks the arguments, settles the data folder and calls the method of the command; listing,
 * adding, export and import open a ReminderStore there through openStore(). Output gathers in
 * m_out and messages in m_err, and month() passes flushSome() to its writers so that a long
 * listing can leave in pieces. The methods read m_dataFolder and m_json, so run() must set both
 * before it calls them.
 */
#include "cli/commandline.h"

#include "cli/clidate.h"
#include "cli/clierrors.h"
#include "cli/daylisting.h"
#include "ical/icalendarfile.h"
#include "rules/beforepost.h"
#include "rules/displayformat.h"
#include "rules/recurrencekind.h"
#include "rules/workingdayrule.h"
#include "settings/atomicsave.h"
#include "settings/settingkeys.h"
#include "store/datafolder.h"
#include "store/reminderstore.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kelvarin {

// What run() has taken from the command line, for the command methods. kindGiven and advanceGiven
// tell an option left out from one given an empty value: an empty --preavviso is refused by add(),
// while a missing one keeps the reminder's default.
struct CommandLine::Options
{
    enum Command { None, Agenda, Month, Add, Due, Export, Import, Sync } command = None;
    QStringList positional;
    bool detail = false;
    QString addDate;
    QString kind;
    bool kindGiven = false;
    QString advance;
    bool advanceGiven = false;
    QString file;
    bool allOrNothing = false;
    bool force = false;
};

namespace {

// The adjacent literals join into one UTF-16 string: the u of the first and the _s of the last
// hold for the whole. Options, limits, statuses and the number of kinds are written out by hand,
// so a change to run() or to the list of kinds has to be repeated here.
QString helpText()
{
    return u"Uso: kelvarinctl COMANDO [OPZIONI]\n"
           "Kelvarin dal terminale: agenda, calendario del mese, nuovi promemoria,\n"
           "promemoria scaduti, importazione ed esportazione iCalendar.\n"
           "\n"
           "Comandi:\n"
           "  --agenda [DATA]            l'agenda di un giorno (oggi se manca la data)\n"
           "  --mese [AAAA-MM]           il calendario del mese (questo mese se manca)\n"
           "      --dettaglio            con tutti i promemoria di ogni giorno\n"
           "  --aggiungi DATA NOTA       aggiunge un promemoria\n"
           "      --tipo TIPO            uno dei 38 tipi di ricorrenza (predefinito \"Singolo\")\n"
           "      --preavviso N          giorni di preavviso, da 0 a 255 (predefinito 0)\n"
           "  --scadenti                 i promemoria scaduti adesso; stato di uscita 1 se\n"
           "                             ce n'è almeno uno, 0 se nessuno\n"
           "  --esporta FILE.ics         esporta i promemoria non spuntati in iCalendar\n"
           "  --importa FILE.ics         importa eventi e attività da un file iCalendar\n"
           "      --tutto-o-niente       non importa nulla se un elemento è errato\n"
           "  --sincronizza              sincronizza con il calendario CalDAV delle opzioni\n"
           "      --forza                anche se cancellerebbe più di metà dei promemoria\n"
           "                             di una parte\n"
           "\n"
           "Opzioni:\n"
           "  --json                     la stessa uscita in JSON\n"
           "  --cartella CARTELLA        usa questa cartella dei dati invece di\n"
           "                             Documenti/Kelvarin_data\n"
           "  --tipi                     elenca i 38 tipi di ricorrenza, uno per riga\n"
           "  -h, --help                 mostra questo aiuto\n"
           "\n"
           "Date: gg/mm/aaaa [hh:mm] oppure ISO 8601 (2026-12-20T09:00).\n"
           "Stato di uscita: 0 riuscito; 1 promemoria scaduti (--scadenti);\n"
           "2 argomenti non validi; 3 database occupato da un altro programma;\n"
           "4 file o database non leggibili o non scrivibili; 5 importazione con\n"
           "elementi rifiutati o ricorrenze non riproducibili; 6 sincronizzazione non\n"
           "riuscita (server, rete, credenziali); 7 sincronizzazione fermata perché\n"
           "cancellerebbe più di metà dei promemoria (ripetere con --forza).\n"_s;
}

// Edit distance, for the kind nearest to a mistyped one.
int distance(const QString &a, const QString &b)
{
    // One row of the edit table is enough: before round i, row[j] is the distance between the
    // first i - 1 letters of a and the first j of b. It starts as 0, 1, 2 and so on, the letters
    // to add to an empty text.
    std::vector<int> row(size_t(b.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // Keeps the value above and to the left, which would otherwise be lost when row[j - 1] is
        // overwritten.
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[size_t(j)];
            const int cost = a[i - 1].toLower() == b[j - 1].toLower() ? 0 : 1;
            // The least of dropping a letter of a, adding one of b, and keeping or replacing one.
            // Letter case costs nothing, so "SINGLO" is at distance 1 from "Singolo", for the
            // missing letter.
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row.back();
}

QString unknownKindMessage(const QString &kind)
{
    QString nearest;
    int best = 4; // further than this is no near miss
    for (const QString &k : recurrenceKindTexts()) {
        const int d = distance(kind, k);
        // Strictly less, so 3 is the largest distance still suggested, and among equally near
        // kinds the first of the list stays.
        if (d < best) {
            best = d;
            nearest = k;
        }
    }
    QString text = u"tipo «"_s % kind % u"» non valido."_s;
    if (!nearest.isEmpty())
        text += u" Forse «"_s % nearest % u"»?"_s;
    text += u" I tipi validi sono:"_s;
    for (const QString &k : recurrenceKindTexts())
        text += u"\n  "_s % k;
    return text;
}

QString dateHint()
{
    return u"usa gg/mm/aaaa [hh:mm] oppure AAAA-MM-GGThh:mm"_s;
}

// The name of the option in QCommandLineParser's (English) error text.
QString quotedName(const QString &error)
{
    // Takes what stands between the first pair of single quotes: "Missing value after '--tipo'."
    // gives --tipo, and a text without quotes gives an empty string. Static, so the pattern is
    // built once.
    static const QRegularExpression re(u"'([^']*)'"_s);
    const auto m = re.match(error);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

CommandLine::CommandLine(const Clock &clock, QString programFolder)
    : m_clock(clock), m_programFolder([folder = std::move(programFolder)] { return folder; })
{
}

// Takes a function rather than a path: openStore() calls it only when it has a database to create,
// so a program folder that is costly to find is not looked for by a mere listing. The other
// constructor wraps its fixed path in such a function.
CommandLine::CommandLine(const Clock &clock, std::function<QString()> programFolder)
    : m_clock(clock), m_programFolder(std::move(programFolder))
{
}

// Appends to m_out, the same buffer the listing writers fill, so the order of the calls is the
// order of the output.
void CommandLine::print(const QString &text)
{
    m_out += text.toUtf8();
}

// Hands the gathered output to the sink once it has reached kListingChunk bytes. Without a sink
// the whole output stays in m_out, and with one the last piece below that size stays there when
// the command ends.
void CommandLine::flushSome()
{
    if (m_sink && m_out.size() >= kListingChunk) {
        m_sink(m_out);
        m_out.resize(0); // keeps the buffer for the next chunk
    }
}

void CommandLine::printJson(const QJsonValue &value)
{
    // QJsonDocument is built from an array or an object, hence the two ways; a value that is
    // neither would come out as an empty object.
    m_out += value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                             : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    m_out += '\n';
}

// Adds one line to m_err and gives status back, so that a command can report and return in one
// statement. importFrom() also calls it for messages that do not end the import, and drops the
// status there.
int CommandLine::fail(int status, const QString &message)
{
    m_err += (u"kelvarinctl: "_s % message % u'\n').toUtf8();
    return status;
}

int CommandLine::run(const QStringList &arguments)
{
    QCommandLineParser parser;
    // With this mode -json is read as --json, not as the four letters j, s, o and n.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{u"h"_s, u"help"_s});
    const QCommandLineOption agenda(u"agenda"_s);
    const QCommandLineOption month(u"mese"_s);
    const QCommandLineOption detail(u"dettaglio"_s);
    const QCommandLineOption add(u"aggiungi"_s, {}, u"DATA"_s);
    const QCommandLineOption kind(u"tipo"_s, {}, u"TIPO"_s);
    const QCommandLineOption advance(u"preavviso"_s, {}, u"N"_s);
    const QCommandLineOption due(u"scadenti"_s);
    const QCommandLineOption exportOption(u"esporta"_s, {}, u"FILE"_s);
    const QCommandLineOption importOption(u"importa"_s, {}, u"FILE"_s);
    const QCommandLineOption allOrNothing(u"tutto-o-niente"_s);
    const QCommandLineOption json(u"json"_s);
    const QCommandLineOption folder(u"cartella"_s, {}, u"CARTELLA"_s);
    const QCommandLineOption kinds(u"tipi"_s);
    const QCommandLineOption sync(u"sincronizza"_s);
    const QCommandLineOption force(u"forza"_s);
    parser.addOptions({help, kinds, agenda, month, detail, add, kind, advance, due, exportOption,
                       importOption, allOrNothing, json, folder, sync, force});

    // parse() only reports errors, where process() would print them and end the program itself;
    // here they go through fail() with the command line's own words and status.
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return fail(ExitUsage, u"opzione sconosciuta: "_s % unknown.first()
                                       % u" (kelvarinctl --help elenca le opzioni)"_s);
        return fail(ExitUsage, u"manca il valore dell'opzione "_s % quotedName(parser.errorText()));
    }
    // Help and the list of kinds are answered before a command is asked for and before the data
    // folder is settled, so they need neither.
    if (parser.isSet(help)) {
        print(helpText());
        return ExitOk;
    }
    if (parser.isSet(kinds)) {
        // For shell completion and scripts: exactly the texts --tipo accepts.
        for (const QString &k : recurrenceKindTexts())
            print(k % u'\n');
        return ExitOk;
    }
    m_json = parser.isSet(json);

    Options o;
    int commands = 0;
    // Counts the commands given and notes the last one; the note is used only after the count has
    // proved to be exactly one.
    auto pick = [&](bool set, Options::Command c) {
        if (set) {
            o.command = c;
            ++commands;
        }
    };
    pick(parser.isSet(agenda), Options::Agenda);
    pick(parser.isSet(month), Options::Month);
    pick(parser.isSet(add), Options::Add);
    pick(parser.isSet(due), Options::Due);
    pick(parser.isSet(exportOption), Options::Export);
    pick(parser.isSet(importOption), Options::Import);
    pick(parser.isSet(sync), Options::Sync);
    if (commands == 0)
        return fail(ExitUsage, u"nessun comando (kelvarinctl --help elenca i comandi)"_s);
    if (commands > 1)
        return fail(ExitUsage, u"un solo comando alla volta"_s);
    for (const QString &name : parser.optionNames()) {
        if (!parser.isSet(name))
            continue;
        // An option that belongs to another command is an error rather than ignored: --mese with
        // --forza stops here. --json and --cartella are not listed because they go with every
        // command.
        const bool misplaced = (name == u"dettaglio" && o.command != Options::Month)
            || ((name == u"tipo" || name == u"preavviso") && o.command != Options::Add)
            || (name == u"tutto-o-niente" && o.command != Options::Import)
            || (name == u"forza" && o.command != Options::Sync);
        if (misplaced)
            return fail(ExitUsage, u"l'opzione --"_s % name % u" non vale per questo comando"_s);
    }
    // value() would quietly take the last of several values, so a second --tipo is refused.
    // Repeating a plain switch such as --json changes nothing and is let through.
    if (parser.values(add).size() > 1 || parser.values(exportOption).size() > 1
        || parser.values(importOption).size() > 1 || parser.values(folder).size() > 1
        || parser.values(kind).size() > 1 || parser.values(advance).size() > 1)
        return fail(ExitUsage, u"un'opzione è data più volte"_s);

    o.positional = parser.positionalArguments();
    o.detail = parser.isSet(detail);
    o.addDate = parser.value(add);
    o.kindGiven = parser.isSet(kind);
    o.kind = parser.value(kind);
    o.advanceGiven = parser.isSet(advance);
    o.advance = parser.value(advance);
    // For commands other than export and import this is empty: a given --importa would itself have
    // counted as a second command.
    o.file = o.command == Options::Export ? parser.value(exportOption) : parser.value(importOption);
    o.allOrNothing = parser.isSet(allOrNothing);
    o.force = parser.isSet(force);
    if (parser.isSet(folder)) {
        m_dataFolder = parser.value(folder);
    } else {
        // Without HOME (a service, "env -i") the folders would hang off the
        // root as "//Documents": the user's home comes from the account then.
        if (qEnvironmentVariableIsEmpty("HOME")) {
            const passwd *account = ::getpwuid(::getuid());
            if (!account || !account->pw_dir || !*account->pw_dir)
                return fail(ExitFailed, u"la variabile HOME non è impostata e la cartella "
                                        "personale non si trova: indicare la cartella dei dati "
                                        "con --cartella CARTELLA"_s);
            // Set before PathToMyDocuments() is asked, and for the whole process, so that code
            // reading HOME later finds the same folder. The text is copied at once, as the record
            // belongs to the C library and a later lookup may overwrite it.
            qputenv("HOME", account->pw_dir);
        }
        m_dataFolder = PathToMyDocuments();
    }
    if (!m_dataFolder.isEmpty())
        m_dataFolder = QDir::cleanPath(m_dataFolder);

    // -1 sets no limit, because the words after --aggiungi DATA are the note. Any other limit is
    // also the index of the first argument too many: in "--mese 2026-12 2027-01" the limit is 1,
    // and at(1), 2027-01, is the one named in the message.
    const qsizetype maxPositional = o.command == Options::Add ? -1
        : (o.command == Options::Agenda || o.command == Options::Month) ? 1
                                                                        : 0;
    if (maxPositional >= 0 && o.positional.size() > maxPositional)
        return fail(ExitUsage, u"argomento inatteso: "_s % o.positional.at(maxPositional));

    // Called once the command line as a whole is accepted, and before a store or a file is opened
    // for writing. add() checks its date, kind and advance only later, so the hook may have run
    // for a command that then stores nothing.
    if (m_beforeWriting
        && (o.command == Options::Add || o.command == Options::Export || o.command == Options::Import
            || o.command == Options::Sync))
        m_beforeWriting();
    // The this-> below is needed where a local option has the name of a method: agenda, month, add
    // and due alone would mean the QCommandLineOption.
    switch (o.command) {
    case Options::Agenda:
        return this->agenda(o);
    case Options::Month:
        return this->month(o);
    case Options::Add:
        return this->add(o);
    case Options::Due:
        return this->due(o);
    case Options::Export:
        return exportTo(o);
    case Options::Import:
        return importFrom(o);
    case Options::Sync:
        return synchronize(o.force);
    case Options::None:
        break;
    }
    // Left for Options::None, which the count of commands has already turned away.
    return ExitUsage;
}

// The setting goes with the data folder, so --cartella also decides whether Saturday counts as a
// holiday, and m_dataFolder must be settled before the call.
bool CommandLine::saturdayIsHoliday() const
{
    return saturdayHolidayIn(m_dataFolder);
}

// Reports the error that lastError() holds at the moment of the call. Busy has a status of its
// own, so that a script can tell a database in use, worth another try, from one that cannot be
// read or written.
int CommandLine::storeFailure(const ReminderStore &store)
{
    const StoreResult e = store.lastError();
    const bool busy = e.error == StoreError::Busy;
    return fail(busy ? ExitBusy : ExitFailed, commandLineMessage(e));
}

// Opens the store, first creating folder and database when create is set. ExitOk does not mean
// that the store is open: without create, a missing database gives ExitOk with *present false, and
// the caller must look at *present before it asks the store for rows.
int CommandLine::openStore(ReminderStore &store, bool create, bool *present, bool listing)
{
    *present = store.databaseExists();
    if (!*present) {
        // No database yet is no failure for a command that only reads: the agenda is empty,
        // nothing is due, and the status stays 0.
        if (!create)
            return ExitOk;
        // The folder comes first, since the store's database is to be made in it. A failure of
        // either step ends the command before anything is opened.
        const StoreResult folder = createDataFolder(m_dataFolder);
        if (!folder)
            return fail(ExitFailed, commandLineMessage(folder));
        const StoreResult made = store.createDatabase(m_programFolder() % u"/Zol.mdb"_s);
        if (!made)
            return fail(ExitFailed, commandLineMessage(made));
        *present = true;
    }
    // A listing needs only the rows: it opens straight on the engine.
    const StoreResult opened = listing ? store.openDirect() : store.open();
    if (!opened) {
        // The program's own text for a locked file speaks of restarting it.
        const bool busy = opened.error == StoreError::Busy;
        return fail(busy ? ExitBusy : ExitFailed, commandLineMessage(opened) % u'\n'
                                                      % QDir::toNativeSeparators(store.databasePath()));
    }
    store.migrate();
    return ExitOk;
}

// Places the not-done rows on the days from first to last, both included. The limit for the read
// is midnight after last, so for a listing that ends on 31 January a row of that day at 23:59 is
// still read. Without a database the builder gets no rows, and the listing of the empty days is
// made all the same.
int CommandLine::listDays(ReminderStore &store, bool present, QDate first, QDate last,
                          bool withRows, DayListing *listing)
{
    DayListingBuilder builder(first, last, saturdayIsHoliday(), withRows);
    if (present) {
        // No row takes less than 32 bytes of the file, nor the notes more
        // than the file holds; a larger file grows past the capped room.
        const qint64 size = QFileInfo(store.databasePath()).size();
        // A file of 3,200,000 bytes reserves room for 100,000 rows and 3,200,000 bytes of notes.
        // The caps are 1,048,576 rows, reached at 32 MiB of file, and 64 MiB of notes.
        builder.reserve(qsizetype(std::min<qint64>(size / 32, 1 << 20)),
                        qsizetype(std::min<qint64>(size, 1 << 26)));
    }
    // Rows stored after the last day cannot fall on any of the days.
    if (present
        && !store.visitNotDoneBefore(DateTime::fromDate(last.addDays(1)),
                                     [&builder](const ReminderRowView &r) { builder.add(r); }))
        return storeFailure(store);
    *listing = builder.finish();
    // Such a row cannot be placed on a day, so the whole listing is given up. The callers write
    // their output only after this method has succeeded, so no partial listing precedes the
    // message.
    if (listing->missingInitialDayId)
        return fail(ExitFailed, u"il promemoria n. "_s % QString::number(*listing->missingInitialDayId)
                                    % u" ha un tipo che torna al giorno iniziale ma non ne ha uno"_s);
    return ExitOk;
}

// Lists a single day, as a range that begins and ends on it. The date is checked before the store
// is opened.
int CommandLine::agenda(const Options &o)
{
    QDate day;
    if (o.positional.isEmpty()) {
        day = m_clock.now().date();
    } else {
        const auto parsed = parseCliDateTime(o.positional.first());
        if (!parsed)
            return fail(ExitUsage, u"data «"_s % o.positional.first() % u"» non valida: "_s % dateHint());
        // Only the date counts here: a time typed with it is dropped.
        day = parsed->date();
    }
    ReminderStore store(m_dataFolder);
    bool present = false;
    if (const int s = openStore(store, false, &present, true); s != ExitOk)
        return s;
    DayListing listing;
    if (const int s = listDays(store, present, day, day, true, &listing); s != ExitOk)
        return s;
    if (m_json)
        printJson(agendaJson(listing));
    else
        writeAgendaText(m_out, listing);
    return ExitOk;
}

// Lists a whole month, with the rows of each day only when --dettaglio asks for them. All rows are
// read before the writing starts, so a store failure cannot come after pieces of the output have
// already gone to the sink.
int CommandLine::month(const Options &o)
{
    QDate first;
    if (o.positional.isEmpty()) {
        const QDate today = m_clock.now().date();
        first = QDate(today.year(), today.month(), 1);
    } else {
        const auto parsed = parseCliMonth(o.positional.first());
        if (!parsed)
            return fail(ExitUsage, u"mese «"_s % o.positional.first()
                                       % u"» non valido: usa AAAA-MM oppure mm/aaaa"_s);
        first = *parsed;
    }
    // One less than the length, as first is itself a day of the range: for February 2026, 1 + 27
    // gives the 28th.
    const QDate last = first.addDays(first.daysInMonth() - 1);
    ReminderStore store(m_dataFolder);
    bool present = false;
    if (const int s = openStore(store, false, &present, true); s != ExitOk)
        return s;
    DayListing listing;
    if (const int s = listDays(store, present, first, last, o.detail, &listing); s != ExitOk)
        return s;
    if (m_json)
        writeMonthJson(m_out, listing, first, o.detail, [this] { flushSome(); });
    else
        writeMonthText(m_out, listing, first, o.detail, [this] { flushSome(); }, m_columns);
    return ExitOk;
}

// Stores one reminder. Date, kind, advance and note are all checked before openStore(), which
// would create a missing database here: a mistyped command leaves no new folder or file behind.
int CommandLine::add(const Options &o)
{
    const auto date = parseCliDateTime(o.addDate);
    if (!date)
        return fail(ExitUsage, u"data «"_s % o.addDate % u"» non valida: "_s % dateHint());
    Reminder r;
    r.data = *date;
    if (o.kindGiven) {
        // The letter case is no near miss: the kind's own text is stored.
        const RecurrenceKind *kind = LookupKind(o.kind);
        // Runs to an effect only when the exact lookup found nothing; the first kind equal but for
        // letter case is then taken, so "singolo" is stored as "Singolo".
        for (const RecurrenceKind &k : recurrenceKinds()) {
            if (!kind && o.kind.compare(k.text(), Qt::CaseInsensitive) == 0)
                kind = &k;
        }
        if (!kind)
            return fail(ExitUsage, unknownKindMessage(o.kind));
        r.tipo = kind->text();
    }
    if (o.advanceGiven) {
        bool ok = false;
        // toInt() clears ok for an empty text, for letters and for a number too large for an int,
        // so these are refused along with -1 and 256.
        const int n = o.advance.trimmed().toInt(&ok);
        if (!ok || n < 0 || n > 255)
            return fail(ExitUsage, u"preavviso «"_s % o.advance
                                       % u"» non valido: un numero intero da 0 a 255"_s);
        r.ggant = n;
    }
    if (o.positional.isEmpty())
        return fail(ExitUsage, u"manca la nota del promemoria"_s);
    // The shell has already split the words, so an unquoted note is put together again with single
    // blanks. A time must be quoted with its date: in "--aggiungi 20/12/2026 09:00 dentista" the
    // 09:00 becomes part of the note.
    r.note = o.positional.join(u' ');
    // A working-day kind goes to the day its rule gives, and says so.
    QString moved;
    if (const RecurrenceKind *kind = LookupKind(r.tipo)) {
        // A value comes back only when the date has to change. The message is made from the old
        // date, so it must be built before r.data is replaced.
        if (const auto ruleDay = workingDayOnRule(*kind, r.data.date(), saturdayIsHoliday())) {
            moved = offRuleMoved(*kind, r.data.date(), *ruleDay);
            r.data = r.data.replaceDate(ruleDay->year(), ruleDay->month(), ruleDay->day());
        }
    }
    // Last of the changes to the reminder, so that it works on the date already moved.
    applyBeforePost(r);

    ReminderStore store(m_dataFolder);
    bool present = false;
    if (const int s = openStore(store, true, &present); s != ExitOk)
        return s;
    const auto id = store.insertReminder(r);
    if (!id)
        return storeFailure(store);
    // The ID is known only after the insertion, and both forms of the report below show it.
    r.id = *id;
    if (m_json) {
        QJsonObject entry = reminderJson(r);
        if (!moved.isEmpty())
            entry.insert(u"spostato"_s, moved);
        printJson(entry);
    } else {
        print(u"Aggiunto il promemoria n. "_s % QString::number(r.id) % u": "_s
              % formatDateTime(r.data) % u", "_s % r.tipo % u", preavviso "_s
              % QString::number(r.ggant) % (r.ggant == 1 ? u" giorno\n"_s : u" giorni\n"_s));
        if (!moved.isEmpty())
            print(moved % u".\n"_s);
    }
    return ExitOk;
}

// Lists the reminders due now and tells by the exit status whether there are some, so a script
// need not read the output. A missing database counts as nothing due.
int CommandLine::due(const Options &)
{
    ReminderStore store(m_dataFolder);
    bool present = false;
    if (const int s = openStore(store, false, &present); s != ExitOk)
        return s;
    QList<Reminder> rows;
    if (present) {
        // The returned set does not tell a failed read from an empty one, so lastError() is asked
        // before the rows are used. Without this check a failure would look like nothing due.
        const RowSet set = store.dueList(m_clock.now());
        if (!store.lastError())
            return storeFailure(store);
        rows = set.rows();
    }
    if (m_json) {
        QJsonArray a;
        for (const Reminder &r : std::as_const(rows))
            a.append(reminderJson(r));
        printJson(a);
    } else {
        for (const Reminder &r : std::as_const(rows)) {
            QString note = r.note;
            // Keeps each reminder on one output line. The pair \r\n goes first: with \n replaced
            // before it, a \r would stay in the text. "pane\r\nlatte" becomes "pane / latte".
            note.replace(u"\r\n"_s, u" / "_s).replace(u'\n', u" / "_s);
            print(formatShortDate(r.data.date()) % u' ' % formatLongTime(r.data.time()) % u"  "_s
                  % r.tipo % u"  preavviso "_s % QString::number(r.ggant) % u"  "_s % note % u'\n');
        }
    }
    return rows.isEmpty() ? ExitOk : ExitDue;
}

// Writes the not-done reminders to an iCalendar file, one by one as the store hands them over. The
// UIDs and the rows are read within one transaction, which is committed after the file. Without a
// database a calendar with no events is still written.
int CommandLine::exportTo(const Options &o)
{
    if (!o.positional.isEmpty())
        return fail(ExitUsage, u"argomento inatteso: "_s % o.positional.first());
    ReminderStore store(m_dataFolder);
    bool present = false;
    if (const int s = openStore(store, false, &present); s != ExitOk)
        return s;
    const QString name = QDir::toNativeSeparators(o.file);
    AtomicFileWriter file;
    // For failures of the file, not of the store: it gives up the transaction when there is a
    // database and reports file.error(). Store failures below roll back and go to storeFailure()
    // instead.
    auto fileFailure = [&] {
        if (present)
            store.rollback();
        return fail(ExitFailed, u"non posso scrivere il file "_s % name % u": "_s
                                    % systemErrorText(file.error()));
    };
    // Opened before the work on the UIDs, so that a path that cannot be written ends the command
    // with the reminders untouched.
    if (!file.open(o.file))
        return fileFailure();
    // Every exported reminder has a UID that this database knows again, so
    // that importing the file back adds nothing twice.
    if (present && (!store.migrateUid() || !store.beginTransaction())) {
        const int status = storeFailure(store);
        store.rollback();
        return status;
    }
    std::optional<DateTime> first;
    if (present) {
        first = store.firstNotDoneDate();
        // No date may mean no reminders or a failed read; lastError() tells the two apart.
        if (!store.lastError()) {
            store.rollback();
            return storeFailure(store);
        }
    }
    // The writer does not hold the calendar whole: it passes its text to this function piece by
    // piece, and a failed write comes back through the result of add() or finish().
    CalendarWriter calendar(saturdayIsHoliday(), m_clock.now(), first,
                            [&file](const QByteArray &text) { return file.write(text); });
    if (present
        && !store.visitNotDoneWithUid([&calendar](const Reminder &r, const QString &uid) {
               return calendar.add(r, uid);
           })) {
        // The visit ends with false for two reasons, a failed read or an add() that could not
        // write. When the store has no error to show, the file is to blame.
        if (!store.lastError()) {
            store.rollback();
            return storeFailure(store);
        }
        return fileFailure();
    }
    // The order matters: the closing text must be written before the file is committed, and when
    // finish() fails commit() is not reached.
    if (!calendar.finish() || !file.commit())
        return fileFailure();
    if (present && !store.commit()) {
        store.rollback();
        return storeFailure(store);
    }

    if (m_json) {
        printJson(QJsonObject{{u"file"_s, o.file},
                              {u"esportati"_s, calendar.events()},
                              {u"approssimati"_s,
                               QJsonArray::fromStringList(calendar.approximations())}});
    } else {
        print(u"Esportati "_s % QString::number(calendar.events()) % u" promemoria in "_s % name
              % u".\n"_s);
        for (const QString &a : calendar.approximations())
            print(u"  regola approssimata: "_s % a % u'\n');
    }
    return ExitOk;
}

namespace {

// Compact and without a line end, so that importFrom() can join the objects with commas.
QByteArray jsonText(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray problemsJson(const QList<ImportProblem> &problems)
{
    QJsonArray a;
    for (const ImportProblem &p : problems)
        a.append(QJsonObject{{u"riga"_s, p.line}, {u"motivo"_s, p.text}});
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

} // namespace

// Imports an iCalendar file. readCalendar() drives the work through two callbacks: ready opens the
// store and begins the transaction, and onItem stores one item at a time. Both can only answer yes
// or no, so the details of a failure wait in storeStatus or in the store's last error and are
// looked at after the reading, where the transaction is also committed or rolled back.
int CommandLine::importFrom(const Options &o)
{
    if (!o.positional.isEmpty())
        return fail(ExitUsage, u"argomento inatteso: "_s % o.positional.first());
    const QString name = QDir::toNativeSeparators(o.file);
    const QFileInfo info(o.file);
    if (!info.exists())
        return fail(ExitFailed, u"il file "_s % name % u" non esiste"_s);
    if (!info.isFile())
        return fail(ExitFailed, name % u" non è un file"_s);
    if (info.size() > kMaxCalendarBytes)
        return fail(ExitFailed, u"il file "_s % name % u" è troppo grande (oltre "_s
                                    % QString::number(kMaxCalendarBytes / (1024 * 1024))
                                    % u" MB): non importato"_s);
    QFile file(o.file);
    if (!file.open(QIODevice::ReadOnly))
        return fail(ExitFailed, u"non posso leggere il file "_s % name % u": "_s
                                    % italianDetail(file.errorString()));

    // The file is checked whole before the database is touched; the items
    // then go in one transaction, as they are read, and the report waits
    // for the commit.
    ReminderStore store(m_dataFolder);
    // Tells the file-error path below whether ready got as far as a transaction, as only then is
    // there something to roll back.
    bool inTransaction = false;
    int storeStatus = ExitOk;
    // On failure the message is already in m_err, and storeStatus keeps the exit status for later.
    auto ready = [&] {
        bool present = false;
        if (const int s = openStore(store, true, &present); s != ExitOk) {
            storeStatus = s;
            return false;
        }
        // The UID step comes before the transaction and before the first item, because onItem
        // searches and stores by UID.
        if (!store.migrateUid() || !store.beginTransaction()) {
            storeStatus = storeFailure(store);
            return false;
        }
        inTransaction = true;
        return true;
    };

    QByteArray report;
    QByteArray importedJson;
    QJsonArray already;
    QStringList ruleLostMessages;
    int written = 0;
    int duplicates = 0;
    int ruleLost = 0;
    // Returns true to go on with the next item, also after a duplicate, and false to stop at a
    // store failure. What it gathers is not shown yet, as a rollback may still undo the rows.
    auto onItem = [&](const ImportedItem &item) {
        const QString where = u"riga "_s % QString::number(item.line) % u": "_s;
        // Rows written earlier in this transaction count too.
        const auto exists = store.uidExists(item.uid);
        // Three answers are possible: no value when the question itself failed, true for a UID
        // already there, false for a new one. The first must be told apart, or a failure would
        // pass for an answer.
        if (!exists)
            return false;
        if (*exists) {
            ++duplicates;
            already.append(item.line);
            if (!m_json)
                report += (where % u"già presente, non importato di nuovo\n"_s).toUtf8();
            return true;
        }
        const auto id = store.insertReminder(item.reminder, item.uid);
        if (!id)
            return false;
        ++written;
        Reminder r = item.reminder;
        r.id = *id;
        if (m_json) {
            QJsonObject entry = reminderJson(r);
            entry.insert(u"riga"_s, item.line);
            entry.insert(u"uid"_s, item.uid);
            entry.insert(u"approssimazioni"_s, QJsonArray::fromStringList(item.approximations));
            if (!item.moved.isEmpty())
                entry.insert(u"spostato"_s, item.moved);
            // The objects are joined as text, with a comma before each but the first; the brackets
            // around them are added when the output is written.
            if (!importedJson.isEmpty())
                importedJson += ',';
            importedJson += jsonText(entry);
        } else {
            QString lines = where % u"importato: "_s % formatDateTime(r.data) % u", "_s % r.tipo
                % u'\n';
            if (!item.moved.isEmpty())
                lines += where % item.moved % u'\n';
            for (const QString &a : item.approximations)
                lines += where % u"approssimato: "_s % a % u'\n';
            report += lines.toUtf8();
        }
        if (item.ruleLost) {
            // The counter goes on past the limit while the messages stop there, so the exit status
            // still takes account of each such item.
            if (++ruleLost <= kMaxListedProblems)
                ruleLostMessages << name % u", "_s % where
                        % u"ricorrenza che Kelvarin non sa ripetere: importato come \"Singolo\" "
                          "con la regola nella nota"_s;
        }
        return true;
    };
    // The time allowed grows out of the file's size, which the check above has already limited.
    const ParsedCalendar parsed = readCalendar(file, saturdayIsHoliday(),
                                               importTimeBudgetMs(info.size()), ready, onItem);
    // The results are looked at from the widest failure to the narrowest: the file as a whole,
    // then opening the store, then an item that could not be stored, then items refused one by
    // one.
    if (!parsed.fileError.isEmpty()) {
        if (inTransaction)
            store.rollback();
        return fail(ExitFailed, name % u", riga "_s % QString::number(parsed.fileErrorLine) % u": "_s
                                    % parsed.fileError % u". Nessun promemoria importato."_s);
    }
    // ready has failed and its message is already written, so adding another here would report the
    // same failure twice.
    if (storeStatus != ExitOk)
        return storeStatus;
    if (parsed.stopped) {
        // The first error is the one to tell; the rollback keeps it.
        store.rollback();
        return storeFailure(store);
    }
    // Refused items do not stop the import. fail() is used only to write the line, and the status
    // it returns is dropped.
    for (const ImportProblem &p : parsed.refused)
        fail(ExitFailed, name % u", riga "_s % QString::number(p.line) % u": "_s % p.text
                             % u": elemento non importato"_s);
    // The list may be shorter than the count: with 120 items refused and 100 of them listed, this
    // line speaks of the other 20.
    if (parsed.refusedCount > parsed.refused.size())
        fail(ExitFailed, name % u": altri "_s
                             % QString::number(parsed.refusedCount - parsed.refused.size())
                             % u" elementi non importati"_s);
    // Comes after the messages above, so the user still reads which items were refused.
    // Duplicates, skipped items and lost rules do not set it off.
    if (o.allOrNothing && parsed.refusedCount > 0) {
        store.rollback();
        return fail(ExitFailed, u"nessun promemoria importato (--tutto-o-niente)"_s);
    }
    if (!store.commit()) {
        store.rollback();
        return storeFailure(store);
    }
    // Held back until the commit has succeeded, since these lines say that the items were
    // imported.
    for (const QString &m : std::as_const(ruleLostMessages))
        fail(ExitImportPartial, m);

    if (m_json) {
        // Built by hand because the imported objects are already text. The keys are in
        // alphabetical order, the order in which QJsonObject would write them.
        m_out += "{\"gia_presenti\":" + QJsonDocument(already).toJson(QJsonDocument::Compact)
            + ",\"importati\":[" + importedJson + "],\"rifiutati\":" + problemsJson(parsed.refused)
            + ",\"saltati\":" + problemsJson(parsed.skipped) + "}\n";
    } else {
        m_out += report;
        for (const ImportProblem &p : parsed.skipped)
            print(u"riga "_s % QString::number(p.line) % u": "_s % p.text % u'\n');
        // Uses the counts and not the lengths of the lists, which may leave items out.
        print(u"Importati "_s % QString::number(written) % u" promemoria; "_s
              % QString::number(duplicates) % u" già presenti; "_s
              % QString::number(parsed.skippedCount) % u" saltati; "_s
              % QString::number(parsed.refusedCount) % u" rifiutati.\n"_s);
    }
    // Duplicates and skipped items still count as success, so importing the same file twice can
    // end with ExitOk. A refused item or a rule kept only in the note gives ExitImportPartial,
    // although the rest is stored.
    return parsed.refusedCount == 0 && ruleLost == 0 ? ExitOk : ExitImportPartial;
}

} // namespace kelvarin
