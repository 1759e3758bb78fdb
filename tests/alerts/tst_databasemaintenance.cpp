/*
 * Data-driven Qt tests that run compaction and purge against a real store, with fakes standing in
 * for the editor, the prompts and the alert view. Each row builds its own fixture, registers the
 * fake editor with the cycle, loads the prompt answer and then makes one maintenance call. The
 * checks then compare what the fakes recorded with what is left in the store.
 */
#include "alertfixture.h"

#include "alerts/databasemaintenance.h"

using namespace kelvarin;
using namespace kelvarin::test;
using namespace Qt::StringLiterals;

namespace {
// Fixes the day and the second, so times differ only by hour and minute: at(9, 0) is 61 minutes
// before at(10, 1).
DateTime at(int hour, int minute)
{
    return DateTime::encode(2011, 9, 14, hour, minute, 1);
}
} // namespace

// Compaction and purge with no window: the editor, the questions and the
// alert window are fakes, the database is real.
class TestDatabaseMaintenance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy)); }
    void init()
    {
        MessageBox::reset();
        MessageBox::setSuppressed(true);
    }
    // Runs after every row: questions must go through the prompts object, and one real message box
    // fails the row.
    void cleanup() { QCOMPARE(MessageBox::shownCount(), 0); }

    void compactionSavesThePendingRowOrStops_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("saveOk");
        QTest::addColumn<int>("saves");
        QTest::addColumn<bool>("compacted");
        QTest::addColumn<QString>("lastText");
        const QString question = u"l'azione di compattazione e ripristino verrà annullata."_s;
        QTest::newRow("nothing pending") << false << false << true << 0 << true << QString();
        QTest::newRow("editing, No") << true << false << true << 0 << false << question;
        QTest::newRow("editing, Yes") << true << true << true << 1 << true << question;
        QTest::newRow("editing, Yes, the save fails")
            << true << true << false << 1 << false
            << u"la compattazione del database è stata annullata."_s;
    }
    void compactionSavesThePendingRowOrStops()
    {
        QFETCH(bool, editing);
        QFETCH(bool, answer);
        QFETCH(bool, saveOk);
        QFETCH(int, saves);
        QFETCH(bool, compacted);
        QFETCH(QString, lastText);
        CycleFixture f(at(10, 1));
        FakeEditor editor;
        FakePrompts prompts;
        f.cycle().setEditor(&editor);
        editor.editing = editing;
        editor.saveOk = saveOk;
        // Earlier than the fixture's 10:01, so the reminder is already due when the closing tick
        // comes.
        const qint64 id = f.add(at(9, 0), u"Singolo"_s, false, 0, u"Compattami"_s);
        prompts.setNextAnswer(answer);

        DatabaseMaintenance(*f.store, f.cycle(), prompts).compact();
        QCOMPARE(editor.saves, saves);
        // Only the end of the text is compared, so the wording before it may change without
        // failing the row.
        QCOMPARE(prompts.lastText().endsWith(lastText), true);
        // Answering No or Yes with a good save gives one prompt. A failed save gives two: the
        // question, then the cancellation notice.
        QCOMPARE(prompts.shownCount(), lastText.isEmpty() ? 0 : saveOk ? 1 : 2);
        // A compaction ends with a tick, which brings up the due reminder,
        // and a word on the message line.
        QCOMPARE(f.view.isAlertVisible(), compacted);
        QCOMPARE(f.view.message == u"Database compattato"_s, compacted);
        QCOMPARE(f.cycle().editorRefresh(), compacted);
        // Checked in every row: whether compaction ran or stopped, this file must not remain, and
        // the store must be open with its reminder readable.
        QVERIFY(!QFileInfo::exists(f.store->dataFolder() + u"/Zol_nw.mdb"_s));
        QVERIFY(f.store->isOpen());
        QCOMPARE(f.store->reminder(id)->note, u"Compattami"_s);
    }

    void purgeClosesTheEditorAroundIt_data()
    {
        QTest::addColumn<bool>("editorOpen");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("purged");
        QTest::newRow("editor closed") << false << false << false << true;
        QTest::newRow("editor browsing") << true << false << false << true;
        QTest::newRow("editor editing, No") << true << true << false << false;
        QTest::newRow("editor editing, Yes") << true << true << true << true;
    }
    void purgeClosesTheEditorAroundIt()
    {
        QFETCH(bool, editorOpen);
        QFETCH(bool, editing);
        QFETCH(bool, answer);
        QFETCH(bool, purged);
        CycleFixture f(at(10, 1));
        FakeEditor editor;
        FakePrompts prompts;
        f.cycle().setEditor(&editor);
        editor.window.setVisible(editorOpen);
        editor.editing = editing;
        // Both reminders are marked done below, so only their recurrence can decide which one the
        // purge removes.
        const qint64 doneOneOff = f.add(at(8, 0));
        const qint64 doneWeekly = f.add(at(8, 0), u"Settimanale"_s);
        QVERIFY(f.store->markDone(doneOneOff).ok());
        QVERIFY(f.store->markDone(doneWeekly).ok());
        prompts.setNextAnswer(answer);

        // The result tells the caller whether to reopen the editor: true needs both a completed
        // purge and an editor that was open.
        const bool reopen = DatabaseMaintenance(*f.store, f.cycle(), prompts).purgeTickedOneOffs();
        QCOMPARE(prompts.shownCount(), editing ? 1 : 0);
        QCOMPARE(f.store->reminder(doneOneOff).has_value(), !purged);
        QVERIFY(f.store->reminder(doneWeekly).has_value());
        // Answering No must leave the open editor alone, so closes stays 0 there.
        QCOMPARE(editor.closes, purged && editorOpen ? 1 : 0);
        QCOMPARE(reopen, purged && editorOpen);
        QCOMPARE(f.view.message,
                 purged ? u"Eliminato 1 evento singolo spuntato"_s : QString());
    }
};

QTEST_MAIN(TestDatabaseMaintenance)
#include "tst_databasemaintenance.moc"
