/*
 * Drives the reminder editor through its commands and compares what it shows with what the
 * database holds. Before each test a new fixture supplies a store, a clock set to a fixed moment
 * and an alert cycle, and the editor is built on top of them. Typed values stay in the editor's
 * record until a save, which may ask a question, refuse, or write the row and run an alert cycle.
 * That cycle can in turn ask the editor to refresh or reload, which happens in idle(). Scripted
 * prompts answer the questions and keep the last text shown.
 */
#include "../alerts/alertfixture.h"

#include "editor/editorlogic.h"
#include "rules/displayformat.h"

#include <QTest>

using namespace kelvarin;
using namespace kelvarin::test;
using namespace Qt::StringLiterals;

// The editing rules on a real database file, with the real alert cycle behind
// them; every alert cycle the editor starts is counted.
class TestEditorLogic : public QObject
{
    Q_OBJECT

private:
    // The editor works on this fixture's store, clock and cycle, so the fixture must outlive it.
    // The order of the members gives that too, as they are destroyed in reverse.
    std::unique_ptr<CycleFixture> fx;
    FakePrompts prompts;
    std::unique_ptr<EditorLogic> logic;
    // Counts the cycles the editor starts through its runner. Ticks a test makes directly on the
    // fixture are not included.
    int cycles = 0;

    // The starting moment of the clock. Its 40 seconds matter: they show whether a value was cut
    // to the minute or left as it was.
    static DateTime now() { return DateTime::encode(2025, 3, 12, 9, 15, 40); }

    // Reads the row from the store and not from the editor's record, so a comparison with it
    // proves that a change was really saved.
    Reminder stored(qint64 id) { return fx->store->reminder(id).value(); }
    int rowCount() { return fx->store->allReminders().count(); }

private Q_SLOTS:
    // Runs before every data row as well as every plain test, so each row starts with a new
    // fixture and a count of zero.
    void init()
    {
        MessageBox::reset();
        MessageBox::setSuppressed(true);
        prompts = FakePrompts();
        fx = std::make_unique<CycleFixture>(now());
        logic = std::make_unique<EditorLogic>(*fx->store, fx->clock);
        logic->setAlertCycle(&fx->cycle());
        logic->setPrompts(&prompts);
        cycles = 0;
        // The runner counts first and then runs the real tick, so the refresh requests the editor
        // meets later are those a real cycle sets.
        logic->setCycleRunner([this] {
            ++cycles;
            fx->cycle().tick();
        });
    }

    void cleanup()
    {
        // Every notice and question went through the prompts, none to a box.
        QCOMPARE(MessageBox::shownCount(), 0);
        // The editor goes first, while the store and the cycle it was given still exist.
        logic.reset();
        fx.reset();
    }

    // The answer column matters only where a question is expected. In the rows without one, a
    // question that came anyway would fail the count of prompts.
    void workingDayOffItsRuleIsOffered_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("tipo");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("question"); // empty: none asked
        QTest::addColumn<bool>("saved");
        QTest::addColumn<DateTime>("storedDate");

