/*
 * Drives the reminder editor and its time picker with synthetic keys and clicks, then checks the
 * result both in the widgets and in the rows of the store. init() builds a new fixture and editor
 * for each test row and cleanup() takes them apart. In between, a test usually adds its reminders
 * first and then calls openEditor(), so the editor opens on data already there. Message boxes are
 * suppressed: a test sets the answer beforehand and afterwards reads the count or the last text. A
 * test whose name has a _data() twin runs once for each row of that twin.
 */
#include "../alerts/alertfixture.h"

#include "alerts/ticker.h"
#include "editor/editorlistmodel.h"
#include "editor/remindereditor.h"
#include "editor/timepicker.h"
#include "rules/displayformat.h"
#include "shell/focusmark.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>
#include <QTimeEdit>
#include <QToolButton>

using namespace kelvarin;
using namespace kelvarin::test;
using namespace Qt::StringLiterals;

// The editor window and its time picker, driven by their controls offscreen,
// on a real database behind the real alert window.
class TestReminderEditor : public QObject
{
    Q_OBJECT

private:
    // Declared before the editor, so it is destroyed after it if cleanup() never runs: the editor
    // is built on this fixture's store, clock and cycle.
    std::unique_ptr<AlertFixture> fx;
    // Owned here. The alert window gets only a raw pointer, which cleanup() takes back before the
    // editor goes.
    std::unique_ptr<ReminderEditor> editor;

    // The fixture's time. The seconds are not zero, so a test can tell a time that keeps them
    // (09:15:40 in a new record) from one cut to the minute.
    static DateTime now() { return DateTime::encode(2025, 3, 12, 9, 15, 40); }

    // Searches the whole widget tree by object name. On a miss it warns and returns null, and
    // since callers often dereference the result at once, that warning is the clue to a crash that
    // follows.
    template <typename W>
    W *child(const char *name)
    {
        W *w = editor->findChild<W *>(QString::fromLatin1(name));
        if (!w)
            qWarning() << "no control" << name;
        return w;
    }
    QLineEdit *dateField() { return child<QLineEdit>("DBEdit1"); }
    // QAbstractButton::click() does nothing on a disabled button, so a test that clicks too early
    // fails at a later check and not here.
    void click(const char *name) { child<QAbstractButton>(name)->click(); }

    // Replaces the date field's text as typing would.
    void typeDate(const QString &text)
    {
        // Real key events make the field emit its editing signals and apply its input rules, which
        // setText() would not do in the same way. The Delete comes first so that an empty text,
        // for which keyClicks() sends nothing, still leaves the field empty.
        QLineEdit *f = dateField();
        f->setFocus();
        f->selectAll();
        QTest::keyClick(f, Qt::Key_Delete);
        QTest::keyClicks(f, text);
    }

    // Returns null if the editor has no picker. One that exists but stays hidden only causes a
    // warning, so callers check visibility where it matters.
    TimePicker *openPicker()
    {
        click("SpeedButton3");
        TimePicker *p = editor->timePicker();
        if (p && !p->isVisible())
            qWarning() << "picker not shown";
        return p;
    }

