#include "ProgramFiles.h"
#include "QirException.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Where the program looks for what it ships, for its configuration and for folders it writes.
// The installed layout itself (/usr/bin beside /usr/share/declaratii) is proven by the package
// test, which runs the tools from an unpacked package.
class tst_ProgramFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_program, m_user, m_home;

    static void touch(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

private slots:
    void init()
    {
        QVERIFY(m_root.isValid());
        // Each function and data row starts from empty folders of its own.
        static int run = 0;
        ++run;
        m_program = m_root.filePath(QStringLiteral("bin-%1").arg(run));
        m_home = m_root.filePath(QStringLiteral("home-%1").arg(run));
        QDir().mkpath(m_program);
        QDir().mkpath(m_home);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home));
        qunsetenv("DECLARATII_CONFIG");
        m_user = m_home + QStringLiteral("/declaratii");
    }

    void shippedPrefersTheGivenFolderAndNamesItWhenNothingExists()
    {
        touch(m_program + QStringLiteral("/Rapoarte/x.xml"));
        QCOMPARE(ProgramFiles::Shipped(QStringLiteral("Rapoarte"), m_program), m_program + QStringLiteral("/Rapoarte"));
        // Nowhere: the first place looked at, so a message names it.
        QCOMPARE(ProgramFiles::Shipped(QStringLiteral("lipsa/DUK.jar"), m_program), m_program + QStringLiteral("/lipsa/DUK.jar"));
    }

    void configurationIsFoundInOrder_data()
    {
        QTest::addColumn<QStringList>("present");   // "program", "user": where Databases.xml is
        QTest::addColumn<bool>("explicitFolder");
        QTest::addColumn<QString>("expected");
        QTest::newRow("beside the program wins") << QStringList{"program", "user"} << false << "program";
        QTest::newRow("the user's folder") << QStringList{"user"} << false << "user";
        QTest::newRow("nothing anywhere: the program's folder") << QStringList{} << false << "program";
        QTest::newRow("DECLARATII_CONFIG wins") << QStringList{"program", "user"} << true << "explicit";
    }
    void configurationIsFoundInOrder()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, expected);
        if (present.contains(QStringLiteral("program")))
            touch(m_program + QStringLiteral("/Databases.xml"));
        if (present.contains(QStringLiteral("user")))
            touch(m_user + QStringLiteral("/Conn.udl"));
        const QString chosen = m_root.filePath(QStringLiteral("ales & <dosar> ș"));
        if (QFETCH(bool, explicitFolder))
            qputenv("DECLARATII_CONFIG", QFile::encodeName(chosen));
        const QString dir = ProgramFiles::ConfigDir(m_program);
        const QString want = expected == u"program" ? m_program : expected == u"user" ? m_user : chosen;
        QCOMPARE(dir, want);
        QCOMPARE(ProgramFiles::UserConfigDir(), m_user);
    }

    void writableFolderFallsBackToTheUsersDataFolder()
    {
        QCOMPARE(ProgramFiles::WritableFolder(m_program, QStringLiteral("Export")), m_program + QStringLiteral("/Export"));
        QVERIFY(QFileInfo(m_program + QStringLiteral("/Export")).isDir());
        // A program folder where nothing can be made (here a file stands in for a read-only
        // installation, which root could still write): the user's data folder instead.
        const QString blocked = m_root.filePath(QStringLiteral("blocked"));
        touch(blocked);
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home + QStringLiteral("/data")));
        const QString got = ProgramFiles::WritableFolder(blocked, QStringLiteral("Filters/F_x"));
        QVERIFY2(got.startsWith(m_home + QStringLiteral("/data/")) && got.endsWith(QStringLiteral("/Filters/F_x")), qPrintable(got));
        QVERIFY(QFileInfo(got).isDir());
    }
};

QTEST_GUILESS_MAIN(tst_ProgramFiles)
#include "tst_ProgramFiles.moc"