        // 31/01/2027 is a Sunday. With Saturday counted as a holiday, the last working day of the
        // month is Friday 29/01.
        const QString sunday = u"Il 31/01/2027 non è l'ultimo giorno lavorativo del mese: usare "
                               "venerdì 29/01/2027?"_s;
        QTest::newRow("month end on a Sunday, Yes: Friday")
            << u"31/01/2027 08:30"_s << u"Fine mese (lavorativo)"_s << true << sunday << true
            << DateTime::encode(2027, 1, 29, 8, 30);
        QTest::newRow("month end on a Sunday, No: still editing, nothing saved")
            << u"31/01/2027 08:30"_s << u"Fine mese (lavorativo)"_s << false << sunday << false
            << DateTime();
        // Easter 2027 falls on 28 March, so Monday the 29th is a public holiday and the next
        // working day is Tuesday the 30th.
        QTest::newRow("daily working day on Easter Monday, Yes: Tuesday")
            << u"29/03/2027 07:00"_s << u"Giornaliero (lavorativo)"_s << true
            << u"Il 29/03/2027 non è un giorno lavorativo: usare martedì 30/03/2027?"_s << true
            << DateTime::encode(2027, 3, 30, 7, 0);
        QTest::newRow("on its rule: no question")
            << u"29/01/2027 08:30"_s << u"Fine mese (lavorativo)"_s << false << QString() << true
            << DateTime::encode(2027, 1, 29, 8, 30);
        QTest::newRow("a plain kind on a Sunday: no question")
            << u"31/01/2027 08:30"_s << u"Fine mese"_s << false << QString() << true
            << DateTime::encode(2027, 1, 31, 8, 30);
    }
    void workingDayOffItsRuleIsOffered()
    {
        QFETCH(QString, typed);
        QFETCH(QString, tipo);
        QFETCH(bool, yes);
        QFETCH(QString, question);
        QFETCH(bool, saved);
        QFETCH(DateTime, storedDate);
        // Without this, Saturday 30/01/2027 could count as a working day and the date offered at
        // month end would be another one.
        logic->setSaturdayIsHoliday([] { return true; });
        QVERIFY(logic->open());
        const int before = rowCount();
        QVERIFY(logic->command(NavCommand::Insert));
        logic->setDateText(typed);
        logic->setTipo(tipo);
        if (!question.isEmpty())
            prompts.setNextAnswer(yes);
        const int asked = prompts.shownCount();
        const bool posted = logic->command(NavCommand::Post);
        // The difference is taken because the prompts keep counting. It must be exactly one
        // question, or none.
        QCOMPARE(prompts.shownCount() - asked, question.isEmpty() ? 0 : 1);
        if (!question.isEmpty())
            QCOMPARE(prompts.lastText(), question);
        if (!saved) {
            QVERIFY(!posted);
            QCOMPARE(logic->state(), EditorLogic::State::Insert);
            QCOMPARE(rowCount(), before);
            // A refused offer leaves the typed date in the record, but in the display format:
            // "31/01/2027 08:30" comes back as "31/01/2027 08:30:00".
            QCOMPARE(logic->record().dateText, formatDateTime(parseDateTime(typed).value()));
            return;
        }
        QVERIFY(posted);
        QCOMPARE(rowCount(), before + 1);
        QCOMPARE(stored(logic->currentId().value()).data, storedDate);
        QCOMPARE(logic->record().dateText, formatDateTime(storedDate));
    }

    // Kinds tied to a day of the month store that day on saving, while month-end and weekly kinds
    // store none. The rows use the 31st, where the day kept and the month end are easily confused.
    void postSettlesDateAndInitialDay_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("tipo");
        QTest::addColumn<DateTime>("storedDate");
        QTest::addColumn<int>("ggIniziale"); // 0: none

        // What 10:30:45 becomes once the save has cut the seconds.
        const DateTime cut = DateTime::encode(2025, 1, 31, 10, 30, 0);
        QTest::newRow("Mensile keeps the day, seconds cut") << u"31/01/2025 10:30:45"_s << u"Mensile"_s << cut << 31;
        QTest::newRow("Decennale keeps the day") << u"31/01/2025 10:30:45"_s << u"Decennale"_s << cut << 31;
        QTest::newRow("Fine mese keeps none") << u"31/01/2025 10:30:45"_s << u"Fine mese"_s << cut << 0;
        QTest::newRow("Annuale - fine mese keeps none") << u"31/01/2025 10:30:45"_s << u"Annuale - fine mese"_s << cut << 0;
        QTest::newRow("Settimanale keeps none") << u"31/01/2025 10:30:45"_s << u"Settimanale"_s << cut << 0;
        QTest::newRow("date alone is midnight") << u"05/02/2025"_s << u"Trimestrale"_s
                                                << DateTime::encodeDate(2025, 2, 5) << 5;
    }

    void postSettlesDateAndInitialDay()
    {
        QFETCH(QString, typed);
        QFETCH(QString, tipo);
        QFETCH(DateTime, storedDate);
        QFETCH(int, ggIniziale);

        QVERIFY(logic->open());
        QVERIFY(logic->command(NavCommand::Insert));
        logic->setDateText(typed);
        logic->setTipo(tipo);
        QVERIFY(logic->command(NavCommand::Post));
        QCOMPARE(logic->state(), EditorLogic::State::Browse);
        const Reminder r = stored(logic->currentId().value());
        QCOMPARE(r.data, storedDate);
        // 0 can stand for no day here because no month has a day 0.
        QCOMPARE(r.ggIniziale.value_or(0), ggIniziale);
        QCOMPARE(r.tipo, tipo);
        QCOMPARE(logic->record().dateText, formatDateTime(storedDate));
    }

    void insertOnEmptyTableThenCancel()
    {
        QVERIFY(logic->open());
        QVERIFY(!logic->recordControlsEnabled());
        QVERIFY(logic->command(NavCommand::Insert));
        QCOMPARE(cycles, 0); // Insert runs no alert cycle
        QVERIFY(logic->recordControlsEnabled());
        QCOMPARE(logic->state(), EditorLogic::State::Insert);
        // The proposed date is the clock's time with its seconds. They are cut only by a save, not
        // by Insert.
        QCOMPARE(logic->record().dateText, u"12/03/2025 09:15:40"_s);
        QCOMPARE(logic->record().tipo, u"Singolo"_s);
        QCOMPARE(logic->record().ggantText, u"0"_s);
        QVERIFY(!logic->record().fatto);
        QVERIFY(!logic->record().visto);
        // A record being inserted has no ID until it is posted, so code that needs the ID must
        // wait for the save.
        QVERIFY(!logic->currentId());

        QVERIFY(logic->command(NavCommand::Cancel));
        // Cancel runs a cycle even though nothing was written.
        QCOMPARE(cycles, 1);
        QVERIFY(!logic->recordControlsEnabled());
        QCOMPARE(rowCount(), 0);
    }

    // The stored date is 20/03/2025, eight days after the clock, and the row starts as seen. What
    // decides is whether the saved date differs from the stored one, not whether the field was
    // typed in.
    void vistoAfterAnEdit_data()
    {
        QTest::addColumn<QString>("storedTime"); // hh:mm:ss of the stored date
        QTest::addColumn<QString>("newDate");    // empty: the date is not touched
        QTest::addColumn<bool>("vistoAfter");
        // Not yet due, so the cycle after the save marks nothing seen.

        QTest::newRow("note only, whole minute") << u"08:00:00"_s << QString() << true;
        QTest::newRow("date changed") << u"08:00:00"_s << u"21/03/2025 08:00:00"_s << false;
        QTest::newRow("date rewritten unchanged") << u"08:00:00"_s << u"20/03/2025 08:00:00"_s << true;
        // Saving cuts the seconds, which rewrites the date field.
        QTest::newRow("note only, seconds in the date") << u"08:00:20"_s << QString() << false;
    }

    void vistoAfterAnEdit()
    {
        QFETCH(QString, storedTime);
        QFETCH(QString, newDate);
        QFETCH(bool, vistoAfter);

        const QTime t = QTime::fromString(storedTime, u"HH:mm:ss"_s);
        const qint64 id = fx->add(DateTime::encode(2025, 3, 20, t.hour(), t.minute(), t.second()),
                                  u"Settimanale"_s, true);
        QVERIFY(logic->open());
        // The only row in the table, so opening the editor shows it.
        QCOMPARE(logic->currentId(), id);
        logic->setNote(u"Riunione spostata"_s);
        if (!newDate.isEmpty())
            logic->setDateText(newDate);
        // Setting a field is enough to go from Browse to Edit. No separate command is needed.
        QCOMPARE(logic->state(), EditorLogic::State::Edit);
        QVERIFY(logic->command(NavCommand::Post));
        const Reminder r = stored(id);
        QCOMPARE(r.note, u"Riunione spostata"_s);
        QCOMPARE(r.visto, vistoAfter);
    }

    // The copy takes over every field compared here except visto, which starts again as false even
    // though fatto stays true. All source fields differ from their defaults where it matters, so a
    // field left out of the copy would be noticed.
    void duplicateOfATickedReminder()
    {
        Reminder src;
        src.data = DateTime::encode(2025, 4, 15, 8, 30);
        src.note = u"Rata del mutuo"_s;
        src.tipo = u"Mensile"_s;
        src.visto = true;
        src.fatto = true;
        src.ggIniziale = 15;
        src.ggant = 3;
        const qint64 id = fx->store->insertReminder(src).value();
        QVERIFY(logic->open());
        QVERIFY(logic->duplicate());
        // Saving the copy counts as one action: one cycle, not one for each step inside duplicate.
        QCOMPARE(cycles, 1);
        QCOMPARE(rowCount(), 2);
        const qint64 copyId = logic->currentId().value();
        QVERIFY(copyId != id);
        const Reminder copy = stored(copyId);
        QCOMPARE(copy.data, src.data);
        QCOMPARE(copy.note, src.note);
        QCOMPARE(copy.tipo, src.tipo);
        QCOMPARE(copy.fatto, true);
        QCOMPARE(copy.visto, false);
        QCOMPARE(copy.ggIniziale, src.ggIniziale);
        QCOMPARE(copy.ggant, 3);
        QCOMPARE(stored(id).visto, true); // the original is untouched
    }

    // The pending note must reach the original as well as the copy, and the editor must end in
    // Browse on the copy. Copying the stored row without saving first would lose the note in both.
    void duplicateSavesThePendingChangeFirst()
    {
        const qint64 id = fx->add(DateTime::encode(2025, 4, 1, 9, 0), u"Singolo"_s);
        QVERIFY(logic->open());
        logic->setNote(u"Portare i documenti"_s);
        QVERIFY(logic->duplicate());
        QCOMPARE(stored(id).note, u"Portare i documenti"_s);
        QCOMPARE(stored(logic->currentId().value()).note, u"Portare i documenti"_s);
        QCOMPARE(logic->state(), EditorLogic::State::Browse);
    }

    // The copy and the original are stored as a save stores them: the time cut
    // to the minute and the initial day taken from the pending date.
    void duplicateFollowsTheBeforeSaveRule_data()
    {
        QTest::addColumn<QString>("tipo");
        QTest::addColumn<QString>("newTipo");
        QTest::addColumn<QString>("newDate");
        QTest::addColumn<DateTime>("expected");
        QTest::addColumn<int>("expectedDay"); // 0: no initial day
        // The row starts on 31/01/2025 with initial day 31. Moved to 15/02 at 08:00:30, it must be
        // stored at 08:00 with day 15, so the old 31 may not survive the move.
        QTest::newRow("Mensile moved, seconds typed")
            << u"Mensile"_s << QString() << u"15/02/2025 08:00:30"_s
            << DateTime::encode(2025, 2, 15, 8, 0) << 15;
        QTest::newRow("Singolo moved, seconds typed")
            << u"Singolo"_s << QString() << u"03/03/2025 10:15:59"_s
            << DateTime::encode(2025, 3, 3, 10, 15) << 0;
        // Changing the kind alone also settles the day: Annuale takes 31 from the date that was
        // kept, and in the next row Singolo drops the 31 that Mensile had.
        QTest::newRow("Singolo made Annuale, date kept")
            << u"Singolo"_s << u"Annuale"_s << QString()
            << DateTime::encode(2025, 1, 31, 8, 0) << 31;
        QTest::newRow("Mensile made Singolo, date kept")
            << u"Mensile"_s << u"Singolo"_s << QString()
            << DateTime::encode(2025, 1, 31, 8, 0) << 0;
    }
    void duplicateFollowsTheBeforeSaveRule()
    {
        QFETCH(QString, tipo);
        QFETCH(QString, newTipo);
        QFETCH(QString, newDate);
        QFETCH(DateTime, expected);
        QFETCH(int, expectedDay);
        Reminder src;
        src.data = DateTime::encode(2025, 1, 31, 8, 0);
        src.tipo = tipo;
        src.note = u"Bolletta"_s;
        // Only the monthly kind starts with an initial day, as a saved row of that kind would
        // have.
        if (tipo == u"Mensile"_s)
            src.ggIniziale = 31;
        const qint64 id = fx->store->insertReminder(src).value();
        QVERIFY(logic->open());
        if (!newDate.isEmpty())
            logic->setDateText(newDate);
        if (!newTipo.isEmpty())
            logic->setTipo(newTipo);
        QVERIFY(logic->duplicate());
        // The 0 of the table becomes an empty optional, so a stored 0 would not pass for no day.
        const std::optional<int> day =
            expectedDay ? std::optional(expectedDay) : std::optional<int>();
        // The rule must hold for both rows: the original saved with the pending change and the
        // copy made from it.
        for (const qint64 stored_id : {id, logic->currentId().value()}) {
            const Reminder r = stored(stored_id);
            QCOMPARE(r.data, expected);
            QCOMPARE(r.ggIniziale, day);
        }
        QVERIFY(logic->currentId().value() != id);
    }

    void deleteAsksFirst_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("rowsAfter");
        QTest::addColumn<int>("cyclesAfter");
        QTest::newRow("No: nothing happens") << false << 2 << 0;
        QTest::newRow("Yes: deleted, one cycle") << true << 1 << 1;
    }

    void deleteAsksFirst()
    {
        QFETCH(bool, answer);
        QFETCH(int, rowsAfter);
        QFETCH(int, cyclesAfter);
        fx->add(DateTime::encode(2025, 5, 2, 9, 0));
        // The editor opens on the latest date, so the row deleted is the one of 2 May and this one
        // of 1 May comes next.
        const qint64 older = fx->add(DateTime::encode(2025, 5, 1, 9, 0));
        QVERIFY(logic->open());
        prompts.setNextAnswer(answer);
        // The command returns false when the user says No, just as it does when a save is refused.
        QCOMPARE(logic->command(NavCommand::Delete), answer);
        QCOMPARE(prompts.lastText(), u"Sei sicuro di voler eliminare questo record?"_s);
        QCOMPARE(rowCount(), rowsAfter);
        QCOMPARE(cycles, cyclesAfter);
        if (answer)
            QCOMPARE(logic->currentId(), older); // the next row is shown
    }

    // The grid is allowed only while no change is pending, and Cancel is enough to allow it again.
    void gridRefusedWhileEditing()
    {
        fx->add(DateTime::encode(2025, 5, 2, 9, 0));
        QVERIFY(logic->open());
        QVERIFY(logic->gridAllowed());
        logic->setNote(u"x"_s);
        QVERIFY(!logic->gridAllowed());
        QVERIFY(logic->command(NavCommand::Cancel));
        QVERIFY(logic->gridAllowed());
    }

    // Closing with a pending change saves it without a question and runs one cycle, the same as a
    // single save would.
    void closeSavesAModifiedRecord()
    {
        const qint64 id = fx->add(DateTime::encode(2025, 5, 2, 9, 0));
        QVERIFY(logic->open());
        logic->setNote(u"Chiamare l'idraulico"_s);
        QVERIFY(logic->close());
        QVERIFY(!logic->isOpen());
        QCOMPARE(stored(id).note, u"Chiamare l'idraulico"_s);
        QCOMPARE(cycles, 1);
    }

    // Blank text counts as missing, like an empty field. 31/02/2025 and hour 25 have the right
    // form but name no real moment, so checking the pattern alone would let them through.
    void unreadableDateKeepsTheRecordInEdit_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QString() << EditorLogic::missingDateMessage();
        QTest::newRow("blank") << u"   "_s << EditorLogic::missingDateMessage();
        QTest::newRow("words") << u"domani"_s << EditorLogic::invalidDateMessage();
        QTest::newRow("no such day") << u"31/02/2025 10:00"_s << EditorLogic::invalidDateMessage();
        QTest::newRow("hour 25") << u"01/02/2025 25:00"_s << EditorLogic::invalidDateMessage();
    }

    void unreadableDateKeepsTheRecordInEdit()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        const DateTime date = DateTime::encode(2025, 5, 2, 9, 0);
        const qint64 id = fx->add(date);
        QVERIFY(logic->open());
        logic->setNote(u"nuova nota"_s);
        logic->setDateText(typed);
        // Next and Refresh save the pending change before they do anything else, so a bad date
        // must stop them with the same message as Post and leave the record where it is.
        for (NavCommand cmd : {NavCommand::Post, NavCommand::Next, NavCommand::Refresh}) {
            QVERIFY(!logic->command(cmd));
            QCOMPARE(prompts.lastText(), message);
        }
        // Duplicate saves first too, so the refusal comes before any copy is made and the table
        // keeps its single row.
        QVERIFY(!logic->duplicate());
        QCOMPARE(rowCount(), 1);
        // Closing stops too: the window stays open with the change.
        QVERIFY(!logic->close());
        QVERIFY(logic->isOpen());
        QCOMPARE(logic->state(), EditorLogic::State::Edit);
        QCOMPARE(logic->record().note, u"nuova nota"_s);
        QCOMPARE(stored(id).data, date);
        // The fixture gives a row added without a note the text "Singolo", so this shows that the
        // new note was not written.
        QCOMPARE(stored(id).note, u"Singolo"_s);
        // Cancel is always possible.
        QVERIFY(logic->command(NavCommand::Cancel));
        QCOMPARE(logic->record().dateText, formatDateTime(date));
    }

    // The field takes whole numbers from 0 to 255. Empty text is let through so that the user can
    // clear the field before typing another number.
    void advanceNoticeRefusedAtEntry_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("0") << u"0"_s << true;
        QTest::newRow("255") << u"255"_s << true;
        QTest::newRow("empty while typing") << QString() << true;
        QTest::newRow("256") << u"256"_s << false;
        QTest::newRow("-1") << u"-1"_s << false;
        QTest::newRow("letters") << u"tre"_s << false;
        QTest::newRow("decimal") << u"2,5"_s << false;
    }

    void advanceNoticeRefusedAtEntry()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        fx->add(DateTime::encode(2025, 5, 2, 9, 0), u"Singolo"_s, false, 7);
        QVERIFY(logic->open());
        QCOMPARE(logic->setGgantText(typed), accepted);
        // A refused text leaves the field as it was, at the 7 the row was created with.
        QCOMPARE(logic->record().ggantText, accepted ? typed : u"7"_s);
        QVERIFY(logic->command(NavCommand::Post));
        // An empty field is stored as 0, which is also what toInt gives for empty text.
        QCOMPARE(stored(logic->currentId().value()).ggant, accepted ? typed.toInt() : 7);
    }

    void anyNoteIsKeptUnchanged_data()
    {
        QTest::addColumn<QString>("note");
        QTest::newRow("accents") << u"Perché è già lunedì? Così sarà."_s;
        // The emoji lie outside the basic plane, so each needs a surrogate pair in UTF-16. The
        // line break at the end must survive as well.
        QTest::newRow("emoji and lines") << u"🎂 Compleanno di Lucia 🎉\nregalo: 📚\n"_s;
        // The text would end an SQL string and start another statement if it were pasted into the
        // command. It must be stored as plain text.
        QTest::newRow("quotes and SQL") << u"'); DROP TABLE zol; -- \"x\""_s;
        QTest::newRow("100 000 characters") << QString(100'000, u'à');
    }

    void anyNoteIsKeptUnchanged()
    {
        QFETCH(QString, note);
        QVERIFY(logic->open());
        QVERIFY(logic->command(NavCommand::Insert));
        logic->setNote(note);
        QVERIFY(logic->command(NavCommand::Post));
        const qint64 id = logic->currentId().value();
        QCOMPARE(stored(id).note, note);
        // Closing and opening again drops the record held in memory, so the last comparison uses a
        // note read back from the database.
        QVERIFY(logic->close());
        QVERIFY(logic->open());
        QVERIFY(logic->locate(id));
        QCOMPARE(logic->record().note, note);
    }

    // A failed save may not cost the user the text. The record stays in Insert, closing is
    // refused, and the same Post succeeds once the store is open again.
    void databaseErrorKeepsThePendingChange()
    {
        QVERIFY(logic->open());
        QVERIFY(logic->command(NavCommand::Insert));
        logic->setNote(u"da non perdere"_s);
        // Closing the store behind the editor's back makes its next write fail.
        fx->store->close();
        QVERIFY(!logic->command(NavCommand::Post));
        QVERIFY(prompts.lastText().startsWith(u"Il promemoria non è stato salvato: "_s));
        // Something must follow the fixed words of the message, so that the user is told the
        // reason.
        QVERIFY(prompts.lastText().size() > u"Il promemoria non è stato salvato: "_s.size());
        QCOMPARE(cycles, 1); // the alert cycle still runs
        QCOMPARE(logic->state(), EditorLogic::State::Insert);
        QCOMPARE(logic->record().note, u"da non perdere"_s);
        QVERIFY(!logic->close()); // not dropped by closing either
        QVERIFY(fx->store->open().ok());
        QVERIFY(logic->command(NavCommand::Post));
        QCOMPARE(stored(logic->currentId().value()).note, u"da non perdere"_s);
    }

    // Nothing is pending here, so the failure is in writing the copy and the message speaks of the
    // copy. The cycle runs all the same, and no half-made row is left behind.
    void duplicateFailureStillRunsTheCycle()
    {
        fx->add(DateTime::encode(2025, 5, 2, 9, 0));
        QVERIFY(logic->open());
        fx->store->close();
        QVERIFY(!logic->duplicate());
        QVERIFY(prompts.lastText().startsWith(u"La copia del promemoria non è stata salvata: "_s));
        QCOMPARE(cycles, 1);
        QVERIFY(fx->store->open().ok());
        QCOMPARE(rowCount(), 1);
    }

    // A refresh the cycle asks for runs no cycle of its own, so the requests
    // settle instead of repeating at every idle moment.
    void requestedRefreshSettles()
    {
        // Due at 08:00 while the clock stands at 09:15:40, so each tick finds it and asks the
        // editor for a refresh.
        const qint64 due = fx->add(DateTime::encode(2025, 3, 12, 8, 0), u"Singolo"_s, false, 0,
                                   u"Pagare il bollo"_s);
        // Called directly and not through the runner, so the count is still 0 when the editor
        // opens.
        fx->cycle().tick();
        QVERIFY(fx->view.isAlertVisible());
        QVERIFY(fx->cycle().editorRefresh());
        QVERIFY(logic->open());

        QVERIFY(logic->command(NavCommand::Refresh)); // the user's own: one cycle
        QCOMPARE(cycles, 1);
        QVERIFY(fx->cycle().editorRefresh()); // set again: due reminders exist
        // One idle call would be enough to serve the request. Twenty show that serving it does not
        // raise a new one.
        for (int i = 0; i < 20; ++i)
            logic->idle();
        QCOMPARE(cycles, 1);
        QVERIFY(!fx->cycle().editorRefresh());

        // While editing the request waits, and the change stays.
        logic->setNote(u"in modifica"_s);
        fx->cycle().setEditorRefresh(true);
        // idle() returns false and leaves the request set. It is served only after the save below,
        // which also brings the count to 2.
        QVERIFY(!logic->idle());
        QVERIFY(fx->cycle().editorRefresh());
        QCOMPARE(logic->record().note, u"in modifica"_s);
        QVERIFY(logic->command(NavCommand::Post));
        QCOMPARE(cycles, 2);
        for (int i = 0; i < 20; ++i)
            logic->idle();
        QCOMPARE(cycles, 2);
        QVERIFY(!fx->cycle().editorRefresh());
        QCOMPARE(stored(due).note, u"in modifica"_s);
    }

    // Unlike a refresh, a reload does not wait for the end of an edit: it throws the pending note
    // away, shows the same row again from the database and runs no cycle.
    void reloadDropsThePendingChange()
    {
        const qint64 id = fx->add(DateTime::encode(2025, 5, 2, 9, 0));
        QVERIFY(logic->open());
        logic->setNote(u"modifica"_s);
        fx->cycle().setEditorReload(true);
        QVERIFY(logic->idle());
        QVERIFY(!fx->cycle().editorReload());
        QCOMPARE(logic->state(), EditorLogic::State::Browse);
        QCOMPARE(logic->record().note, u"Singolo"_s);
        QCOMPARE(logic->currentId(), id);
        QCOMPARE(cycles, 0);
    }

    void navigatorMovesInDateOrder()
    {
        // The rows are added out of date order, so that order by ID would give a different
        // sequence from the one expected.
        const qint64 a = fx->add(DateTime::encode(2025, 1, 1, 9, 0));
        const qint64 c = fx->add(DateTime::encode(2025, 3, 1, 9, 0));
        const qint64 b = fx->add(DateTime::encode(2025, 2, 1, 9, 0));
        QVERIFY(logic->open());
        QCOMPARE(logic->currentId(), c); // the latest date first
        NavigatorState n = logic->navigatorState();
        // On the first row only the moves forward are offered, and with nothing pending neither
        // post nor cancel is.
        QVERIFY(!n.first && !n.prior && n.next && n.last && !n.post && !n.cancel);
        QVERIFY(logic->command(NavCommand::Next));
        QCOMPARE(logic->currentId(), b);
        QVERIFY(logic->command(NavCommand::Last));
        QCOMPARE(logic->currentId(), a);
        n = logic->navigatorState();
        QVERIFY(n.first && n.prior && !n.next && !n.last);
        // A move while editing saves the change first.
        logic->setDateText(u"01/04/2025 09:00"_s);
        QVERIFY(logic->navigatorState().post);
        QVERIFY(logic->command(NavCommand::First));
        // The row was the last one, but the save gives it the latest date of all. First must look
        // for the top after saving, or it would land on the March row.
        QCOMPARE(logic->currentId(), a); // moved to the top by its new date
        QCOMPARE(stored(a).data, DateTime::encode(2025, 4, 1, 9, 0));
        // One cycle for each of Next, Last and First. The save inside First adds none of its own.
        QCOMPARE(cycles, 3);
    }

    void navigatorFollowsTheTableOrderAcrossEqualDates()
    {
        // Ties on the date go by ID; dates less than a millisecond apart stay
        // apart, as the table's own order has them.
        const DateTime day = DateTime::encode(2025, 2, 1, 9, 0);
        // Three rows share the shift 0.0 and two share 1.0, which gives the ties. The two shifted
        // by 1e-9 either way must sort just beside the group at 0.0 and not inside it.
        for (const double shift : {0.0, 1.0, 0.0, 1e-9, -1.0, 0.0, -1e-9, 1.0})
            fx->add(DateTime(day.serial() + shift));
        // The order in which the store lists all rows is the reference for both walks.
        QList<qint64> table;
        const RowSet all = fx->store->allReminders();
        for (const Reminder &r : all.rows())
            table.append(r.id);
        QVERIFY(logic->open());
        QCOMPARE(logic->recordCount(), table.size());

        QList<qint64> forward{logic->currentId().value()};
        while (logic->navigatorState().next) {
            QVERIFY(logic->command(NavCommand::Next));
            forward.append(logic->currentId().value());
            // Stops the loop if Next ever goes round in a circle or stays on one row while the
            // button remains enabled.
            QVERIFY(forward.size() <= table.size());
        }
        QCOMPARE(forward, table);
        QVERIFY(!logic->navigatorState().last);

        QVERIFY(logic->command(NavCommand::Last));
        QList<qint64> backward{logic->currentId().value()};
        while (logic->navigatorState().prior) {
            QVERIFY(logic->command(NavCommand::Prior));
            // Walking from the end and prepending gives the same order as the table, so both
            // directions are compared with one list. A row skipped in only one direction would
            // show here.
            backward.prepend(logic->currentId().value());
            QVERIFY(backward.size() <= table.size());
        }
        QCOMPARE(backward, table);
        QVERIFY(!logic->navigatorState().first);
    }

    void navigatorSeesAnotherProgramsChanges()
    {
        // The rows are read as the record moves: a row another program adds
        // or deletes (kelvarinctl, a sync) counts at the next move.
        const qint64 march = fx->add(DateTime::encode(2025, 3, 1, 9, 0));
        const qint64 february = fx->add(DateTime::encode(2025, 2, 1, 9, 0));
        const qint64 january = fx->add(DateTime::encode(2025, 1, 1, 9, 0));
        QVERIFY(logic->open());
        QCOMPARE(logic->currentId(), march);

        // A second store on the same folder plays the other program. The editor is not told about
        // what it writes.
        ReminderStore other(fx->store->dataFolder());
        QVERIFY(other.open().ok());
        Reminder added;
        // Placed between March and the February row deleted below, so the next move must find a
        // row that did not exist when the editor was opened.
        added.data = DateTime::encode(2025, 2, 15, 9, 0);
        added.tipo = u"Singolo"_s;
        const std::optional<qint64> mid = other.insertReminder(added);
        QVERIFY(mid);
        QVERIFY(other.deleteReminder(february).ok());

        QVERIFY(logic->command(NavCommand::Next));
        QCOMPARE(logic->currentId(), *mid);
        QVERIFY(logic->command(NavCommand::Next));
        QCOMPARE(logic->currentId(), january); // the deleted row is gone
        QVERIFY(!logic->navigatorState().next);
        // March, the added row and January remain: three rows before, one added and one deleted.
        QCOMPARE(logic->recordCount(), 3);

        // The row shown deleted elsewhere: the moves start from its place.
        QVERIFY(other.deleteReminder(january).ok());
        // The January row shown no longer exists, so the move cannot look it up by ID. It has to
        // start from the date and ID the editor still holds.
        QVERIFY(logic->command(NavCommand::Prior));
        QCOMPARE(logic->currentId(), *mid);
        QVERIFY(!logic->navigatorState().next);
        // A delete in the editor shows the row after, else the new last one.
        prompts.setNextAnswer(true);
        QVERIFY(logic->command(NavCommand::Delete));
        // The deleted row was the last one, so there is none after it and the editor falls back to
        // March, now the only row.
        QCOMPARE(logic->currentId(), march);
        QVERIFY(!logic->navigatorState().next && !logic->navigatorState().prior);
    }

    void failedReadKeepsTheRecordShown()
    {
        const qint64 later = fx->add(DateTime::encode(2025, 5, 2, 9, 0));
        const qint64 earlier = fx->add(DateTime::encode(2025, 5, 1, 9, 0));
        QVERIFY(logic->open());
        fx->store->close();
        // The move fails on reading, not on saving, as nothing is pending. The record shown must
        // stay complete, so the next row has to be read before the current one is given up.
        QVERIFY(!logic->command(NavCommand::Next, Origin::Program));
        QVERIFY(prompts.lastText().startsWith(u"Non posso leggere i promemoria: "_s));
        QCOMPARE(logic->currentId(), later);
        QCOMPARE(logic->record().dateText, u"02/05/2025 09:00:00"_s);
        QVERIFY(fx->store->open().ok());
        QVERIFY(logic->command(NavCommand::Next, Origin::Program));
        // The move works again from the same place once the store is open.
        QCOMPARE(logic->currentId(), earlier);
    }

    void openingAndMovingReadAFewRows()
    {
        // What the editor reads does not grow with the table.
        constexpr int kRows = 400;
        // One transaction around the 400 inserts spares a commit for each of them.
        QVERIFY(fx->store->beginTransaction().ok());
        // The dates repeat after 97 days, so each is shared by four or five rows and the moves
        // have to find their way among ties too.
        for (int i = 0; i < kRows; ++i)
            fx->add(DateTime::encode(2025, 1, 1, 9, 0).addDays(i % 97));
        QVERIFY(fx->store->commit().ok());
        qint64 read = fx->store->rowsRead();
        // Gives the rows read since the last call and moves the mark forward, so each step is
        // measured alone and the inserts above do not count.
        auto readSince = [&] {
            const qint64 n = fx->store->rowsRead() - read;
            read = fx->store->rowsRead();
            return n;
        };
        QVERIFY(logic->open());
        QVERIFY2(readSince() <= 4, "open");
        const NavCommand moves[] = {NavCommand::Next, NavCommand::Last, NavCommand::Prior,
                                    NavCommand::First, NavCommand::Refresh};
        for (const NavCommand move : moves) {
            // Last and First must also stay within four rows, which rules out walking through the
            // table to reach its ends.
            QVERIFY(logic->command(move, Origin::Program));
            QVERIFY2(readSince() <= 4, qPrintable(QString::number(int(move))));
        }
        logic->setNote(u"cambiata"_s);
        QVERIFY(logic->command(NavCommand::Post, Origin::Program));
        QVERIFY2(readSince() <= 4, "post");
        QCOMPARE(logic->recordCount(), kRows);
    }

    // A new record nobody has typed in is not worth saving: closing succeeds and leaves no row
    // behind, although the date field already holds the current time. Once a field has been set,
    // closing tries to save it.
    void unchangedInsertIsDroppedOnClose()
    {
        QVERIFY(logic->open());
        QVERIFY(logic->command(NavCommand::Insert));
        QVERIFY(logic->close());
        QCOMPARE(rowCount(), 0);
    }
};

QTEST_MAIN(TestEditorLogic)
#include "tst_editorlogic.moc"