    // A QVERIFY that fails in a helper returns from the helper alone: the failure is recorded, but
    // the calling test goes on. The editor is opened through the alert window, so that path is
    // exercised too.
    void openEditor()
    {
        fx->window->setEditor(editor.get());
        fx->window->openEditor();
        QVERIFY(editor->isVisible());
        QVERIFY(editor->logic().isOpen());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Run under LC_ALL=C.UTF-8 by ctest; an English default as well, so
        // nothing shown may follow the system's locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // Runs before each test function and again before each data row, so no reminder, answer or
    // message count carries over.
    void init()
    {
        MessageBox::reset();
        MessageBox::setSuppressed(true);
        fx = std::make_unique<AlertFixture>(now());
        editor = std::make_unique<ReminderEditor>(*fx->store, fx->clock, &fx->cycle());
    }

    void cleanup()
    {
        // The order matters: the window first lets go of its raw pointer, then the editor goes,
        // and last the store and clock that the editor refers to.
        fx->window->setEditor(nullptr);
        editor.reset();
        fx.reset();
    }

    // A note without blanks of a few hundred thousand characters froze the
    // editor for seconds, and a megabyte in one paragraph took a second or
    // two at every key: such a note is shown in part, read-only, and kept
    // as it is stored; a note up to the limit stays editable and quick.
    void longNoteDoesNotFreezeTheEditor_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("editable");
        QTest::newRow("1 MB without blanks") << QString(1 << 20, u'x') << false;
        QString words;
        // The phrase is 11 characters long, so the loop stops at the first multiple of 11 not
        // below 1,048,576, which is 1,048,586.
        while (words.size() < (1 << 20))
            words += u"promemoria "_s;
        QTest::newRow("1 MB of words in one paragraph") << words << false;
        // This row and the next pin the limit as inclusive: exactly kLongestEditableNote
        // characters can be edited, one more cannot.
        QTest::newRow("at the limit, without blanks")
            << QString(ReminderEditor::kLongestEditableNote, u'x') << true;
        QTest::newRow("one past the limit")
            << QString(ReminderEditor::kLongestEditableNote + 1, u'x') << false;
    }
    void longNoteDoesNotFreezeTheEditor()
    {
        QFETCH(QString, note);
        QFETCH(bool, editable);
        const qint64 id = fx->add(DateTime::encode(2025, 3, 20, 9, 0), u"Singolo"_s, false, 0, note);
        QElapsedTimer clock;
        // Started before the editor opens, so reading the record and filling the controls count as
        // well as the painting.
        clock.start();
        openEditor();
        auto *memo = child<QPlainTextEdit>("DBMemo1");
        memo->grab(); // laid out and painted
        const qint64 ms = clock.elapsed();
        qInfo("editor with a %lld-character note painted in %lld ms", qlonglong(note.size()), ms);
        QVERIFY2(ms < 5000, qPrintable(QString::number(ms)));
        QCOMPARE(memo->isReadOnly(), !editable);
        if (editable) {
            QCOMPARE(memo->toPlainText(), note);
        } else {
            const QString shown = memo->toPlainText();
            // The count is grouped the Italian way, 1.048.576 for the first row, although the
            // default locale is English. It gives the length of the whole note, not of the part
            // shown.
            QVERIFY(shown.startsWith(u"[Nota di "_s + QLocale(QLocale::Italian).toString(note.size())));
            // The line break sets the notice apart from the text, which is exactly the first
            // kLongestEditableNote characters.
            QVERIFY(shown.endsWith(u'\n' + note.first(ReminderEditor::kLongestEditableNote)));
        }
        // Filling the memo must not count as a change. If it did, a later save could write the
        // notice and the shortened text over the real note.
        QVERIFY(!editor->logic().isEditing());
        // A key typed at its end is shown quickly, and only where it can be typed.
        clock.restart();
        memo->setFocus();
        memo->moveCursor(QTextCursor::End);
        // Without Shift this key types a lower-case a. An editable note starts an edit with it,
        // while a read-only one ignores it.
        QTest::keyClick(memo, Qt::Key_A);
        memo->grab();
        qInfo("a key typed at its end shown in %lld ms", clock.elapsed());
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(editor->logic().isEditing(), editable);
        if (!editable) {
            // Another field changed and saved: the note stays as stored.
            QTest::keyClicks(child<QLineEdit>("DBEdit3"), u"3"_s);
            QVERIFY(editor->logic().isEditing());
        }
        // Both cases reach this with an edit open: from the letter typed in the memo, or from the
        // advance notice when the memo is read-only.
        QVERIFY(editor->logic().command(NavCommand::Post));
        // For a long note the stored text must be the original in full, which shows that the save
        // did not take the note from the memo.
        QCOMPARE(fx->store->reminder(id)->note, editable ? note + u"a"_s : note);
    }

    void layoutControls()
    {
        QCOMPARE(editor->windowTitle(), u"Kelvarin - Inserisci avvisi"_s);
        QCOMPARE(editor->size(), QSize(417, 306));
        const QStringList tips{u"Primo"_s,  u"Precedente"_s, u"Successivo"_s,
                               u"Ultimo"_s, u"Inserisci"_s,  u"Elimina"_s,
                               u"Salva"_s,  u"Annulla"_s,    u"Aggiorna"_s};
        // findChildren() lists the buttons in child order, so comparing by index checks their
        // sequence as well as their tips.
        const QList<QToolButton *> nav =
            child<QWidget>("DBNavigator1")->findChildren<QToolButton *>();
        QCOMPARE(nav.size(), 9);
        for (int i = 0; i < 9; ++i) {
            QCOMPARE(nav[i]->toolTip(), tips[i]);
            QVERIFY(!nav[i]->icon().isNull());
        }
        QCOMPARE(child<QComboBox>("DBComboBox1")->count(), 38);
        QCOMPARE(child<QAbstractButton>("BitBtn1")->text(), u"Duplica"_s);
        QCOMPARE(child<QAbstractButton>("BitBtn2")->text(), u"&Close"_s);
        QCOMPARE(child<QAbstractButton>("DBCheckBox2")->text(), u"Spuntato"_s);
        // Looked up as plain QWidget, so this proves only that a control with the name exists, not
        // its class.
        for (const char *name : {"Label1", "Label2", "Label3", "Label4", "DBEdit3", "DBMemo1",
                                 "SpeedButton1", "SpeedButton2", "DBGrid1", "DBEdit2", "idform",
                                 "campovisto"})
            QVERIFY2(editor->findChild<QWidget *>(QString::fromLatin1(name)), name);
        // No date picker yet: its button waits for it.
        openEditor();
        // The store is empty, and without a record the controls are disabled anyway. Inserting one
        // leaves the absent date picker as the reason why the button is still off.
        click("DBNavigator1Insert");
        QVERIFY(!child<QWidget>("SpeedButton1")->isEnabled());
        bool opened = false;
        // Setting the picker must enable the button at once, with no reopening. The first callable
        // is the one the click runs; the second has nothing to do here.
        editor->setDatePicker([&] { opened = true; }, [] {});
        QVERIFY(child<QWidget>("SpeedButton1")->isEnabled());
        click("SpeedButton1");
        QVERIFY(opened);
    }

