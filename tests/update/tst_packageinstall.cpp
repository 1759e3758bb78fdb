/*
 * Builds a small program folder and a dpkg info folder under a temporary root, then asks
 * installedByPackage whether the list file there names the running program. Each row gives the
 * path started, the list file's name, the paths in it and the expected answer. The info folder is
 * passed in as an argument, so the machine's own dpkg database plays no part in the result.
 */
#include "update/packageinstall.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvarin;
using namespace Qt::StringLiterals;

class TestPackageInstall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Whether dpkg's database names the running program. Paths in a row are
    // under a temporary root: the program file is lib/kelvarin/kelvarin,
    // reached through the link bin/kelvarin.
    void installedByPackage_data()
    {
        QTest::addColumn<QString>("started");  // the path the program runs as
        QTest::addColumn<QString>("listName"); // empty: no dpkg info folder
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<bool>("packaged");

        const QString program = u"lib/kelvarin/kelvarin"_s;
        const QString link = u"bin/kelvarin"_s;
        QTest::newRow("listed") << program << u"kelvarin.list"_s
                                << QStringList{u"/."_s, u"lib/kelvarin"_s, program} << true;
        QTest::newRow("multi-arch list name")
            << program << u"kelvarin:amd64.list"_s << QStringList{program} << true;
        // Here the started path and the listed path differ as text and only meet once the link is
        // followed; the next row tries the same the other way round.
        QTest::newRow("started by the link, file listed")
            << link << u"kelvarin.list"_s << QStringList{program} << true;
        QTest::newRow("only the link listed")
            << program << u"kelvarin.list"_s << QStringList{link} << true;
        QTest::newRow("not listed: a copy elsewhere")
            << program << u"kelvarin.list"_s
            << QStringList{u"other/kelvarin"_s, u"lib/kelvarin/kelvarinctl"_s} << false;
        QTest::newRow("another package's list")
            << program << u"kelvarin-extra.list"_s << QStringList{program} << false;
        // The listed path starts with the program's whole path, so a prefix or substring match
        // would wrongly say true.
        QTest::newRow("a longer name is not the program")
            << program << u"kelvarin.list"_s << QStringList{program + u".old"_s} << false;
        QTest::newRow("empty list") << program << u"kelvarin.list"_s << QStringList() << false;
        QTest::newRow("no dpkg folder") << program << QString() << QStringList() << false;
    }
    void installedByPackage()
    {
        QFETCH(QString, started);
        QFETCH(QString, listName);
        QFETCH(QStringList, listed);
        QFETCH(bool, packaged);

        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QDir dir(root.path());
        QVERIFY(dir.mkpath(u"lib/kelvarin"_s));
        QVERIFY(dir.mkpath(u"bin"_s));
        QFile program(dir.filePath(u"lib/kelvarin/kelvarin"_s));
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.close();
        // The target is relative to the link's own folder, so from bin/ it leads to
        // lib/kelvarin/kelvarin under the same root.
        QVERIFY(QFile::link(u"../lib/kelvarin/kelvarin"_s, dir.filePath(u"bin/kelvarin"_s)));

        const QString info = dir.filePath(u"var/lib/dpkg/info"_s);
        // With an empty name the info folder is never created, and the function gets a path that
        // does not exist.
        if (!listName.isEmpty()) {
            QVERIFY(dir.mkpath(u"var/lib/dpkg/info"_s));
            QFile list(info + u'/' + listName);
            QVERIFY(list.open(QIODevice::WriteOnly));
            for (const QString &path : listed)
                list.write(QFile::encodeName(
                               path == u"/."_s ? path : dir.filePath(path)) + '\n');
        }
        // The namespace is spelled out because this test function has the same name and would hide
        // the free function.
        QCOMPARE(kelvarin::installedByPackage(dir.filePath(started), info), packaged);
    }
};

QTEST_MAIN(TestPackageInstall)
#include "tst_packageinstall.moc"
