#include "SoapResponder.h"
#include "UpdateCheck.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using Result = TUpdateCheck::Result;
Q_DECLARE_METATYPE(TUpdateCheck::Result)

// The update check against real sources on this machine: folders, an FTP server from the
// system's packages and the project's own SOAP responder; an unreachable source is a closed port.
class tst_UpdateCheck : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_exe, m_source;
    QProcess m_ftp;
    QTemporaryDir m_ftpRoot;
    int m_ftpPort = 0;
    const QString m_appName = QStringLiteral("Declaratii & <Ș\"ț\">");
    const QString m_ftpFolder = QStringLiteral("actualizări & co");

    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<lipsa>");
    }
    static QString sha1(const QByteArray &b) { return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha1).toHex()); }
    static QString attr(const QString &v) { return v.toHtmlEscaped(); }

    QString exe(const QString &name = TUpdateCheck::UpdaterName()) const { return m_exe->filePath(name); }
    void localConfiguration(const QString &serverAttributes)
    {
        write(exe("Configuration.xml"), QStringLiteral("<Configuration Name=\"%1\" CheckVersion=\"1\"><Grup Name=\"Grupa 1\"/>"
                                                       "<Server %2/><ExeName Name=\"x\" Param=\"\"/></Configuration>")
                                            .arg(attr(m_appName), serverAttributes).toUtf8());
    }
    QByteArray serverConfiguration(const QString &version, const QString &path) const
    {
        return QStringLiteral("<Configuration><Alta Name=\"Alta\"><Exe Version=\"0\" Path=\"/\"/></Alta>"
                              "<App Name=\"%1\"><Exe Version=\"%2\" Path=\"%3\" Mandatory=\"0\"/></App>"
                              "<App2 Name=\"%1\"><Exe Version=\"doi\" Path=\"/nu\"/></App2></Configuration>")
            .arg(attr(m_appName), attr(version), attr(path)).toUtf8();
    }
    // The program folder's entries other than the local configuration.
    QStringList programFolder() const
    {
        QStringList e = QDir(m_exe->path()).entryList(QDir::Files, QDir::Name);
        e.removeAll(QStringLiteral("Configuration.xml"));
        return e;
    }
    Result check(TUpdateCheck::Limits limits = {}, QString *error = nullptr)
    {
        TUpdateCheckThread t(m_exe->path(), limits);
        t.start();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(t.isFinished(), 30000); }();   // the responder needs the event loop
        if (error)
            *error = t.check().LastError();
        return t.result();
    }
    static quint16 closedPort()
    {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        return s.serverPort();   // closed again when s goes
    }