    void typedReminderIsSaved()
    {
        openEditor();
        click("DBNavigator1Insert");
        typeDate(u"31/01/2025 10:30:45"_s);
        QComboBox *kind = child<QComboBox>("DBComboBox1");
        kind->setFocus();
        QTest::keyClicks(kind, u"Mensile"_s); // keyboard search picks the kind
        QCOMPARE(kind->currentText(), u"Mensile"_s);
        // The emoji lies outside the basic plane and takes two UTF-16 units, so the note also
        // checks that such a pair survives storing and reading.
        child<QPlainTextEdit>("DBMemo1")->insertPlainText(u"Affitto 🏠"_s);
        // The digit replaces the selected text instead of being added to it.
        child<QLineEdit>("DBEdit3")->selectAll();
        QTest::keyClicks(child<QLineEdit>("DBEdit3"), u"5"_s);
        click("DBNavigator1Post");
        // After the save editorId() gives the id of the new row. value() throws if there is none.
        const Reminder r = fx->store->reminder(editor->editorId().value()).value();
        // The typed 10:30:45 is stored as 10:30:00, and the field, checked further down, shows the
        // stored value rather than the typed one.
        QCOMPARE(r.data, DateTime::encode(2025, 1, 31, 10, 30, 0));
        QCOMPARE(r.tipo, u"Mensile"_s);
        QCOMPARE(r.note, u"Affitto 🏠"_s);
        QCOMPARE(r.ggant, 5);
        // Taken from the day of the typed date, 31 January.
        QCOMPARE(r.ggIniziale, std::optional(31));
        QCOMPARE(dateField()->text(), u"31/01/2025 10:30:00"_s);
        QCOMPARE(child<QLineEdit>("idform")->text(), QString::number(r.id));
    }

    void advanceNoticeOutOfRangeIsRefused()
    {
        fx->add(DateTime::encode(2025, 5, 2, 9, 0), u"Singolo"_s, false, 25);
        openEditor();
        QLineEdit *f = child<QLineEdit>("DBEdit3");
        f->setFocus();
        // Drops any selection and puts the cursor after 25. Over a selection the 6 would replace
        // the text and be accepted.
        f->end(false);
        QTest::keyClicks(f, u"6"_s); // 256
        QCOMPARE(f->text(), u"25"_s);
        // The refused key must not reach the record behind the field either.
        QCOMPARE(editor->logic().record().ggantText, u"25"_s);
    }

