#include "alerts/soundplayer.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvarin;
using namespace Qt::StringLiterals;

namespace {
bool multimediaMapped()
{
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Multimedia");
}
} // namespace

class TestSoundPlayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The audio library is the sound module's: nothing maps it before the
    // first sound. Run first, before any case below opens the module.
    void noAudioLibraryBeforeTheFirstSound() { QVERIFY(!multimediaMapped()); }

    void moduleOpenedAtTheFirstSound_data()
    {
        QTest::addColumn<bool>("moduleThere");
        QTest::newRow("program folder with the module") << true;
        QTest::newRow("module missing") << false;
    }

    void moduleOpenedAtTheFirstSound()
    {
        QFETCH(bool, moduleThere);
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        EffectSoundPlayer player(moduleThere ? QStringLiteral(KELVARIN_BIN_DIR) : empty.path());
        QSignalSpy problems(&player, &EffectSoundPlayer::problemFound);
        QVERIFY(!player.isBackendOpen());

        const QString sound = QStringLiteral(KELVARIN_BIN_DIR "/avviso.wav");
        QVERIFY(QFile::exists(sound));
        auto moduleMissingSaid = [&] {
            int n = 0;
            for (const QList<QVariant> &signal : problems)
                n += signal.first().toString().startsWith(u"Modulo audio non disponibile"_s);
            return n;
        };
        // Twice: a missing module is said once, as a missing file is.
        for (int i = 0; i < 2; ++i) {
            player.load(sound);
            player.play();
        }
        QCOMPARE(player.isBackendOpen(), moduleThere);
        QCOMPARE(moduleMissingSaid(), moduleThere ? 0 : 1);
        if (moduleThere)
            QVERIFY(multimediaMapped());
    }
};

QTEST_MAIN(TestSoundPlayer)
#include "tst_soundplayer.moc"