private slots:
    void initTestCase()
    {
        // An FTP server from the system's packages, on a port of its choosing.
        write(m_ftpRoot.filePath(m_ftpFolder + QStringLiteral("/ServerConfiguration.xml")), serverConfiguration("3.1", "/srv"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FTP_USER"), QStringLiteral("actualizare"));
        env.insert(QStringLiteral("FTP_PASSWORD"), QStringLiteral("p@ss:/w&rd"));
        m_ftp.setProcessEnvironment(env);
        m_ftp.setProcessChannelMode(QProcess::SeparateChannels);
        // The system's interpreter, which has the Debian package.
        m_ftp.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(
            "import os, sys, logging\n"
            "from pyftpdlib.authorizers import DummyAuthorizer\n"
            "from pyftpdlib.handlers import FTPHandler\n"
            "from pyftpdlib.servers import FTPServer\n"
            "logging.basicConfig(level=logging.ERROR)\n"
            "a = DummyAuthorizer()\n"
            "a.add_user(os.environ['FTP_USER'], os.environ['FTP_PASSWORD'], sys.argv[1], perm='elr')\n"
            "FTPHandler.authorizer = a\n"
            "s = FTPServer(('127.0.0.1', 0), FTPHandler)\n"
            "print(s.socket.getsockname()[1], flush=True)\n"
            "s.serve_forever()\n"), m_ftpRoot.path()});
        QVERIFY2(m_ftp.waitForReadyRead(20000), qPrintable(QString::fromLocal8Bit(m_ftp.readAllStandardError())));
        m_ftpPort = m_ftp.readLine().trimmed().toInt();
        QVERIFY(m_ftpPort > 0);
    }
    void cleanupTestCase()
    {
        m_ftp.kill();
        m_ftp.waitForFinished();
    }
    void init()
    {
        m_exe = std::make_unique<QTemporaryDir>();
        m_source = std::make_unique<QTemporaryDir>();
    }

    void stampAndDigest()
    {
        QCOMPARE(TUpdateCheck::Stamp(QDateTime(QDate(2024, 3, 5), QTime(9, 7, 5, 42))), QStringLiteral("20240305" "97542"));
        QCOMPARE(TUpdateCheck::Stamp(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 999))), QStringLiteral("20241231235959999"));
        write(exe("a"), QByteArray(40000, 'a'));   // more than one block
        QCOMPARE(TUpdateCheck::FileSha1(exe("a")), sha1(QByteArray(40000, 'a')));
        QCOMPARE(TUpdateCheck::FileSha1(exe("nu")), QString());
    }

    void folderSource_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("local");     // empty: no local updater
        QTest::addColumn<QByteArray>("published");
        QTest::addColumn<Result>("result");
        QTest::newRow("new updater replaces the old") << "FILE" << QByteArray("vechi") << QByteArray("nou\0\x01", 5) << Result::Replaced;
        QTest::newRow("no local updater") << "File" << QByteArray() << QByteArray("nou") << Result::Replaced;
        QTest::newRow("same updater") << "file" << QByteArray("acelasi") << QByteArray("acelasi") << Result::Current;
    }
    void folderSource()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, local);
        QFETCH(QByteArray, published);
        QFETCH(Result, result);
        const QString root = m_source->filePath(QStringLiteral("versiuni ș"));
        write(m_source->filePath("ServerConfiguration.xml"), serverConfiguration("2.0", root));
        write(root + QStringLiteral("/2.0/Copy/QUP.exe"), published);
        write(root + QStringLiteral("/2.0/Copy/Altul.exe"), "x");
        localConfiguration(QStringLiteral("Type=\"%1\" Path=\"%2/\"").arg(type, attr(m_source->path())));
        if (!local.isEmpty())
            write(exe(), local);
        QFile::setPermissions(root + QStringLiteral("/2.0/Copy/QUP.exe"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QString error;
        QCOMPARE(check({}, &error), result);
        QCOMPARE(read(exe()), published);
        QCOMPARE(programFolder(), QStringList{"QUP.exe"});   // the old copy is removed, no temporary left
        QVERIFY(!(QFile::permissions(exe()) & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)) || result == Result::Current);
    }

    void folderFailures_data()
    {
        QTest::addColumn<QString>("configuration");   // empty: no Configuration.xml at all
        QTest::addColumn<Result>("result");
        QTest::newRow("no local configuration") << QString() << Result::NoConfiguration;
        QTest::newRow("broken local configuration") << "<Configuration Name=\"x\"><Server" << Result::NoConfiguration;
        QTest::newRow("ws in small letters") << "<Configuration Name=\"x\"><Server Type=\"ws\"/></Configuration>" << Result::NoSource;
        QTest::newRow("ftp in small letters") << "<Configuration Name=\"x\"><Server Type=\"ftp\"/></Configuration>" << Result::NoSource;
        QTest::newRow("missing server configuration")
            << "<Configuration Name=\"x\"><Server Type=\"FILE\" Path=\"/nu/exista/\"/></Configuration>" << Result::Failed;
    }
    void folderFailures()
    {
        QFETCH(QString, configuration);
        QFETCH(Result, result);
        write(exe(), "vechi");
        if (!configuration.isEmpty())
            write(exe("Configuration.xml"), configuration.toUtf8());
        QString error;
        QCOMPARE(check({}, &error), result);
        QCOMPARE(read(exe()), QByteArray("vechi"));
        if (result == Result::Failed)
            QVERIFY(error.startsWith(QStringLiteral("Nu s-a putut deschide fisierul de configurare /nu/exista/ServerConfiguration.xml!")));
    }

    void brokenServerConfigurationAndEscapingVersion()
    {
        localConfiguration(QStringLiteral("Type=\"FILE\" Path=\"%1/\"").arg(attr(m_source->path())));
        write(exe(), "vechi");
        write(m_source->filePath("ServerConfiguration.xml"), "<Configuration><App");
        QCOMPARE(check(), Result::Failed);
        // A version that would lead out of the versions' root is refused.
        write(m_source->filePath("ServerConfiguration.xml"), serverConfiguration("../..", m_source->filePath("r/a/b")));
        write(m_source->filePath("QUP.exe"), "strain");
        write(m_source->filePath("r/Copy/QUP.exe"), "strain");
        QCOMPARE(check(), Result::Failed);
        QCOMPARE(read(exe()), QByteArray("vechi"));
    }

    void serviceSource_data()
    {
        QTest::addColumn<QByteArray>("updater");
        QTest::addColumn<QString>("announced");
        QTest::addColumn<Result>("result");
        const QByteArray program("MZ\x90\0program\r\n--MIME_boundary\r\n", 28);
        QTest::newRow("new updater") << program << sha1(program) << Result::Replaced;
        QTest::newRow("current: empty attachment") << QByteArray() << QString() << Result::Current;
        QTest::newRow("digest differs") << program << sha1("altceva") << Result::Failed;
        QTest::newRow("no digest announced") << program << QString() << Result::Failed;
    }
    void serviceSource()
    {
        QFETCH(QByteArray, updater);
        QFETCH(QString, announced);
        QFETCH(Result, result);
        SoapResponder ws;
        ws.answers[QStringLiteral("getLatestVersion")] = {QString(), serverConfiguration("4.0", "/srv"), false};
        ws.answers[QStringLiteral("getLatestUpdater")] = {announced, updater, false};
        localConfiguration(QStringLiteral("Type=\"WS\" AdresaWS=\"%1\"").arg(ws.address()));
        write(exe(), "vechi");
        QCOMPARE(check(), result);
        QCOMPARE(ws.calls.size(), 2);
        QCOMPARE(ws.calls[0].operation, QStringLiteral("getLatestVersion"));
        QCOMPARE(ws.calls[0].soapAction, QByteArray("\"urn:QirUpdaterIntf-IQirUpdater#getLatestVersion\""));
        QCOMPARE(ws.calls[0].parameters.value("vClient"), QStringLiteral("Grupa 1"));
        QCOMPARE(ws.calls[0].parameters.value("vApplication"), m_appName);
        QCOMPARE(ws.calls[1].operation, QStringLiteral("getLatestUpdater"));
        QCOMPARE(ws.calls[1].parameters.value("vClient"), QString());
        QCOMPARE(ws.calls[1].parameters.value("vExistingHash"), sha1("vechi"));
        const QStringList files = programFolder();
        if (result == Result::Replaced) {
            QCOMPARE(read(exe()), updater);
            QCOMPARE(files.size(), 2);   // the old copy is kept under its stamped name
            const QString old = files[0] == QLatin1String("QUP.exe") ? files[1] : files[0];
            QVERIFY(QRegularExpression(QStringLiteral("^QUP20\\d{10,15}\\.exe$")).match(old).hasMatch());
            QCOMPARE(read(exe(old)), QByteArray("vechi"));
            QVERIFY(!(QFile::permissions(exe()) & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)));
        } else {
            QCOMPARE(files, QStringList{"QUP.exe"});
            QCOMPARE(read(exe()), QByteArray("vechi"));
        }
    }

    void serviceFailures()
    {
        SoapResponder ws;
        write(exe(), "vechi");
        // A fault, an answer beyond the size limit, a silent server (time-out), a closed port.
        ws.answers[QStringLiteral("getLatestVersion")] = {QString(), QByteArray(), true};
        localConfiguration(QStringLiteral("Type=\"WS\" AdresaWS=\"%1\"").arg(ws.address()));
        QCOMPARE(check(), Result::Failed);
        ws.answers[QStringLiteral("getLatestVersion")] = {QString(), serverConfiguration("4.0", "/srv"), false};
        ws.answers[QStringLiteral("getLatestUpdater")] = {sha1(QByteArray(5000, 'x')), QByteArray(5000, 'x'), false};
        TUpdateCheck::Limits small;
        small.maxUpdaterBytes = 4000;
        QCOMPARE(check(small), Result::Failed);
        ws.silent = true;
        TUpdateCheck::Limits quick;
        quick.timeoutMs = 1500;
        QElapsedTimer timer;
        timer.start();
        QString error;
        QCOMPARE(check(quick, &error), Result::Failed);
        QVERIFY2(timer.elapsed() < 10000, qPrintable(error));
        {   // The program ends while the server keeps silent: the worker is cut short, not waited out.
            TUpdateCheckThread t(m_exe->path());
            t.start();
            QTest::qWait(300);
            timer.restart();
        }
        QVERIFY(timer.elapsed() < 5000);
        localConfiguration(QStringLiteral("Type=\"WS\" AdresaWS=\"http://127.0.0.1:%1/soap\"").arg(closedPort()));
        QCOMPARE(check(), Result::Failed);
        QCOMPARE(programFolder(), QStringList{"QUP.exe"});
        QCOMPARE(read(exe()), QByteArray("vechi"));
    }

    void ftpSource_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<Result>("result");
        QTest::addColumn<QString>("version");
        QTest::newRow("read") << "p@ss:/w&rd" << m_ftpFolder << false << Result::ConfigurationRead << "3.1";
        QTest::newRow("wrong password") << "gresit" << m_ftpFolder << false << Result::Failed << "";
        QTest::newRow("missing folder") << "p@ss:/w&rd" << "nu exista" << false << Result::Failed << "";
        QTest::newRow("server down") << "p@ss:/w&rd" << m_ftpFolder << true << Result::Failed << "";
    }
    void ftpSource()
    {
        QFETCH(QString, password);
        QFETCH(QString, folder);
        QFETCH(bool, closed);
        QFETCH(Result, result);
        QFETCH(QString, version);
        localConfiguration(QStringLiteral("Type=\"FTP\" Host=\"127.0.0.1\" UserName=\"actualizare\" Password=\"%1\" Port=\"%2\" FTPDir=\"%3\"")
                               .arg(attr(password)).arg(closed ? closedPort() : m_ftpPort).arg(attr(folder)));
        write(exe(), "vechi");
        TUpdateCheck c(m_exe->path());
        QCOMPARE(c.CheckUpdater(), result);
        QCOMPARE(c.Version(), version);
        QVERIFY2(!c.LastError().contains(password), qPrintable(c.LastError()));
        QCOMPARE(programFolder(), QStringList{"QUP.exe"});
    }

    void aHostThatWouldChangeTheAddressIsRefused()
    {
        localConfiguration(QStringLiteral("Type=\"FTP\" Host=\"127.0.0.1/x@evil\" UserName=\"u\" Password=\"p\""));
        TUpdateCheck c(m_exe->path());
        QCOMPARE(c.CheckUpdater(), Result::Failed);
    }
};

QTEST_GUILESS_MAIN(tst_UpdateCheck)
#include "tst_UpdateCheck.moc"