    // Said under the field and still there after the key's release.
    void advanceNoticeOutOfRangeIsSaid_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("said");
        // The 3 and then 30 are in range, so both are taken. The last key would make 300, above
        // 255, and only that key is lost.
        QTest::newRow("300: the last 0 refused") << u"300"_s << u"30"_s << true;
        QTest::newRow("255") << u"255"_s << u"255"_s << false;
        QTest::newRow("a letter") << u"5x"_s << u"5"_s << true;
        // The minus is typed over the selected text. Refusing it must also keep the selection's
        // text, so the 0 stays.
        QTest::newRow("a minus sign") << u"-"_s << u"0"_s << true;
    }
    void advanceNoticeOutOfRangeIsSaid()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, said);
        fx->add(DateTime::encode(2025, 5, 2, 9, 0));
        openEditor();
        QLineEdit *f = child<QLineEdit>("DBEdit3");
        f->setFocus();
        f->selectAll();
        QTest::keyClicks(f, typed);
        QCOMPARE(f->text(), shown);
        // Checked after keyClicks() has sent both press and release, so a hint that disappeared on
        // release would fail here.
        QLabel *note = child<QLabel>("DBEdit3Nota");
        QVERIFY(note);
        QCOMPARE(note->isVisible(), said);
        if (said) {
            QCOMPARE(note->text(), u"un numero intero da 0 a 255"_s);
            // The hint has to lie wholly within the window and must not cover the field it speaks
            // of.
            QVERIFY(editor->rect().contains(note->geometry()));
            QVERIFY(!note->geometry().intersects(f->geometry()));
            // A number in range takes it away.
            f->selectAll();
            QTest::keyClicks(f, u"7"_s);
            QVERIFY(!note->isVisible());
        }
    }

    // "Spuntato" on a recurring reminder ends its repetitions: asked first.
    void tickingARecurringReminderAsksFirst_data()
    {
        // The columns are the reminder's kind, the answer given if the question comes, whether it
        // should come, and whether the box and the stored row end up ticked.
        QTest::addColumn<QString>("tipo");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("ticked");
        QTest::newRow("weekly, No") << u"Settimanale"_s << false << true << false;
        QTest::newRow("weekly, Yes") << u"Settimanale"_s << true << true << true;
        QTest::newRow("end of month, No") << u"Fine mese (lavorativo)"_s << false << true << false;
        // The answer is set to No although no question is expected: if one were asked, the box
        // would stay unticked as well as the count being wrong.
        QTest::newRow("one-off: not asked") << u"Singolo"_s << false << false << true;
    }
    void tickingARecurringReminderAsksFirst()
    {
        QFETCH(QString, tipo);
        QFETCH(bool, answer);
        QFETCH(bool, asked);
        QFETCH(bool, ticked);
        const qint64 id = fx->add(DateTime::encode(2025, 5, 2, 9, 0), tipo);
        openEditor();
        // Must come before the click, because the question is asked and answered inside it.
        MessageBox::setNextAnswer(answer);
        auto *box = child<QCheckBox>("DBCheckBox2");
        box->click();
        QCOMPARE(MessageBox::shownCount(), asked ? 1 : 0);
        if (asked)
            QCOMPARE(MessageBox::lastText(),
                     u"Il promemoria è ricorrente: spuntarlo ferma tutte le ripetizioni. Continuare?"_s);
        QCOMPARE(box->isChecked(), ticked);
        click("DBNavigator1Post");
        // After a No the row must still be unticked even though Post was pressed.
        QCOMPARE(fx->store->reminder(id)->fatto, ticked);
        // Unticking is never asked.
        if (ticked) {
            box->click();
            // The count is the same as before the second click, so unticking added no question.
            QCOMPARE(MessageBox::shownCount(), asked ? 1 : 0);
            QVERIFY(!box->isChecked());
        }
    }

    void recordControlsFollowTheTable()
    {
        openEditor();
        QLineEdit *date = dateField();
        // With an empty table there is no record to edit, so the field starts disabled.
        QVERIFY(!date->isEnabled());
        click("DBNavigator1Insert");
        QVERIFY(date->isEnabled());
        // A new record takes the clock's time with its seconds. They are cut only on saving.
        QCOMPARE(date->text(), u"12/03/2025 09:15:40"_s);
        click("DBNavigator1Cancel");
        // Called by hand so that the controls follow the table, empty again after the cancel,
        // before they are checked.
        editor->idle();
        QVERIFY(!date->isEnabled());
        QVERIFY(!child<QWidget>("BitBtn1")->isEnabled());
    }

    void gridView()
    {
        const qint64 a = fx->add(DateTime::encode(2025, 6, 1, 8, 5), u"Settimanale"_s, false, 2,
                                 u"Palestra"_s);
        // The note is longer than a grid cell shows: 300 characters come out as the first 255 and
        // three dots.
        const qint64 b = fx->add(DateTime::encode(2025, 1, 9, 18, 0), u"Singolo"_s, false, 0,
                                 QString(300, u'x'));
        openEditor();
        QToolButton *button = child<QToolButton>("SpeedButton2");
        QTableView *grid = child<QTableView>("DBGrid1");
        auto cell = [grid](int row, int column) {
            return grid->model()->index(row, column).data().toString();
        };

        // Refused while editing: button up, record view in place.
        QTest::keyClicks(child<QPlainTextEdit>("DBMemo1"), u"!"_s);
        button->click();
        QVERIFY(!button->isChecked());
        QVERIFY(!editor->isGridShown());
        QVERIFY(dateField()->isVisibleTo(editor.get()));
        // Ends the edit, which is all that kept the button from working.
        click("DBNavigator1Cancel");

        button->click();
        QVERIFY(button->isChecked());
        QVERIFY(editor->isGridShown());
        QVERIFY(!dateField()->isVisibleTo(editor.get()));
        QVERIFY(!child<QWidget>("DBNavigator1")->isVisibleTo(editor.get()));
        QCOMPARE(grid->model()->rowCount(), 2);
        QCOMPARE(grid->model()->headerData(3, Qt::Horizontal).toString(), u"GG di Preavviso"_s);
        // The June reminder is in row 0, ahead of the January one. The grid uses a two-digit year
        // and no seconds, unlike the record view's 09/01/2025 18:00:00 below.
        QCOMPARE(cell(0, 0), u"01/06/25 08:05"_s);
        QCOMPARE(cell(0, 1), u"Palestra"_s);
        QCOMPARE(cell(0, 2), u"Settimanale"_s);
        QCOMPARE(cell(0, 3), u"2"_s);
        QCOMPARE(cell(1, 1), QString(255, u'x') + u"..."_s);

        // Opening a row returns to the record view, placed on that row's reminder, and the button
        // comes up with it.
        editor->openGridRow(1);
        QVERIFY(!button->isChecked());
        QVERIFY(!editor->isGridShown());
        QCOMPARE(editor->editorId(), b);
        QCOMPARE(dateField()->text(), u"09/01/2025 18:00:00"_s);
        Q_UNUSED(a);
    }

    void gridShowsTheTableAScreenfulAtATime()
    {
        // Many more rows than a screen, ties on the date among them: the grid
        // opens with a page read, reads more as it is scrolled, and in the
        // end shows what the editor's list has, in its order.
        constexpr int kRows = 300;
        // One transaction around the 300 inserts, instead of a commit for each.
        QVERIFY(fx->store->beginTransaction().ok());
        for (int i = 0; i < kRows; ++i)
            fx->add(DateTime::encode(2025, 1, 1, 8, 0).addDays(i % 50), u"Singolo"_s, false,
                    i % 3, u"nota %1"_s.arg(i));
        QVERIFY(fx->store->commit().ok());
        // The reference for content and order. The rows of the grid, read page by page, must match
        // it one by one.
        const EditorListSet list = fx->store->editorList();
        QCOMPARE(list.count(), kRows);
        openEditor();

        // Taken after the editor has opened, so the difference counts only the rows read for
        // showing the grid.
        const qint64 before = fx->store->rowsRead();
        child<QToolButton>("SpeedButton2")->click();
        QVERIFY(editor->isGridShown());
        auto *grid = child<QTableView>("DBGrid1");
        // A QPointer turns null when its object is deleted, which is how the test later sees that
        // the model is gone.
        QPointer<QAbstractItemModel> model = grid->model();
        QVERIFY(model);
        QVERIFY2(fx->store->rowsRead() - before <= EditorListModel::kPageRows,
                 qPrintable(QString::number(fx->store->rowsRead() - before)));
        const int first = model->rowCount();
        QVERIFY(first >= 14 && first < kRows); // a screenful at least
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
        // Fetching on scroll may need the event loop, so this waits for the row count to grow
        // instead of checking once.
        QTRY_VERIFY(model->rowCount() > first);
        // Scrolling brings in more rows but not necessarily all of them. The remaining pages are
        // read by hand before the full comparison.
        while (model->canFetchMore({}))
            model->fetchMore({});
        QCOMPARE(model->rowCount(), kRows);
        for (int row = 0; row < kRows; ++row) {
            const EditorListRow &r = list.at(row);
            // Column 4 holds the id and is hidden from the user. With i % 50 six reminders share
            // each date, and comparing ids shows whether pages repeat, skip or swap such ties.
            QCOMPARE(model->index(row, 4).data().toString(), QString::number(r.id));
            QCOMPARE(model->index(row, 0).data().toString(),
                     r.data.date().toString(u"dd/MM/yy"_s) + u' ' + r.data.time().toString(u"HH:mm"_s));
            QCOMPARE(model->index(row, 1).data().toString(), r.memos);
            QCOMPARE(model->index(row, 3).data().toString(), QString::number(r.ggant));
        }
        QVERIFY(grid->isColumnHidden(4));

        // The last row opens in the record view; the rows read are let go.
        editor->openGridRow(kRows - 1);
        QCOMPARE(editor->editorId(), list.at(kRows - 1).id);
        QVERIFY(!editor->isGridShown());
        QVERIFY(model.isNull());
        // The last row has no successor, so the navigator must not offer one.
        QVERIFY(!editor->logic().navigatorState().next);
    }

    void timePickerWritesTheTime_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QTime>("picked");
        QTest::addColumn<QString>("atOpen");
        QTest::addColumn<QString>("written");
        // The picked time replaces the whole time of day, so the 40 seconds go as well, while the
        // date is kept.
        QTest::newRow("17:05 over 09:15:40") << u"12/03/2025 09:15:40"_s << QTime(17, 5)
                                             << u"12/03/2025 09:15:40"_s << u"12/03/2025 17:05:00"_s;
        // A time of 00:00 is written as the date alone. A date that can be read is left as typed
        // when the picker opens, here without seconds.
        QTest::newRow("midnight shows the date alone") << u"20/04/2025 09:15"_s << QTime(0, 0)
                                                       << u"20/04/2025 09:15"_s << u"20/04/2025"_s;
        // The picker needs a date to combine with the time. For an empty or unreadable field,
        // opening it first writes the clock's present date and time there.
        QTest::newRow("empty field filled at open") << QString() << QTime(8, 30)
                                                    << u"12/03/2025 09:15:40"_s << u"12/03/2025 08:30:00"_s;
        QTest::newRow("unreadable field replaced") << u"ieri"_s << QTime(23, 59)
                                                   << u"12/03/2025 09:15:40"_s << u"12/03/2025 23:59:00"_s;
    }

    void timePickerWritesTheTime()
    {
        QFETCH(QString, field);
        QFETCH(QTime, picked);
        QFETCH(QString, atOpen);
        QFETCH(QString, written);
        // Added as already seen, so that the later check on visto has something to clear.
        const qint64 id = fx->add(DateTime::encode(2025, 5, 2, 9, 0), u"Singolo"_s, true);
        openEditor();
        typeDate(field);
        TimePicker *picker = openPicker();
        QVERIFY(picker);
        QCOMPARE(picker->windowTitle(), u"Impostazione orario"_s);
        // The layout's size, or larger where the font needs it.
        QVERIFY(picker->width() >= 72 && picker->height() >= 36);
        QCOMPARE(picker->timeEdit()->displayFormat(), u"HH.mm"_s);
        QCOMPARE(dateField()->text(), atOpen);
        // Just below the date field.
        QCOMPARE(picker->pos(), editor->pos() + QPoint(7, 47 + 21));
        picker->timeEdit()->setTime(picked);
        // Closing is what writes the picked time into the field and, with it, starts an edit of
        // the record.
        picker->close();
        QVERIFY(!picker->isVisible());
        QCOMPARE(dateField()->text(), written);
        QCOMPARE(editor->logic().state(), EditorLogic::State::Edit);
        QVERIFY(!editor->logic().record().visto); // a new date: unseen again
        click("DBNavigator1Post");
        // Formatting the stored value lets one expected text serve for the field and the store,
        // including the midnight row where the time is left out.
        QCOMPARE(formatDateTime(fx->store->reminder(id)->data), written);
    }

    // Typed keys set the time at every opening; Enter writes and closes,
    // Escape closes and leaves the field as it was.
    void timePickerKeys_data()
    {
        QTest::addColumn<int>("openings");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("written");
        const int enter = Qt::Key_Return;
        QTest::newRow("0930") << 1 << u"0930"_s << enter << u"02/05/2025 09:30:00"_s;
        QTest::newRow("9:30") << 1 << u"9:30"_s << enter << u"02/05/2025 09:30:00"_s;
        // Three digits without a separator must be read as 9 and 30, not as an hour of 93.
        QTest::newRow("930") << 1 << u"930"_s << enter << u"02/05/2025 09:30:00"_s;
        QTest::newRow("9.30") << 1 << u"9.30"_s << enter << u"02/05/2025 09:30:00"_s;
        // The reminder is at 16:45: typing only 7 changes the hour, and the 45 stays.
        QTest::newRow("hour alone keeps the minutes")
            << 1 << u"7"_s << enter << u"02/05/2025 07:45:00"_s;
        QTest::newRow("2359") << 1 << u"2359"_s << int(Qt::Key_Enter) << u"02/05/2025 23:59:00"_s;
        // Repeated openings check that the entry state is set up anew, not left over from the last
        // use.
        QTest::newRow("0930 at the second opening")
            << 2 << u"0930"_s << enter << u"02/05/2025 09:30:00"_s;
        QTest::newRow("9:30 at the third opening")
            << 3 << u"9:30"_s << enter << u"02/05/2025 09:30:00"_s;
        QTest::newRow("Escape writes nothing")
            << 1 << u"0930"_s << int(Qt::Key_Escape) << u"02/05/2025 16:45:00"_s;
    }

    void timePickerKeys()
    {
        QFETCH(int, openings);
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(QString, written);
        fx->add(DateTime::encode(2025, 5, 2, 16, 45));
        openEditor();
        TimePicker *picker = nullptr;
        for (int i = 0; i < openings; ++i) {
            // Escape closes the earlier picker without writing, so a later opening still starts
            // from 16:45.
            if (picker)
                QTest::keyClick(picker->timeEdit(), Qt::Key_Escape);
            picker = openPicker();
            QVERIFY(picker && picker->isVisible());
        }
        // The hour must be the current section when the picker opens, or the first digits typed
        // would go into the minutes.
        QCOMPARE(picker->timeEdit()->currentSection(), QDateTimeEdit::HourSection);
        QTest::keyClicks(picker->timeEdit(), typed);
        QTest::keyClick(picker->timeEdit(), Qt::Key(key));
        QVERIFY(!picker->isVisible());
        QCOMPARE(dateField()->text(), written);
    }

    // The whole time shows beside the arrows whatever the font's size.
    void timePickerFitsItsFont_data()
    {
        QTest::addColumn<int>("pixels");
        for (int px : {11, 13, 16, 20, 26})
            QTest::addRow("%d px", px) << px;
    }

    void timePickerFitsItsFont()
    {
        QFETCH(int, pixels);
        fx->add(DateTime::encode(2025, 5, 2, 9, 30));
        openEditor();
        TimePicker *picker = openPicker();
        QFont f = picker->font();
        f.setPixelSize(pixels);
        // The event loop does not run between the font change and the measuring, so the picker has
        // to refit itself at once.
        picker->setFont(f);
        // The text is drawn by the line edit inside the time edit, so its own width and font are
        // what count.
        QLineEdit *text = picker->timeEdit()->findChild<QLineEdit *>();
        QVERIFY(text);
        QCOMPARE(text->text(), u"09.30"_s);
        const int needed = QFontMetrics(text->font()).horizontalAdvance(text->text());
        const QMargins m = text->textMargins();
        QVERIFY2(
            text->contentsRect().width() - m.left() - m.right() - 4 >= needed,
            qPrintable(u"%1 px for %2 px of text"_s.arg(text->contentsRect().width()).arg(needed)));
        QVERIFY(text->height() >= QFontMetrics(text->font()).height());
        // The window holds the field.
        const QRect field = picker->timeEdit()->geometry();
        QVERIFY(picker->rect().contains(field));
    }

    // Escape abandons the change being made, or closes the window when there
    // is none; Ctrl+S saves. Sent to the control that has the focus.
    void editorKeys_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("insert");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("keys");
        // Whether the window is still open at the end. The two columns after it give the number of
        // stored reminders and the note expected in the one checked.
        QTest::addColumn<bool>("open");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("stored");
        const QString memo = u"DBMemo1"_s;
        QTest::newRow("escape drops a change")
            << memo << false << u" e latte"_s << u"Escape"_s << true << 1 << u"pane"_s;
        QTest::newRow("escape drops a new record")
            << memo << true << u"nuovo"_s << u"Escape"_s << true << 1 << u"pane"_s;
        // The keys are separated by a comma: the first Escape drops the change, and the second
        // finds none and closes the window.
        QTest::newRow("a second escape closes")
            << memo << false << u" e latte"_s << u"Escape,Escape"_s << false << 1 << u"pane"_s;
        QTest::newRow("escape while browsing closes")
            << memo << false << QString() << u"Escape"_s << false << 1 << u"pane"_s;
        QTest::newRow("ctrl+s saves a change")
            << memo << false << u" e latte"_s << u"Ctrl+S"_s << true << 1 << u"pane e latte"_s;
        QTest::newRow("ctrl+s saves a new record")
            << memo << true << u"nuovo"_s << u"Ctrl+S"_s << true << 2 << u"nuovo"_s;
        QTest::newRow("escape in the date field drops a change")
            << u"DBEdit1"_s << false << u"1"_s << u"Escape"_s << true << 1 << u"pane"_s;
        QTest::newRow("ctrl+s in the advance notice saves")
            << u"DBEdit3"_s << false << u"3"_s << u"Ctrl+S"_s << true << 1 << u"pane"_s;
    }

    void editorKeys()
    {
        QFETCH(QString, control);
        QFETCH(bool, insert);
        QFETCH(QString, typed);
        QFETCH(QString, keys);
        QFETCH(bool, open);
        QFETCH(int, rows);
        QFETCH(QString, stored);
        const qint64 id =
            fx->add(DateTime::encode(2025, 5, 2, 9, 0), u"Singolo"_s, false, 0, u"pane"_s);
        openEditor();
        if (insert)
            click("DBNavigator1Insert");
        auto *memo = child<QPlainTextEdit>("DBMemo1");
        // Text typed here lands after the stored note, giving "pane e latte". For an inserted
        // record the memo is empty.
        memo->moveCursor(QTextCursor::End);
        QWidget *focus = editor->findChild<QWidget *>(control);
        focus->setFocus();
        // The cast gives null for the memo, whose cursor has been placed already.
        if (auto *line = qobject_cast<QLineEdit *>(focus))
            line->end(false);
        if (!typed.isEmpty())
            QTest::keyClicks(focus, typed);
        // Typing must start an edit and opening alone must not, since that decides what Escape
        // does next.
        QCOMPARE(editor->logic().isEditing(), !typed.isEmpty());
        for (const QString &k : keys.split(u',')) {
            const QKeyCombination combo = QKeySequence(k)[0];
            QTest::keyClick(focus, combo.key(), combo.keyboardModifiers());
        }
        QCOMPARE(editor->isVisible(), open);
        QVERIFY(!editor->logic().isEditing());
        QCOMPARE(fx->store->allReminders().count(), rows);
        // A saved new record is found through the editor's current id. In the other rows, a
        // dropped insert included, the original reminder is checked.
        const qint64 shown = insert && rows == 2 ? editor->editorId().value() : id;
        const Reminder r = fx->store->reminder(shown).value();
        QCOMPARE(r.note, stored);
        // Saved with the advance notice typed, or dropped with the date typed.
        QCOMPARE(r.ggant, control == u"DBEdit3" ? 3 : 0);
        QCOMPARE(r.data, insert ? r.data : DateTime::encode(2025, 5, 2, 9, 0));
        if (open)
            QCOMPARE(memo->toPlainText(), stored);
    }

    // Every control reached by Tab wears the focus mark.
    void focusMarkFollowsTab_data()
    {
        QTest::addColumn<bool>("picker");
        QTest::newRow("editor") << false;
        QTest::newRow("time picker") << true;
    }

    void focusMarkFollowsTab()
    {
        QFETCH(bool, picker);
        fx->add(DateTime::encode(2025, 5, 2, 9, 0));
        openEditor();
        QWidget *window = editor.get();
        if (picker)
            window = openPicker();
        window->activateWindow();
        // QApplication::focusWidget() is null until the application has an active window, and the
        // loop below depends on it.
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto *mark = window->findChild<FocusMark *>();
        QVERIFY(mark);
        QWidget *first =
            picker ? static_cast<QWidget *>(editor->timePicker()->timeEdit()) : dateField();
        // Focus is given with the reason a Tab press would carry, so the first control is in the
        // same state as those reached by the key.
        first->setFocus(Qt::TabFocusReason);
        QSet<QWidget *> seen;
        // Twenty presses go round the window more than once if it has fewer stops. At each one the
        // focus must still be inside this window and the mark on the same control.
        for (int i = 0; i < 20; ++i) {
            QWidget *focus = QApplication::focusWidget();
            QVERIFY(focus && window->isAncestorOf(focus));
            QCOMPARE(mark->target(), focus);
            QVERIFY(mark->isVisible());
            // The control's rectangle is mapped to the window's coordinates before comparing. Only
            // its centre has to lie in the mark, so the mark's exact margins are left open.
            QVERIFY(mark->geometry().contains(
                QRect(focus->mapTo(window, QPoint(0, 0)), focus->size()).center()));
            seen.insert(focus);
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        // A set counts distinct controls. In the picker Tab may keep returning to the one time
        // field, so one is enough there.
        QVERIFY(seen.size() >= (picker ? 1 : 6));
    }

    void leavingTheProgramClosesThePicker()
    {
        fx->add(DateTime::encode(2025, 5, 2, 9, 0));
        openEditor();
        TimePicker *picker = openPicker();
        picker->timeEdit()->setTime(QTime(14, 45));
        // Called directly in place of a real switch to another program. The picker closes as if by
        // the user, so the time set goes into the field.
        editor->applicationDeactivated();
        QVERIFY(!picker->isVisible());
        QCOMPARE(dateField()->text(), u"02/05/2025 14:45:00"_s);
    }

    void closingTheEditorWithThePickerOpenChangesNothing()
    {
        const DateTime date = DateTime::encode(2025, 5, 2, 9, 0);
        const qint64 id = fx->add(date, u"Singolo"_s, true);
        openEditor();
        TimePicker *picker = openPicker();
        picker->timeEdit()->setTime(QTime(17, 5));
        // Unlike a picker closed on its own, one closed together with the editor drops its time:
        // 17:05 is not written, so no edit starts and visto stays set.
        QVERIFY(editor->close());
        QVERIFY(!editor->isVisible());
        QVERIFY(!picker->isVisible());
        QVERIFY(!editor->logic().isOpen());
        const Reminder r = fx->store->reminder(id).value();
        QCOMPARE(r.data, date);
        QVERIFY(r.visto);
    }

    void closingWithAnUnreadableDateStaysOpen()
    {
        const qint64 id = fx->add(DateTime::encode(2025, 5, 2, 9, 0));
        openEditor();
        // Neither day 32 nor month 13 exists, so the change cannot be saved.
        typeDate(u"32/13/2025"_s);
        // QWidget::close() returns false when the close is refused.
        QVERIFY(!editor->close());
        QVERIFY(editor->isVisible());
        QCOMPARE(MessageBox::lastText(), EditorLogic::invalidDateMessage());
        // The text is left as typed, so that it can be corrected in place.
        QCOMPARE(dateField()->text(), u"32/13/2025"_s);
        typeDate(u"03/05/2025 10:00"_s);
        // Closing saves a pending change whose date can be read, with no separate Post.
        QVERIFY(editor->close());
        QCOMPARE(fx->store->reminder(id)->data, DateTime::encode(2025, 5, 3, 10, 0));
    }

    // Purge and compaction ask first when the editor holds an unsaved change;
    // Yes saves it, No leaves everything as it was.
    void maintenanceAsksAboutAPendingChange_data()
    {
        QTest::addColumn<bool>("purge");
        QTest::addColumn<bool>("answer");
        QTest::newRow("purge, Yes") << true << true;
        QTest::newRow("purge, No") << true << false;
        QTest::newRow("compaction, Yes") << false << true;
        QTest::newRow("compaction, No") << false << false;
    }

    void maintenanceAsksAboutAPendingChange()
    {
        QFETCH(bool, purge);
        QFETCH(bool, answer);
        Reminder done;
        // A ticked reminder for the purge to remove, put straight into the store. It is dated
        // before the other one, so the editor opens on the June reminder.
        done.data = DateTime::encode(2025, 1, 2, 9, 0);
        done.fatto = true;
        const qint64 doneId = fx->store->insertReminder(done).value();
        const qint64 id = fx->add(DateTime::encode(2025, 6, 2, 9, 0));
        openEditor();
        QCOMPARE(editor->editorId(), id);
        child<QPlainTextEdit>("DBMemo1")->moveCursor(QTextCursor::End);
        QTest::keyClicks(child<QPlainTextEdit>("DBMemo1"), u" urgente"_s);
        // Set before the call below, which asks its question while it runs.
        MessageBox::setNextAnswer(answer);
        if (purge)
            fx->window->purgeTickedOneOffs();
        else
            fx->window->compactDatabase();
        QVERIFY(MessageBox::lastText().startsWith(u"Sono in corso delle modifiche ai dati."_s));
        // The fixture's reminder has the note "Singolo" when none is given. Yes saves the typed
        // word, No leaves it pending in the editor.
        QCOMPARE(fx->store->reminder(id)->note, answer ? u"Singolo urgente"_s : u"Singolo"_s);
        QCOMPARE(editor->isEditing(), !answer);
        QVERIFY(editor->isVisible());
        // The ticked reminder goes only with a purge that was agreed to. A No stops the purge
        // itself, not just the saving.
        QCOMPARE(fx->store->reminder(doneId).has_value(), !(purge && answer));
        // After a Yes the editor must have reread the table: one record is left after the purge,
        // both after the compaction.
        if (answer)
            QCOMPARE(editor->logic().recordCount(), purge ? 1 : 2);
    }

    // Every date shown is Italian whatever the system's locale.
    void italianDatesUnderAnotherLocale()
    {
        // Makes sure the English default is in force. Under an Italian one the checks below would
        // pass without proving anything.
        QVERIFY(QLocale().language() != QLocale::Italian);
        const qint64 id = fx->add(DateTime::encode(2026, 12, 25, 9, 30), u"Settimanale"_s);
        // One minute past the due time, so the next tick() raises the alert.
        fx->clock.set(DateTime::encode(2026, 12, 25, 9, 31));
        fx->cycle().tick();
        QCOMPARE(fx->window->findChild<QLabel *>(u"DBText1"_s)->text(), u"25/12/2026 09:30:00"_s);
        QVERIFY(fx->cycle().tickCurrent().ok());
        // Ticking a weekly reminder moves it seven days, from 25 December to 1 January, a Friday.
        // The message adds the holiday's name.
        QCOMPARE(fx->message().trimmed(), u"Prossimo avviso: venerdì 1 gennaio 2027 09:30:00 Primo dell'anno"_s);
        openEditor();
        QVERIFY(editor->logic().locate(id));
        editor->pressNavigator(NavCommand::Refresh);
        // Located again because the record current after a refresh need not be this one.
        QVERIFY(editor->logic().locate(id));
        QCOMPARE(editor->logic().record().dateText, u"01/01/2027 09:30:00"_s);
    }

    // The alert window ticks the reminder the editor shows: the editor drops
    // its change and reads the new date.
    void tickOfTheShownReminderReloadsTheEditor()
    {
        // Due at 08:00, before the fixture's 09:15:40, so tick() raises it straight away.
        const qint64 id = fx->add(DateTime::encode(2025, 3, 12, 8, 0), u"Settimanale"_s);
        fx->cycle().tick();
        openEditor();
        QCOMPARE(editor->editorId(), id);
        QTest::keyClicks(child<QPlainTextEdit>("DBMemo1"), u" nota"_s);
        QVERIFY(editor->isEditing());
        QVERIFY(fx->cycle().tickCurrent().ok());
        QVERIFY(!editor->isEditing());
        // Seven days after 12 March. The new date shows without any action in the editor, which
        // must not go on holding a copy that no longer matches the store.
        QCOMPARE(dateField()->text(), u"19/03/2025 08:00:00"_s);
    }
};

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestReminderEditor)
#include "tst_remindereditor.moc"
