#include "../alerts/alertfixture.h"

#include "alerts/ticker.h"
#include "editor/remindereditor.h"
#include "editor/timepicker.h"
#include "rules/displayformat.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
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
    std::unique_ptr<AlertFixture> fx;
    std::unique_ptr<ReminderEditor> editor;

    static DateTime now() { return DateTime::encode(2025, 3, 12, 9, 15, 40); }

    template <typename W>
    W *child(const char *name)
    {
        W *w = editor->findChild<W *>(QString::fromLatin1(name));
        if (!w)
            qWarning() << "no control" << name;
        return w;
    }
    QLineEdit *dateField() { return child<QLineEdit>("DBEdit1"); }
    void click(const char *name) { child<QAbstractButton>(name)->click(); }

    // Replaces the date field's text as typing would.
    void typeDate(const QString &text)
    {
        QLineEdit *f = dateField();
        f->setFocus();
        f->selectAll();
        QTest::keyClick(f, Qt::Key_Delete);
        QTest::keyClicks(f, text);
    }

    TimePicker *openPicker()
    {
        click("SpeedButton3");
        TimePicker *p = editor->timePicker();
        if (p && !p->isVisible())
            qWarning() << "picker not shown";
        return p;
    }

    void openEditor()
    {
        fx->window->setEditor(editor.get());
        fx->window->Inserisciavviso1Click();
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

    void init()
    {
        MessageBox::reset();
        MessageBox::setSuppressed(true);
        fx = std::make_unique<AlertFixture>(now());
        editor = std::make_unique<ReminderEditor>(*fx->store, fx->clock, &fx->cycle());
    }

    void cleanup()
    {
        fx->window->setEditor(nullptr);
        editor.reset();
        fx.reset();
    }

    // A note without blanks of a few hundred thousand characters froze the
    // editor for seconds; it is shown, and kept, as it is stored.
    void longNoteDoesNotFreezeTheEditor_data()
    {
        QTest::addColumn<QString>("note");
        QTest::newRow("1 MB without blanks") << QString(1 << 20, u'x');
        QString words;
        while (words.size() < (1 << 20))
            words += u"promemoria "_s;
        QTest::newRow("1 MB of words in one paragraph") << words;
    }
    void longNoteDoesNotFreezeTheEditor()
    {
        QFETCH(QString, note);
        const qint64 id = fx->add(DateTime::encode(2025, 3, 20, 9, 0), u"Singolo"_s, false, 0, note);
        QElapsedTimer clock;
        clock.start();
        openEditor();
        auto *memo = child<QPlainTextEdit>("DBMemo1");
        memo->grab(); // laid out and painted
        const qint64 ms = clock.elapsed();
        qInfo("editor with a %lld-character note painted in %lld ms", qlonglong(note.size()), ms);
        QVERIFY2(ms < 5000, qPrintable(QString::number(ms)));
        QCOMPARE(memo->toPlainText(), note);
        QVERIFY(!editor->logic().isEditing());
        // Typing at its end stays quick too.
        clock.restart();
        memo->moveCursor(QTextCursor::End);
        QTest::keyClick(memo, Qt::Key_A);
        memo->grab();
        qInfo("a key typed at its end shown in %lld ms", clock.elapsed());
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(editor->logic().command(NavCommand::Post));
        QCOMPARE(fx->store->reminder(id)->note, note + u"a"_s);
    }

    void layoutControls()
    {
        QCOMPARE(editor->windowTitle(), u"Kelvarin - Inserisci avvisi"_s);
        QCOMPARE(editor->size(), QSize(417, 306));
        const QStringList tips{u"Primo"_s,  u"Precedente"_s, u"Successivo"_s,
                               u"Ultimo"_s, u"Inserisci"_s,  u"Elimina"_s,
                               u"Salva"_s,  u"Annulla"_s,    u"Aggiorna"_s};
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
        for (const char *name : {"Label1", "Label2", "Label3", "Label4", "DBEdit3", "DBMemo1",
                                 "SpeedButton1", "SpeedButton2", "DBGrid1", "DBEdit2", "idform",
                                 "campovisto"})
            QVERIFY2(editor->findChild<QWidget *>(QString::fromLatin1(name)), name);
        // No date picker yet: its button waits for it.
        openEditor();
        click("DBNavigator1Insert");
        QVERIFY(!child<QWidget>("SpeedButton1")->isEnabled());
        bool opened = false;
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
        child<QPlainTextEdit>("DBMemo1")->insertPlainText(u"Affitto 🏠"_s);
        child<QLineEdit>("DBEdit3")->selectAll();
        QTest::keyClicks(child<QLineEdit>("DBEdit3"), u"5"_s);
        click("DBNavigator1Post");
        const Reminder r = fx->store->reminder(editor->editorId().value()).value();
        QCOMPARE(r.data, DateTime::encode(2025, 1, 31, 10, 30, 0));
        QCOMPARE(r.tipo, u"Mensile"_s);
        QCOMPARE(r.note, u"Affitto 🏠"_s);
        QCOMPARE(r.ggant, 5);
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
        f->end(false);
        QTest::keyClicks(f, u"6"_s); // 256
        QCOMPARE(f->text(), u"25"_s);
        QCOMPARE(editor->logic().record().ggantText, u"25"_s);
    }

    void recordControlsFollowTheTable()
    {
        openEditor();
        QLineEdit *date = dateField();
        QVERIFY(!date->isEnabled());
        click("DBNavigator1Insert");
        QVERIFY(date->isEnabled());
        QCOMPARE(date->text(), u"12/03/2025 09:15:40"_s);
        click("DBNavigator1Cancel");
        editor->idle();
        QVERIFY(!date->isEnabled());
        QVERIFY(!child<QWidget>("BitBtn1")->isEnabled());
    }

    void gridView()
    {
        const qint64 a = fx->add(DateTime::encode(2025, 6, 1, 8, 5), u"Settimanale"_s, false, 2,
                                 u"Palestra"_s);
        const qint64 b = fx->add(DateTime::encode(2025, 1, 9, 18, 0), u"Singolo"_s, false, 0,
                                 QString(300, u'x'));
        openEditor();
        QToolButton *button = child<QToolButton>("SpeedButton2");
        QTableWidget *grid = child<QTableWidget>("DBGrid1");

        // Refused while editing: button up, record view in place.
        QTest::keyClicks(child<QPlainTextEdit>("DBMemo1"), u"!"_s);
        button->click();
        QVERIFY(!button->isChecked());
        QVERIFY(!editor->isGridShown());
        QVERIFY(dateField()->isVisibleTo(editor.get()));
        click("DBNavigator1Cancel");

        button->click();
        QVERIFY(button->isChecked());
        QVERIFY(editor->isGridShown());
        QVERIFY(!dateField()->isVisibleTo(editor.get()));
        QVERIFY(!child<QWidget>("DBNavigator1")->isVisibleTo(editor.get()));
        QCOMPARE(grid->rowCount(), 2);
        QCOMPARE(grid->horizontalHeaderItem(3)->text(), u"GG di Preavviso"_s);
        QCOMPARE(grid->item(0, 0)->text(), u"01/06/25 08:05"_s);
        QCOMPARE(grid->item(0, 1)->text(), u"Palestra"_s);
        QCOMPARE(grid->item(0, 2)->text(), u"Settimanale"_s);
        QCOMPARE(grid->item(0, 3)->text(), u"2"_s);
        QCOMPARE(grid->item(1, 1)->text(), QString(255, u'x') + u"..."_s);

        editor->gridDoubleClick(1);
        QVERIFY(!button->isChecked());
        QVERIFY(!editor->isGridShown());
        QCOMPARE(editor->editorId(), b);
        QCOMPARE(dateField()->text(), u"09/01/2025 18:00:00"_s);
        Q_UNUSED(a);
    }

    void timePickerWritesTheTime_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QTime>("picked");
        QTest::addColumn<QString>("atOpen");
        QTest::addColumn<QString>("written");
        QTest::newRow("17:05 over 09:15:40") << u"12/03/2025 09:15:40"_s << QTime(17, 5)
                                             << u"12/03/2025 09:15:40"_s << u"12/03/2025 17:05:00"_s;
        QTest::newRow("midnight shows the date alone") << u"20/04/2025 09:15"_s << QTime(0, 0)
                                                       << u"20/04/2025 09:15"_s << u"20/04/2025"_s;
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
        const qint64 id = fx->add(DateTime::encode(2025, 5, 2, 9, 0), u"Singolo"_s, true);
        openEditor();
        typeDate(field);
        TimePicker *picker = openPicker();
        QVERIFY(picker);
        QCOMPARE(picker->windowTitle(), u"Impostazione orario"_s);
        QCOMPARE(picker->size(), QSize(72, 36));
        QCOMPARE(picker->timeEdit()->displayFormat(), u"HH.mm"_s);
        QCOMPARE(dateField()->text(), atOpen);
        // Just below the date field.
        QCOMPARE(picker->pos(), editor->pos() + QPoint(7, 47 + 21));
        picker->timeEdit()->setTime(picked);
        picker->close();
        QVERIFY(!picker->isVisible());
        QCOMPARE(dateField()->text(), written);
        QCOMPARE(editor->logic().state(), EditorLogic::State::Edit);
        QVERIFY(!editor->logic().record().visto); // a new date: unseen again
        click("DBNavigator1Post");
        QCOMPARE(formatDateTime(fx->store->reminder(id)->data), written);
    }

    void leavingTheProgramClosesThePicker()
    {
        fx->add(DateTime::encode(2025, 5, 2, 9, 0));
        openEditor();
        TimePicker *picker = openPicker();
        picker->timeEdit()->setTime(QTime(14, 45));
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
        typeDate(u"32/13/2025"_s);
        QVERIFY(!editor->close());
        QVERIFY(editor->isVisible());
        QCOMPARE(MessageBox::lastText(), EditorLogic::invalidDateMessage());
        QCOMPARE(dateField()->text(), u"32/13/2025"_s);
        typeDate(u"03/05/2025 10:00"_s);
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
        done.data = DateTime::encode(2025, 1, 2, 9, 0);
        done.fatto = true;
        const qint64 doneId = fx->store->insertReminder(done).value();
        const qint64 id = fx->add(DateTime::encode(2025, 6, 2, 9, 0));
        openEditor();
        QCOMPARE(editor->editorId(), id);
        child<QPlainTextEdit>("DBMemo1")->moveCursor(QTextCursor::End);
        QTest::keyClicks(child<QPlainTextEdit>("DBMemo1"), u" urgente"_s);
        MessageBox::setNextAnswer(answer);
        if (purge)
            fx->window->Action9Execute();
        else
            fx->window->Action1Execute();
        QVERIFY(MessageBox::lastText().startsWith(u"Sono in corso delle modifiche ai dati."_s));
        QCOMPARE(fx->store->reminder(id)->note, answer ? u"Singolo urgente"_s : u"Singolo"_s);
        QCOMPARE(editor->isEditing(), !answer);
        QVERIFY(editor->isVisible());
        QCOMPARE(fx->store->reminder(doneId).has_value(), !(purge && answer));
        if (answer)
            QCOMPARE(editor->logic().recordCount(), purge ? 1 : 2);
    }

    // Every date shown is Italian whatever the system's locale.
    void italianDatesUnderAnotherLocale()
    {
        QVERIFY(QLocale().language() != QLocale::Italian);
        const qint64 id = fx->add(DateTime::encode(2026, 12, 25, 9, 30), u"Settimanale"_s);
        fx->clock.set(DateTime::encode(2026, 12, 25, 9, 31));
        fx->cycle().Timer1Timer();
        QCOMPARE(fx->window->findChild<QLabel *>(u"DBText1"_s)->text(), u"25/12/2026 09:30:00"_s);
        QVERIFY(fx->cycle().tickCurrent().ok());
        QCOMPARE(fx->message().trimmed(), u"Prossimo avviso: venerdì 1 gennaio 2027 09:30:00 Primo dell'anno"_s);
        openEditor();
        QVERIFY(editor->logic().locate(id));
        editor->pressNavigator(NavCommand::Refresh);
        QVERIFY(editor->logic().locate(id));
        QCOMPARE(editor->logic().record().dateText, u"01/01/2027 09:30:00"_s);
    }

    // The alert window ticks the reminder the editor shows: the editor drops
    // its change and reads the new date.
    void tickOfTheShownReminderReloadsTheEditor()
    {
        const qint64 id = fx->add(DateTime::encode(2025, 3, 12, 8, 0), u"Settimanale"_s);
        fx->cycle().Timer1Timer();
        openEditor();
        QCOMPARE(editor->editorId(), id);
        QTest::keyClicks(child<QPlainTextEdit>("DBMemo1"), u" nota"_s);
        QVERIFY(editor->isEditing());
        QVERIFY(fx->cycle().tickCurrent().ok());
        QVERIFY(!editor->isEditing());
        QCOMPARE(dateField()->text(), u"19/03/2025 08:00:00"_s);
    }
};

QTEST_MAIN(TestReminderEditor)
#include "tst_remindereditor.moc"
